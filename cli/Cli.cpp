/*
 * Turns the words of a command line into the run of one command and its exit code. A table of
 * option records feeds both the parsers and the help texts. Session::run sorts the words so that
 * negative numbers survive parsing, parses once with all options to find the command, and again
 * with only that command's options, then calls the command's method. The command it found is
 * shared state: the option lookups and the usage hint depend on it. Results go to one stream, and
 * errors and notes to the other.
 */
#include "cli/Cli.h"

#include "cli/Session.h"

#include "platform/CleanExit.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

// One row per option, used to build parsers, to look up values and to write help. The description
// is kept as untranslated source text.
struct OptionSpec
{
    Opt opt;
    // The last name is the one that lookups and OptionName use, so for an option with a short and
    // a long form the long one must stand last, as in "h", "help".
    QStringList names;
    const char *valueName; // nullptr: a flag
    const char *description;
};

// Built on the first call and kept until the program ends, so the references that SpecOf gives out
// stay valid.
const QList<OptionSpec> &OptionTable()
{
    // Each Opt value that is looked up needs its row here, since SpecOf has no answer for a
    // missing one. The "Cli" context in the rows must match the one that MakeOption translates
    // with, or the descriptions stay in the source language.
    static const QList<OptionSpec> table {
        { Opt::Port,
          { QStringLiteral("port") },
          "COMn|DEVICE|LINK",
          QT_TRANSLATE_NOOP("Cli",
                            "The port: a COM number (through the port map), a device "
                            "path such as /dev/ttyUSB0, or a link: tcp://HOST[:PORT] for "
                            "Modbus TCP to a gateway (port 502 by default; --address is "
                            "the unit id), rtu+tcp://HOST:PORT for RTU frames over TCP "
                            "to a serial device server that passes them at its port's own "
                            "rate, rfc2217://HOST:PORT for one whose port the tool sets to "
                            "the line's rate, parity and stop bits (RFC 2217).") },
        { Opt::Baud,
          { QStringLiteral("baud") },
          "RATE",
          QT_TRANSLATE_NOOP("Cli",
                            "The line's rate, one of the module's: 300 600 1200 2400 4800 "
                            "9600 19200 38400 43000 56000 57600 115200 (default 9600).") },
        { Opt::Parity,
          { QStringLiteral("parity") },
          "none|odd|even",
          QT_TRANSLATE_NOOP("Cli", "Parity (default none).") },
        { Opt::StopBits,
          { QStringLiteral("stop-bits") },
          "1|2",
          QT_TRANSLATE_NOOP("Cli", "Stop bits (default 1).") },
        { Opt::Address,
          { QStringLiteral("address") },
          "N",
          QT_TRANSLATE_NOOP("Cli", "The module's station address, 1 to 247 (default 1).") },
        { Opt::Timeout,
          { QStringLiteral("timeout") },
          "MS",
          QT_TRANSLATE_NOOP("Cli",
                            "Reply timeout in milliseconds, 1 to 60000 (default: what the "
                            "line needs at its rate, plus a margin).") },
        { Opt::Retries,
          { QStringLiteral("retries") },
          "N",
          QT_TRANSLATE_NOOP("Cli", "Further attempts after a timeout, 0 to 10 (default 0).") },
        { Opt::Verbose,
          { QStringLiteral("verbose") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli",
                            "Every frame on stderr, in hex, with a millisecond time "
                            "stamp.") },
        { Opt::Format,
          { QStringLiteral("format") },
          "table|csv|json",
          QT_TRANSLATE_NOOP("Cli",
                            "Output format on stdout (default table); watch also takes "
                            "influx (InfluxDB line protocol).") },
        { Opt::Help,
          { QStringLiteral("h"), QStringLiteral("help") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli", "This help.") },
        { Opt::Version,
          { QStringLiteral("version") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli", "The tool's version.") },
        { Opt::Ports,
          { QStringLiteral("ports") },
          "LIST",
          QT_TRANSLATE_NOOP("Cli",
                            "Ports to scan, separated by commas (default: --port, or "
                            "every port that opens).") },
        { Opt::Bauds,
          { QStringLiteral("bauds") },
          "LIST",
          QT_TRANSLATE_NOOP("Cli",
                            "Rates to try, separated by commas (default: the module's "
                            "12 rates).") },
        { Opt::Formats,
          { QStringLiteral("formats") },
          "LIST",
          QT_TRANSLATE_NOOP("Cli",
                            "Character formats to try, such as 8N1,8E1,8O1,8N2 "
                            "(default 8N1).") },
        { Opt::Addresses,
          { QStringLiteral("addresses") },
          "LIST",
          QT_TRANSLATE_NOOP("Cli",
                            "Station addresses, such as 1-32, 5 or 3,7,20-24: asked at every "
                            "rate and format (modules that do not answer address 0), and in "
                            "turn where replies collide (default 1-247).") },
        { Opt::All,
          { QStringLiteral("all") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli", "Go on after the first module found.") },
        { Opt::MarginMs,
          { QStringLiteral("margin-ms") },
          "MS",
          QT_TRANSLATE_NOOP("Cli",
                            "How much longer than a reply's first byte is due, by the "
                            "turnaround heard, the scan waits for it (default 1).") },
        { Opt::Channel,
          { QStringLiteral("channel") },
          "N",
          QT_TRANSLATE_NOOP("Cli", "Channel 1 to 20.") },
        { Opt::Interval,
          { QStringLiteral("interval") },
          "SECONDS",
          QT_TRANSLATE_NOOP("Cli",
                            "Time from one poll's start to the next (default 1; 0 polls "
                            "back to back).") },
        { Opt::Count,
          { QStringLiteral("count") },
          "N",
          QT_TRANSLATE_NOOP("Cli", "End after N polls.") },
        { Opt::Duration,
          { QStringLiteral("duration") },
          "SECONDS",
          QT_TRANSLATE_NOOP("Cli", "End after this time.") },
        { Opt::Output,
          { QStringLiteral("output") },
          "FILE",
          QT_TRANSLATE_NOOP("Cli", "Write to FILE (\"-\": standard output).") },
        { Opt::Line,
          { QStringLiteral("line") },
          "FILE",
          QT_TRANSLATE_NOOP("Cli",
                            "A line file: every module of the line (or those --module names), "
                            "at the line's port and settings; --port and the serial options "
                            "given as well take the file's place.") },
        { Opt::Module,
          { QStringLiteral("module") },
          "NAME[,NAME...]",
          QT_TRANSLATE_NOOP("Cli",
                            "With --line: only these modules of the line; with summary: "
                            "only these modules of the recording.") },
        { Opt::SaveLine,
          { QStringLiteral("save-line") },
          "FILE",
          QT_TRANSLATE_NOOP("Cli",
                            "Write the modules found as a line file (modules that share an "
                            "address are left out, with a note).") },
        { Opt::OutputDir,
          { QStringLiteral("output-dir") },
          "DIR",
          QT_TRANSLATE_NOOP("Cli", "With --line: one file per module in DIR, named after it.") },
        { Opt::WaitPort,
          { QStringLiteral("wait-port") },
          "SECONDS",
          QT_TRANSLATE_NOOP("Cli",
                            "How long to wait for a port that is not there (default: "
                            "as long as the watch runs).") },
        { Opt::Mqtt,
          { QStringLiteral("mqtt") },
          "mqtt://HOST[:PORT]/PREFIX",
          QT_TRANSLATE_NOOP("Cli",
                            "With --line: publish each module's reading of each poll to "
                            "PREFIX/LINE/MODULE on an MQTT broker (retained, QoS 1; port 1883, "
                            "mqtts:// TLS on 8883 with the system's certificates), and "
                            "PREFIX/LINE/status online, offline at the end or as the broker's "
                            "will. The user name and password come from --mqtt-credentials or "
                            "the environment (TQM2410_MQTT_USER, TQM2410_MQTT_PASSWORD).") },
        { Opt::MqttCredentials,
          { QStringLiteral("mqtt-credentials") },
          "FILE",
          QT_TRANSLATE_NOOP("Cli",
                            "A file whose first line is the broker's user name and second line "
                            "the password.") },
        { Opt::MqttQueue,
          { QStringLiteral("mqtt-queue") },
          "N",
          QT_TRANSLATE_NOOP("Cli",
                            "Messages kept while the broker is away (default 10000); beyond, "
                            "the oldest are dropped and counted.") },
        { Opt::DryRun,
          { QStringLiteral("dry-run") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli", "Show what would be written; write nothing.") },
        { Opt::Force,
          { QStringLiteral("force") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli",
                            "Go on where the module is not the one expected: restore a backup "
                            "of another module (another hardware id); assign a module in place "
                            "of the one the line file names.") },
        { Opt::FromAddress,
          { QStringLiteral("from-address") },
          "N",
          QT_TRANSLATE_NOOP("Cli", "assign: the new module's station address now (default 1).") },
        { Opt::FromBaud,
          { QStringLiteral("from-baud") },
          "RATE",
          QT_TRANSLATE_NOOP("Cli", "assign: its rate now (default 9600).") },
        { Opt::FromParity,
          { QStringLiteral("from-parity") },
          "none|odd|even",
          QT_TRANSLATE_NOOP("Cli", "assign: its parity now (default none).") },
        { Opt::FromStopBits,
          { QStringLiteral("from-stop-bits") },
          "1|2",
          QT_TRANSLATE_NOOP("Cli", "assign: its stop bits now (default 1).") },
        { Opt::Operator,
          { QStringLiteral("operator") },
          "NAME",
          QT_TRANSLATE_NOOP("Cli", "The name of who commissioned the module.") },
        { Opt::Project,
          { QStringLiteral("project") },
          "NAME",
          QT_TRANSLATE_NOOP("Cli", "The project the module belongs to.") },
        { Opt::Location,
          { QStringLiteral("location") },
          "PLACE",
          QT_TRANSLATE_NOOP("Cli", "Where the module is installed.") },
        { Opt::Language,
          { QStringLiteral("language") },
          "zh|en",
          QT_TRANSLATE_NOOP("Cli",
                            "The report's language (default: the one chosen in the tool's "
                            "window).") },
        { Opt::Yes,
          { QStringLiteral("yes") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli",
                            "Yes, without asking: restart the module, write the calibration's "
                            "offset, write the found hardware ids into the line file.") },
        { Opt::Adopt,
          { QStringLiteral("adopt") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli",
                            "Write the hardware ids found into the line file (after asking; "
                            "--yes for scripts).") },
        { Opt::Reference,
          { QStringLiteral("reference") },
          "CELSIUS[,CELSIUS...]",
          QT_TRANSLATE_NOOP("Cli",
                            "The reference temperature of each test point in turn (a bath, a "
                            "dry block, or a resistance decade standing in for the sensor).") },
        { Opt::Tolerance,
          { QStringLiteral("tolerance") },
          "CELSIUS",
          QT_TRANSLATE_NOOP("Cli",
                            "The error allowed either way, and the spread of readings still "
                            "steady (default 0.2).") },
        { Opt::Samples,
          { QStringLiteral("samples") },
          "N",
          QT_TRANSLATE_NOOP("Cli", "Readings per test point, 2 to 1000 (default 10).") },
        { Opt::Instrument,
          { QStringLiteral("instrument") },
          "NAME",
          QT_TRANSLATE_NOOP("Cli",
                            "The reference instrument (default: the one of the record's last "
                            "calibration).") },
        { Opt::InstrumentSerial,
          { QStringLiteral("instrument-serial") },
          "SERIAL",
          QT_TRANSLATE_NOOP("Cli", "The reference instrument's serial number.") },
        { Opt::CertificateDue,
          { QStringLiteral("certificate-due") },
          "YYYY-MM-DD",
          QT_TRANSLATE_NOOP("Cli", "When the reference instrument's certificate runs out.") },
        { Opt::Rise,
          { QStringLiteral("rise") },
          "CELSIUS",
          QT_TRANSLATE_NOOP("Cli",
                            "How far a channel must move, warmer or cooler, to count as the "
                            "one (default 0.5).") },
        { Opt::Within,
          { QStringLiteral("within") },
          "SECONDS",
          QT_TRANSLATE_NOOP("Cli", "How long to watch for it (default 30).") },
        { Opt::Spreadsheet,
          { QStringLiteral("spreadsheet") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli",
                            "With --output: write the recording for a spreadsheet program (UTF-8 "
                            "with a byte order mark, one header row naming each channel's module "
                            "and tag, local time such as 2027-01-04 20:15:21.053, no \"#\" "
                            "lines).") },
        { Opt::Reconnect,
          { QStringLiteral("reconnect") },
          nullptr,
          QT_TRANSLATE_NOOP("Cli",
                            "After the restart, reopen at the module's new settings and "
                            "check that it answers there.") },
    };
    return table;
}

const OptionSpec &SpecOf(Opt opt)
{
    for (const OptionSpec &s : OptionTable()) {
        if (s.opt == opt)
            return s;
    }
    // The compiler may assume that this point is not reached, so an Opt without a row in the table
    // is undefined behaviour here and not an error message.
    Q_UNREACHABLE();
}

// Translates at the time of use, not when the table is built, so the help follows the translation
// installed at that moment.
QCommandLineOption MakeOption(Opt opt)
{
    const OptionSpec &s = SpecOf(opt);
    const QString description = QCoreApplication::translate("Cli", s.description);
    // An option built without a value name is a flag to the parser; with one, the parser expects a
    // value. The null in the table thus decides how the option is parsed, not just how the help
    // looks.
    if (!s.valueName)
        return QCommandLineOption(s.names, description);
    return QCommandLineOption(s.names, description, QString::fromLatin1(s.valueName));
}

// Given to each command whose spec has its line flag set. The program help also shows them as a
// section of their own.
const QList<Opt> LineOptions { Opt::Port,    Opt::Baud,    Opt::Parity, Opt::StopBits,
                               Opt::Address, Opt::Timeout, Opt::Retries };
const QList<Opt> AlwaysOptions { Opt::Verbose, Opt::Format, Opt::Help };

// The one answer to which options a command takes. The parser is built from it, and has(), value()
// and values() ask it before they ask the parser, so the two cannot disagree. A null spec stands
// for the program without a command, and this is where the version option is added.
QList<Opt> OptionsOf(const CommandSpec *spec)
{
    QList<Opt> opts = AlwaysOptions;
    if (!spec) {
        opts << Opt::Version;
        return opts;
    }
    if (spec->line)
        opts << LineOptions;
    opts << spec->options;
    return opts;
}

// Negative numbers ("set offset -1.5") are values, not options: they go after
// "--", where the parser takes every word as an argument, in their order among
// the other arguments.
QStringList ArgumentsForParser(const QStringList &arguments)
{
    // Read by hand: a regular expression costs a one-shot command its compilation.
    const auto negativeNumber = [](const QString &a) {
        // A dash on its own is too short to be a number.
        if (a.size() < 2)
            return false;
        // Only the second character is looked at, as the caller has already found a leading dash.
        // "-1.5" and "-.5" are numbers, "-port" is not.
        const char16_t c = a.at(1).unicode();
        return (c >= u'0' && c <= u'9') || c == u'.';
    };
    // Options and arguments are gathered apart, each in the order given. "set offset -1.5 --port
    // COM3 --channel 4" becomes "--port COM3 --channel 4 -- set offset -1.5" after the program
    // name.
    QStringList options;
    QStringList positional;
    bool rest = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // The user's first "--" is dropped, because the result gets its own. Every word after it
        // is an argument, even one that looks like an option or a second "--".
        if (rest || a == QLatin1String("--")) {
            if (rest)
                positional << a;
            rest = true;
            continue;
        }
        if (!a.startsWith(QLatin1Char('-')) || negativeNumber(a)) {
            positional << a;
            continue;
        }
        options << a;
        // An option's value is the next word, whatever it looks like.
        const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        // "--port=COM3" carries its value with it, so the next word must not be taken along.
        if (name.contains(QLatin1Char('=')))
            continue;
        // Whether a word takes a value is known only from the table. An unknown name goes through
        // alone, and the parser in run() reports it.
        const auto spec = std::find_if(OptionTable().begin(), OptionTable().end(),
                                       [&](const OptionSpec &s) { return s.names.contains(name); });
        // The value moves along with its option, and the index steps past it. Without this, COM3
        // in "--port COM3 read" would end up among the arguments and be taken for the command.
        if (spec != OptionTable().end() && spec->valueName && i + 1 < arguments.size())
            options << arguments[++i];
    }
    // The parser skips the first word of a list as the program's name, so one has to stand there.
    return QStringList { QStringLiteral("tqm2410-cli") } + options
            + QStringList { QStringLiteral("--") } + positional;
}

// The parser names the program by the path it was started with.
QString WithProgramName(QString help)
{
    // Only the first line is examined. "Usage: ./bin/tqm2410-cli [options]" has " [options]" at
    // 24, so the 17 characters from position 7, the length of "Usage: ", are replaced by the plain
    // name.
    const qsizetype end = help.indexOf(QLatin1Char('\n'));
    const QString first = help.left(end);
    const qsizetype options = first.indexOf(QLatin1String(" [options]"));
    // If the line has another form, for instance because Qt's own texts are translated, the help
    // is left as it is.
    if (first.startsWith(QLatin1String("Usage: ")) && options > 0)
        help.replace(7, options - 7, QStringLiteral("tqm2410-cli"));
    return help;
}

} // namespace

// Gives the long form without dashes, such as "help" for the option that is also "h".
QString OptionName(Opt opt)
{
    return SpecOf(opt).names.last();
}

// Looks at the raw words without parsing them, so it can be asked before a Session exists. It
// leans towards yes: "report" may stand anywhere, and any word ending in .pdf counts,
// "--output=hall.PDF" among them.
bool NeedsGui(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("report"))
            && std::any_of(arguments.begin(), arguments.end(), [](const QString &a) {
                   return a.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
               });
}

// The streams belong to the caller and must outlive the session, which refers to them. Both are
// flushed before the exit code is handed back, so no output is still waiting when the caller ends
// the process.
int Run(const QStringList &arguments, QTextStream &out, QTextStream &err, bool errIsTerminal)
{
    Session session(out, err, errIsTerminal);
    const int code = session.run(arguments);
    out.flush();
    err.flush();
    return code;
}

// The first signal runs the callback, which should only ask the work to stop. The next one ends
// the process on the spot, so a command that hangs in its orderly stop can still be ended.
SignalScope::SignalScope(std::function<void()> onSignal)
{
    InstallCleanExit([f = std::move(onSignal), first = true]() mutable {
        // _Exit runs no destructors and no exit handlers. The code follows the shell's custom of
        // 128 plus the signal's number, so signal 2 gives 130.
        if (!first)
            std::_Exit(128 + LastCleanExitSignal());
        first = false;
        f();
    });
}

// Puts an empty callback in place and does not bring back an earlier one. Scopes can therefore
// follow each other but not be nested: after an inner one ends, the outer one's callback is gone.
SignalScope::~SignalScope()
{
    // What is left to do (the summary) takes no time: later signals wait for it.
    InstallCleanExit([] {});
}

Session::Session(QTextStream &o, QTextStream &e, bool errIsTerminal)
    : out(o)
    , err(e)
    , errTerminal(errIsTerminal)
{
}

Session::~Session() = default;

// Fills whichever parser it is given: the session's own for a run, or a temporary one for help.
// The parser should be fresh, since options and arguments are added to what it holds. The result
// is true in either case.
bool Session::buildParser(QCommandLineParser &p, const CommandSpec *spec) const
{
    // Makes "-port" mean "--port" and not the four short options p, o, r and t. ArgumentsForParser
    // strips one dash or two in the same way, so both must read such words alike.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (Opt o : OptionsOf(spec))
        p.addOption(MakeOption(o));
    if (spec) {
        p.setApplicationDescription(tr(spec->summary) + QLatin1String("\n\n") + tr(spec->details));
        p.addPositionalArgument(QString::fromLatin1(spec->name), tr("The command."),
                                QString::fromLatin1(spec->name));
        // The declared arguments serve the usage line of the help; the parser does not enforce
        // them, and run() checks their number. Each word between spaces becomes one entry.
        const QString a = QString::fromLatin1(spec->arguments);
        for (const QString &word : a.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            p.addPositionalArgument(word, QString(), word);
    }
    return true;
}

// Puts together Qt's help for the general options, the table of commands, the line options, the
// exit codes and some examples. It uses parsers of its own, so the session's is left untouched.
QString Session::programHelp() const
{
    QCommandLineParser p;
    buildParser(p, nullptr);
    p.setApplicationDescription(tr("Reads, logs, configures, backs up and restores a TQM2410 "
                                   "temperature module over Modbus RTU."));
    p.addPositionalArgument(QStringLiteral("command"), tr("One of the commands below."),
                            QStringLiteral("COMMAND [ARGS]"));
    QString text = WithProgramName(p.helpText());
    text += QLatin1Char('\n') + tr("Commands:") + QLatin1Char('\n');
    QList<QStringList> rows;
    for (const CommandSpec &c : Commands()) {
        // Trimmed because a command without arguments would otherwise end in a space. The two
        // spaces of indent are added afterwards, so that trimming does not take them away.
        const QString usageText = (QString::fromLatin1(c.name) + QLatin1Char(' ')
                                   + QString::fromLatin1(c.arguments))
                                          .trimmed();
        rows << QStringList { QStringLiteral("  ") + usageText, tr(c.summary) };
    }
    // The headings are empty, so the table's first line carries nothing; section from 1 drops it.
    text += TableText({ QString(), QString() }, rows).section(QLatin1Char('\n'), 1);
    text += QLatin1Char('\n') + tr("Options of the commands that talk to a module:")
            + QLatin1Char('\n');
    // A second parser that serves only to have Qt lay out these options like the ones above.
    QCommandLineParser lineParser;
    for (Opt o : LineOptions)
        lineParser.addOption(MakeOption(o));
    // Without a description or arguments, the help text begins with the usage line, an empty line
    // and the "Options:" heading. Section 3 starts after those three, at the first option. Giving
    // this parser a description would shift the count.
    text += lineParser.helpText().section(QLatin1Char('\n'), 3);
    text += QLatin1Char('\n')
            + tr("\"tqm2410-cli help COMMAND\" or \"tqm2410-cli COMMAND --help\" tells more of "
                 "one command.")
            + QLatin1String("\n\n");
    text += ExitCodesHelp();
    text += QLatin1Char('\n')
            + tr("Examples:\n"
                 "  tqm2410-cli scan --ports COM3 --all\n"
                 "  tqm2410-cli read --port /dev/ttyUSB0 --format json\n"
                 "  tqm2410-cli watch --port COM3 --interval 0.5 --output cabinet.csv\n"
                 "  tqm2410-cli set offset -1.5 --port COM3 --channel 4\n"
                 "  tqm2410-cli backup --port COM3 --output module.json\n");
    return text;
}

// Needs neither a parsed command line nor the session's command, so it serves "help COMMAND" as
// well as "COMMAND --help".
QString Session::commandHelp(const CommandSpec &spec) const
{
    QCommandLineParser p;
    buildParser(p, &spec);
    return WithProgramName(p.helpText()) + QLatin1Char('\n') + ExitCodesHelp();
}

int Session::help(const QString &name)
{
    if (name.isEmpty()) {
        print(programHelp());
        return ExitDone;
    }
    const CommandSpec *spec = FindCommand(name);
    // On the way here from run() no command has been set yet, so the hint that usage() adds points
    // to the general help.
    if (!spec)
        return usage(tr("There is no command \"%1\".").arg(name));
    print(commandHelp(*spec));
    return ExitDone;
}

// The hint depends on how far run() came: once a command was found it names that command's help,
// before that the program's. It returns the exit code so that callers can write "return
// usage(...)".
int Session::usage(const QString &message)
{
    err << QStringLiteral("tqm2410-cli: ") << message << QLatin1Char('\n');
    if (command)
        err << tr("Try \"tqm2410-cli %1 --help\".").arg(QString::fromLatin1(command->name));
    else
        err << tr("Try \"tqm2410-cli --help\".");
    err << QLatin1Char('\n');
    err.flush();
    return ExitUsage;
}

// Same exit code as usage(), but without the hint to the help, which would not tell what is wrong
// in a file.
int Session::badFile(const QString &message)
{
    err << QStringLiteral("tqm2410-cli: ") << message << QLatin1Char('\n');
    err.flush();
    return ExitUsage;
}

// The exit code comes from the error itself, so commands pass the client's error on and do not
// choose a code.
int Session::fail(const client::Error &error)
{
    err << QStringLiteral("tqm2410-cli: ") << error.message() << QLatin1Char('\n');
    err.flush();
    return ExitCodeFor(error);
}

int Session::stopped(const QString &notDone)
{
    note(tr("tqm2410-cli: stopped by a signal: %1").arg(notDone));
    return ExitStopped();
}

// Being cancelled counts as a stop only if a signal came, and a signal counts only if the request
// was cancelled. A request that failed by itself just as the signal arrived is still reported with
// its real error.
int Session::failOrStopped(const client::Error &error, const QString &notDone)
{
    if (signalled && error.kind == client::ErrorKind::Cancelled)
        return stopped(notDone);
    return fail(error);
}

// For what a person should read beside the result. It goes to the error stream, so output that is
// piped or parsed is not mixed with it, and it is flushed at once to appear in step with the work.
void Session::note(const QString &text)
{
    err << text << QLatin1Char('\n');
    err.flush();
}

// Adds a line end only where the text has none, so tables and CSV that bring their own get no
// empty line after them. An empty text prints as one empty line.
void Session::print(const QString &text)
{
    out << text;
    if (!text.endsWith(QLatin1Char('\n')))
        out << QLatin1Char('\n');
    out.flush();
}

// Each step returns an exit code as soon as it fails, and the order matters: the command must be
// set before the session's parser is built and before has() or value() is asked, and the arguments
// and common options must be ready before the command's method runs.
int Session::run(const QStringList &arguments)
{
    const QStringList parserArgs = ArgumentsForParser(arguments);

    // A first pass knows every option, to find the command wherever it stands.
    QCommandLineParser all;
    // Must be the same mode as in buildParser, or the two passes could read one word differently.
    all.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionSpec &s : OptionTable())
        all.addOption(MakeOption(s.opt));
    // A name that no command knows is refused already here. An option that exists, but not for
    // this command, gets through and is caught by the second pass.
    if (!all.parse(parserArgs))
        return usage(all.errorText());
    const QStringList positional = all.positionalArguments();
    // Without a command only the version and the help can be asked for; with both given, the
    // version is printed.
    if (positional.isEmpty()) {
        if (all.isSet(MakeOption(Opt::Version).names().first())) {
            print(QStringLiteral("tqm2410-cli " TQM_VERSION));
            return ExitDone;
        }
        if (all.isSet(QStringLiteral("help"))) {
            print(programHelp());
            return ExitDone;
        }
        return usage(tr("A command is needed."));
    }
    // "help" is handled before the commands are searched. A second word names the command to
    // explain, and words after that are ignored.
    if (positional.first() == QLatin1String("help"))
        return help(positional.size() > 1 ? positional[1] : QString());

    // From here on the session knows its command. This widens has(), value() and values() from the
    // general options to the command's own and changes the hint of usage().
    command = FindCommand(positional.first());
    if (!command) {
        const QString name = positional.first();
        return usage(tr("There is no command \"%1\".").arg(name));
    }
    // This parser holds the command's options only, and it stays in the session because the
    // command's method reads its values from it later.
    buildParser(parser, command);
    if (!parser.parse(parserArgs))
        return usage(parser.errorText());
    // Asked before the arguments are counted, so that "COMMAND --help" works without the arguments
    // the command would need.
    if (has(Opt::Help)) {
        print(commandHelp(*command));
        return ExitDone;
    }
    // The first positional word is the command's name. The methods see only what follows, so
    // args[0] is the first real argument.
    args = parser.positionalArguments().mid(1);
    // Both limits are inclusive. This check is what lets a command's method index args up to its
    // minArgs without looking at the size again.
    if (args.size() < command->minArgs || args.size() > command->maxArgs) {
        return usage(args.size() < command->minArgs
                             ? tr("%1 needs %2.")
                                       .arg(QString::fromLatin1(command->name),
                                            QString::fromLatin1(command->arguments))
                             : tr("Too many arguments: %1.").arg(args.join(QLatin1Char(' '))));
    }
    if (!readCommonOptions())
        return ExitUsage;
    // The command's table entry holds a pointer to a Session method. The inner parentheses are
    // needed, since a call binds more tightly than the ->* operator.
    return (this->*(command->run))();
}

bool Session::has(Opt opt) const
{
    // Asking the parser of an option it does not hold only warns.
    return OptionsOf(command).contains(opt) && parser.isSet(SpecOf(opt).names.last());
}

// An option that this command does not take gives an empty string, the same as one that was not
// given, since no option has a default value here. Code that must tell an empty value from an
// absent one has to ask has(). If an option is repeated, the last value counts.
QString Session::value(Opt opt) const
{
    return OptionsOf(command).contains(opt) ? parser.value(SpecOf(opt).names.last()) : QString();
}

// For options that may be repeated: all the values in the order given, where value() has only the
// last. The list is empty for an option that the command does not take.
QStringList Session::values(Opt opt) const
{
    return OptionsOf(command).contains(opt) ? parser.values(SpecOf(opt).names.last())
                                            : QStringList();
}

} // namespace cli
