// The options every command shares, read and checked before anything is sent:
// each check prints its usage message and gives nothing on bad input.
#include "cli/Session.h"

#include "client/base/SafeFile.h"
#include "client/link/Link.h"

#include <algorithm>
#include <cmath>

namespace cli {

// Gives the option's value as a whole number from low to high, both allowed. Blank text, trailing
// letters and numbers too large for an int all fail in toInt, so they get the same usage message
// as a value out of range. An empty result has already been reported; callers only return.
std::optional<int> Session::intOption(Opt opt, int low, int high, const QString &what)
{
    bool ok = false;
    const QString text = value(opt).trimmed();
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high) {
        usage(tr("--%1 needs %2 from %3 to %4, not \"%5\".")
                      .arg(OptionName(opt), what, QString::number(low), QString::number(high),
                           value(opt)));
        return std::nullopt;
    }
    return n;
}

std::optional<double> Session::secondsOption(Opt opt, double low, const QString &what)
{
    bool ok = false;
    const double s = value(opt).trimmed().toDouble(&ok);
    // A day at most: longer waits are a typing error.
    if (!ok || !std::isfinite(s) || s < low || s > 86400.0 * 366) {
        usage(tr("--%1 needs %2 in seconds, not \"%3\".").arg(OptionName(opt), what, value(opt)));
        return std::nullopt;
    }
    return s;
}

// Gives 1 up to client::Channels for one channel, or 0 for all of them where allowAll permits it.
// The 0 comes only from the word, in capitals or not; a typed 0 is refused. With allowAll false,
// "all" fails in toInt like other words.
std::optional<int> Session::channelOption(bool allowAll)
{
    if (allowAll && value(Opt::Channel).trimmed().toLower() == QLatin1String("all"))
        return 0;
    bool ok = false;
    const int n = value(Opt::Channel).trimmed().toInt(&ok);
    if (!ok || n < 1 || n > client::Channels) {
        usage(allowAll ? tr("--channel needs a channel from 1 to 20 or \"all\", not \"%1\".")
                                 .arg(value(Opt::Channel))
                       : tr("--channel needs a channel from 1 to 20, not \"%1\".")
                                 .arg(value(Opt::Channel)));
        return std::nullopt;
    }
    return n;
}

// The commands wrap the error of saving a record after a module was talked to: by then BadInput
// would blame the command line, so it is turned into WriteFailed. Other kinds pass unchanged.
// signOff sends nothing and passes its error on as it is.
client::Error Session::AfterSending(client::Error error)
{
    if (error.kind == client::ErrorKind::BadInput)
        error.kind = client::ErrorKind::WriteFailed;
    return error;
}

bool Session::checkOutputPath(const QString &path)
{
    const QString problem = client::OutputPathProblem(path);
    if (!problem.isEmpty())
        usage(tr("Cannot write the output: %1.").arg(problem));
    return problem.isEmpty();
}

// --line FILE and --module NAME,...: the link comes from the file where no line
// option says otherwise; each module keeps its own station address.
bool Session::readLineOptions()
{
    if (!has(Opt::Line)) {
        if (has(Opt::Module) || has(Opt::OutputDir)) {
            usage(tr("--%1 goes with --line.")
                          .arg(OptionName(has(Opt::Module) ? Opt::Module : Opt::OutputDir)));
            return false;
        }
        return true;
    }
    if (has(Opt::Address)) {
        usage(tr("--address does not go with --line: each module of the line has its own."));
        return false;
    }
    const QStringList paths = values(Opt::Line);
    // Several files are for watch alone, which is known by its method pointer. The options refused
    // in the loop below would apply to one port or one set of modules, and here each file brings
    // its own.
    if (paths.size() > 1) {
        if (command->run != &Session::watch) {
            usage(tr("Only watch takes several --line."));
            return false;
        }
        for (Opt o : { Opt::Port, Opt::Baud, Opt::Parity, Opt::StopBits, Opt::Module, Opt::Output }) {
            if (has(o)) {
                usage(tr("--%1 does not go with several --line: each line is watched whole on "
                         "its own port.")
                              .arg(OptionName(o)));
                return false;
            }
        }
    }
    lineFiles.clear();
    for (const QString &path : paths) {
        const client::Result<client::Line> file = client::ReadLineFile(path);
        if (!file.ok()) {
            usage(file.error.message());
            return false;
        }
        for (const client::Line &other : lineFiles) {
            // One port has one owner: two files there are one line.
            if (other.link.port == file.value.link.port) {
                usage(tr("Two lines on the port %1: a port is one line, its modules in one file.")
                              .arg(other.link.port));
                return false;
            }
        }
        lineFiles << file.value;
    }
    lineFile = lineFiles.first();
    // An option given on the command line wins over the file. --port is already in line.port here,
    // while baud, parity and stop bits are parsed by readCommonOptions after this method returns,
    // so this step only has to leave them alone.
    if (!has(Opt::Port))
        line.port = lineFile->link.port;
    if (!has(Opt::Baud))
        line.baud = lineFile->link.baud;
    if (!has(Opt::Parity))
        line.parity = lineFile->link.parity;
    if (!has(Opt::StopBits))
        line.stopBits = lineFile->link.stopBits;
    lineFile->link = line;
    lineFiles.first() = *lineFile;
    // lineModules holds positions in lineFile->modules, in the order the names were given. A name
    // must match exactly after trimming, and a repeated one counts once: with modules A, B and C
    // in the file, "C, A,C" gives 2, 0.
    lineModules.clear();
    if (has(Opt::Module)) {
        for (const QString &part : value(Opt::Module).split(QLatin1Char(','))) {
            const QString name = part.trimmed();
            const auto it
                    = std::find_if(lineFile->modules.begin(), lineFile->modules.end(),
                                   [&](const client::LineModule &m) { return m.name == name; });
            if (it == lineFile->modules.end()) {
                usage(tr("The line has no module \"%1\".").arg(name));
                return false;
            }
            const int index = static_cast<int>(it - lineFile->modules.begin());
            if (!lineModules.contains(index))
                lineModules << index;
        }
    } else {
        for (int i = 0; i < lineFile->modules.size(); ++i)
            lineModules << i;
    }
    if (lineModules.isEmpty()) {
        usage(tr("The line file lists no module."));
        return false;
    }
    return true;
}

// The order matters: --port is taken first, then a line file may fill in what was not given, and
// only then is a missing port an error. The other options are laid over the file's values last. A
// false means the usage message is already out.
bool Session::readCommonOptions()
{
    if (has(Opt::Format)) {
        const auto f = ParseOutputFormat(value(Opt::Format));
        if (!f) {
            usage(tr("--format needs table, csv or json, not \"%1\".").arg(value(Opt::Format)));
            return false;
        }
        if (*f == OutputFormat::Influx && command->run != &Session::watch) {
            usage(tr("--format influx goes with watch."));
            return false;
        }
        format = *f;
    }
    verbose = has(Opt::Verbose);
    if (has(Opt::Port)) {
        line.port = value(Opt::Port).trimmed();
        if (line.port.isEmpty()) {
            usage(tr("--port needs a COM number, a device path or a link (tcp://HOST[:PORT], "
                     "rtu+tcp://HOST:PORT, rfc2217://HOST:PORT)."));
            return false;
        }
        if (const auto link = client::ParseLink(line.port); !link.ok()) {
            usage(link.error.detail);
            return false;
        }
    }
    if (!command->line) {
        if (has(Opt::Timeout)) {
            const auto t = intOption(Opt::Timeout, 1, 60000, tr("a time in milliseconds"));
            if (!t)
                return false;
            line.timeoutMs = *t;
        }
        return true;
    }
    if (!readLineOptions())
        return false;
    if (line.port.isEmpty()) {
        usage(tr("--port is needed: a COM number (COM3) or a device path (/dev/ttyUSB0)."));
        return false;
    }
    if (has(Opt::Baud)) {
        bool ok = false;
        const int baud = value(Opt::Baud).trimmed().toInt(&ok);
        // The rate must be one of the list, so a number between two rates is refused just like a
        // word.
        if (!ok || !client::ModuleBaudRates().contains(baud)) {
            usage(tr("--baud needs one of the module's rates (300 600 1200 2400 4800 9600 19200 "
                     "38400 43000 56000 57600 115200), not \"%1\".")
                          .arg(value(Opt::Baud)));
            return false;
        }
        line.baud = baud;
    }
    if (has(Opt::Parity)) {
        const auto parity = client::ParseParity(value(Opt::Parity).trimmed());
        if (!parity) {
            usage(tr("--parity needs none, odd or even, not \"%1\".").arg(value(Opt::Parity)));
            return false;
        }
        line.parity = *parity;
    }
    if (has(Opt::StopBits)) {
        const QString s = value(Opt::StopBits).trimmed();
        // Comparing the text keeps out forms such as "01" or "+1", and toInt below cannot fail any
        // more.
        if (s != QLatin1String("1") && s != QLatin1String("2")) {
            usage(tr("--stop-bits needs 1 or 2, not \"%1\".").arg(value(Opt::StopBits)));
            return false;
        }
        line.stopBits = s.toInt();
    }
    if (has(Opt::Address)) {
        // 1 to 247 are the station addresses Modbus gives to single devices; 0 is its broadcast,
        // which no station answers.
        const auto a = intOption(Opt::Address, 1, 247, tr("a station address"));
        if (!a)
            return false;
        line.address = *a;
    }
    if (has(Opt::Timeout)) {
        const auto t = intOption(Opt::Timeout, 1, 60000, tr("a time in milliseconds"));
        if (!t)
            return false;
        line.timeoutMs = *t;
    }
    if (has(Opt::Retries)) {
        const auto r = intOption(Opt::Retries, 0, 10, tr("a number of retries"));
        if (!r)
            return false;
        line.retries = *r;
    }
    return true;
}

// With --verbose the client writes its frame log through this session's err, so it must not
// outlive the session. The connections have no context object and end with the client. Each line
// is flushed so that the trace keeps up with the traffic.
std::unique_ptr<client::ModuleClient> Session::newClient()
{
    auto c = std::make_unique<client::ModuleClient>();
    if (verbose) {
        const auto log = [this](const char *direction, const QByteArray &frame) {
            err << ClockTime(QDateTime::currentDateTimeUtc()) << QLatin1Char(' ')
                << QLatin1String(direction) << QLatin1Char(' ') << HexFrame(frame)
                << QLatin1Char('\n');
            err.flush();
        };
        QObject::connect(c.get(), &client::ModuleClient::frameSent,
                         [log](const QByteArray &f) { log("TX", f); });
        QObject::connect(c.get(), &client::ModuleClient::frameReceived,
                         [log](const QByteArray &f) { log("RX", f); });
    }
    return c;
}

// Gives nothing when the command can go on, or the exit code to return. With absentIsOk a port
// that is not found also counts as going on; other errors still fail.
std::optional<int> Session::openModule(bool absentIsOk)
{
    signalScope.reset(); // its end would undo the one made below
    client = newClient();
    const client::Error e = openClient(line);
    if (!e.ok() && !(absentIsOk && e.kind == client::ErrorKind::PortNotFound))
        return fail(e);
    // Once the port is open. A signal while a link connects ends the program as
    // ever: nothing was sent. A watch (the one command that takes an absent
    // port) tells its own stops.
    if (!absentIsOk) {
        signalScope = std::make_unique<SignalScope>([this] {
            signalled = true;
            if (stopRound)
                stopRound();
            client->cancelAll();
        });
    }
    return std::nullopt;
}

client::Error Session::openClient(const client::LineSettings &settings)
{
    return openClient(*client, settings);
}

// Two steps can fail: open itself, and the wait until the link is ready, which await turns into a
// plain return value. If the second fails the client is closed again, so a half-made connection is
// not left behind.
client::Error Session::openClient(client::ModuleClient &c, const client::LineSettings &settings)
{
    if (const client::Error e = c.open(settings); !e.ok())
        return e;
    const auto ready = await<client::Done>([&](auto done) { c.whenReady(done); });
    if (!ready.ok())
        c.close();
    return ready.error;
}

} // namespace cli
