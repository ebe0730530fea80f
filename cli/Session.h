// One run of the command line: its parsed options, its two output streams and
// the module client it talks through.
#pragma once

#include "cli/Cli.h"
#include "cli/Output.h"

#include "client/base/ClientError.h"
#include "client/base/Items.h"
#include "client/base/LineSettings.h"
#include "client/line/Assign.h"
#include "client/line/LineFile.h"
#include "client/line/PollPacer.h"
#include "client/module/ModuleClient.h"
#include "client/records/WatchCsv.h"
#include "client/records/mqtt/MqttPublisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <functional>
#include <memory>
#include <optional>

namespace cli {

enum class Opt {
    Port,
    Baud,
    Parity,
    StopBits,
    Address,
    Timeout,
    Retries,
    Verbose,
    Format,
    Help,
    Version,
    Ports,
    Bauds,
    Formats,
    Addresses,
    All,
    Channel,
    Interval,
    Count,
    Duration,
    Output,
    WaitPort,
    DryRun,
    Force,
    Operator,
    Project,
    Location,
    Language,
    Yes,
    Reconnect,
    Line,
    Module,
    OutputDir,
    MarginMs,
    SaveLine,
    FromAddress,
    FromBaud,
    FromParity,
    FromStopBits,
    Mqtt,
    MqttCredentials,
    MqttQueue,
    Spreadsheet,
    Adopt,
    Reference,
    Tolerance,
    Samples,
    Instrument,
    InstrumentSerial,
    CertificateDue,
    Rise,
    Within,
};

struct CommandSpec;

// "--port" without its dashes: "port".
QString OptionName(Opt opt);

// While it lives, SIGINT, SIGTERM and SIGHUP run onSignal on the event loop (a
// long command ends cleanly: the row finished, the file closed, the summary
// printed); a second one ends the program at once.
class SignalScope
{
public:
    explicit SignalScope(std::function<void()> onSignal);
    ~SignalScope();
    SignalScope(const SignalScope &) = delete;
    SignalScope &operator=(const SignalScope &) = delete;
};

class Session
{
public:
    Q_DECLARE_TR_FUNCTIONS(Cli)

public:
    Session(QTextStream &out, QTextStream &err, bool errIsTerminal);
    ~Session();

    int run(const QStringList &arguments);

    // Commands (Commands.cpp, Watch.cpp).
    int ports();
    int scan();
    int read();
    int watch();
    int get();
    int set();
    int backup();
    int restore();
    int diff();
    int report();
    int restart();
    int assign(); // AssignCommand.cpp
    int tags(); // TagsCommand.cpp
    int summary(); // Summary.cpp
    int stoppedAssign(const client::Assigned &done, const client::LineModule &planned,
                      const client::LineSettings &at);
    // The commissioning record's commands (RecordCommands.cpp).
    int check();
    int calibrate();
    int loopCheck();
    int signOff();

    // The same commands over a line file's modules (LineCommands.cpp,
    // LineWatch.cpp).
    struct WatchPlan
    {
        double interval = 1.0; // seconds from poll to poll
        std::optional<int> count;
        std::optional<double> duration; // seconds
        std::optional<double> waitPort; // seconds
        std::optional<mqtt::Publisher::Options> mqtt; // --mqtt

        client::PollPacer::Plan pace() const; // Watch.cpp
    };
    // --mqtt, --mqtt-credentials, --mqtt-queue (MqttOptions.cpp); an exit code after
    // saying what is wrong.
    std::optional<int> readMqttOptions(WatchPlan &plan);
    int watchLine(const WatchPlan &plan);
    int readLine();
    int backupLine();
    int reportLine();
    // "zh" or "en": --language, else the tool window's; empty when --language is neither.
    QString reportLanguage() const;
    int diffLine();

private:
    friend struct CommandSpec;

    QString programHelp() const;
    QString commandHelp(const CommandSpec &spec) const;
    int help(const QString &command);
    bool buildParser(QCommandLineParser &parser, const CommandSpec *spec) const;

    // Option checks: each prints its message and gives nothing on bad input.
    bool readCommonOptions();
    bool readLineOptions();
    std::optional<int> intOption(Opt opt, int low, int high, const QString &what);
    std::optional<double> secondsOption(Opt opt, double low, const QString &what);
    // A path given for writing: new or a regular file, in a folder that takes files.
    bool checkOutputPath(const QString &path);

public:
    // --channel: 1..20, or 0 for "all" where allowAll.
    std::optional<int> channelOption(bool allowAll);
    bool has(Opt opt) const;
    // --output naming a file; "-" is standard output, as no --output is.
    bool outputToFile() const { return has(Opt::Output) && value(Opt::Output) != u"-"; }
    QString value(Opt opt) const;
    QStringList values(Opt opt) const; // an option given several times
    // --spreadsheet: the recording's form.
    client::RecordingForm recordingForm() const
    {
        return has(Opt::Spreadsheet) ? client::RecordingForm::Spreadsheet
                                     : client::RecordingForm::Tool;
    }
    int usage(const QString &message);
    // A file that cannot be read or written as needed: said without the usage
    // hint (the options were right), ExitUsage since nothing was sent.
    int badFile(const QString &message);
    int fail(const client::Error &error);
    // A file that cannot be written once the module was read: WriteFailed (exit 7)
    // whatever the cause, as "nothing was sent" no longer holds.
    static client::Error AfterSending(client::Error error);
    // A command's end by a signal once the port was open: what was not done said
    // ("Stopped by a signal: <notDone>"), and 128 + the signal.
    int stopped(const QString &notDone);
    // fail(error), or stopped(notDone) where a signal cancelled the request.
    int failOrStopped(const client::Error &error, const QString &notDone);
    // Opens the port at the line options; an exit code on failure. With
    // absentIsOk a port that is not there (yet) is no failure: the client stays
    // closed.
    std::optional<int> openModule(bool absentIsOk = false);
    // A client not yet open, logging its frames with --verbose.
    std::unique_ptr<client::ModuleClient> newClient();
    // Opens the client at the settings and, on a network link, waits for its
    // connection: a command tells the link's fault as the port's, before it sends.
    client::Error openClient(const client::LineSettings &settings);
    client::Error openClient(client::ModuleClient &c, const client::LineSettings &settings);
    void note(const QString &text); // one line on stderr
    void print(const QString &text); // on stdout, flushed

    QTextStream &out;
    QTextStream &err;
    const bool errTerminal;
    const CommandSpec *command = nullptr;
    QCommandLineParser parser;
    QStringList args; // the command's own arguments
    OutputFormat format = OutputFormat::Table;
    bool verbose = false;
    client::LineSettings line;
    // With --line: the file, and the modules --module chose (all when not given).
    std::optional<client::Line> lineFile;
    QList<int> lineModules;
    // Every --line given, the first being *lineFile (only watch takes several:
    // each of them polled at once on its own port or link).
    QList<client::Line> lineFiles;
    std::unique_ptr<client::ModuleClient> client;
    // From openModule on, a signal sets signalled, runs stopRound (a round over
    // a line's modules, while one runs) and cancels the client's requests: the
    // request on the line ends, the rest is not sent. A command with steps of
    // its own to tell replaces this with a SignalScope of its own while they run.
    bool signalled = false;
    std::function<void()> stopRound;
    std::unique_ptr<SignalScope> signalScope; // after client: ends before it

    template<typename T, typename Start> client::Result<T> await(Start &&start)
    {
        return client::Await<T>(std::forward<Start>(start));
    }
};

struct CommandSpec
{
    const char *name;
    const char *arguments; // "NAME VALUE": shown in the usage line
    int minArgs;
    int maxArgs;
    bool line; // talks to a module: the line options apply and --port is needed
    QList<Opt> options; // beyond the common ones
    const char *summary;
    const char *details;
    int (Session::*run)();
};

const QList<CommandSpec> &Commands();
const CommandSpec *FindCommand(const QString &name);

} // namespace cli
