// The scan command: the plan from the options, progress on stderr, the modules
// found on stdout, and the time taken beside the plan's waits.
#include "cli/ExitCodes.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "client/base/Texts.h"

#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/line/LineFile.h"
#include "client/link/Link.h"
#include "client/scan/Scanner.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace cli {

// Turns the options into a scan plan, runs a scanner on a local event loop until it reports its
// summary, then prints the modules found and picks the exit code. All options are checked before
// the scanner exists, so a bad one ends the command with nothing sent. Results go to stdout
// through print, while progress, port errors, notes and timing go to stderr, which keeps CSV and
// JSON output clean to pipe. The scanner's signals share local state with the code after the loop:
// the width of the progress bar and the summary, which is filled exactly when the scan has
// finished.
int Session::scan()
{
    const auto json = [](const QJsonObject &o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    };
    client::ScanPlan plan;
    // Blank entries are dropped and the rest trimmed, so "9600, ,19200" gives two items and " , "
    // gives none. The checks for an empty list below rely on this.
    const auto list = [](const QString &text) {
        QStringList items;
        for (const QString &s : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!s.trimmed().isEmpty())
                items << s.trimmed();
        }
        return items;
    };
    // --ports wins over the single port of the line options. With neither, plan.ports stays empty,
    // which is no error here.
    if (has(Opt::Ports))
        plan.ports = list(value(Opt::Ports));
    else if (!line.port.isEmpty())
        plan.ports = { line.port };
    if (has(Opt::Ports) && plan.ports.isEmpty())
        return usage(tr("--ports needs ports separated by commas, such as COM3,/dev/ttyUSB0."));
    if (has(Opt::Bauds)) {
        for (const QString &b : list(value(Opt::Bauds))) {
            bool ok = false;
            const int rate = b.toInt(&ok);
            // toInt sets ok to false for text that is no number, and a number outside the module's
            // rates is refused too. One bad entry ends the command rather than being skipped.
            if (!ok || !client::ModuleBaudRates().contains(rate))
                return usage(tr("--bauds: \"%1\" is not one of the module's rates (300 600 1200 "
                                "2400 4800 9600 19200 38400 43000 56000 57600 115200).")
                                     .arg(b));
            // A rate given twice is asked once, in the place of its first mention: 9600,19200,9600
            // becomes 9600,19200.
            if (!plan.bauds.contains(rate))
                plan.bauds << rate;
        }
        // Reached with an empty list only when the option was given but held nothing but commas
        // and blanks. Without the option the list is empty as well, and the scan goes ahead.
        if (plan.bauds.isEmpty())
            return usage(tr("--bauds needs rates separated by commas, such as 9600,19200."));
    }
    if (has(Opt::Formats)) {
        for (const QString &f : list(value(Opt::Formats))) {
            const auto parsed = client::ParseFormat(f);
            if (!parsed)
                return usage(tr("--formats: \"%1\" is not a format such as 8N1, 8E1, 8O1 or "
                                "8N2.")
                                     .arg(f));
            if (!plan.formats.contains(*parsed))
                plan.formats << *parsed;
        }
        if (plan.formats.isEmpty())
            return usage(tr("--formats needs formats separated by commas, such as 8N1,8E1."));
    }
    if (has(Opt::Addresses)) {
        plan.addresses = client::ParseAddressList(value(Opt::Addresses));
        if (plan.addresses.isEmpty())
            return usage(tr("--addresses needs station addresses within 1-247, ranges and single "
                            "ones separated by commas, such as 1-32, 5 or 3,7,20-24, not \"%1\".")
                                 .arg(value(Opt::Addresses)));
        // Where replies to address 0 collide, these are the addresses asked too.
        plan.firstAddress = plan.addresses.first();
        plan.lastAddress = plan.addresses.last();
    }
    plan.all = has(Opt::All);
    plan.timeoutMs = line.timeoutMs;
    if (has(Opt::MarginMs)) {
        // intOption has already printed what is wrong when it gives nothing, so only the exit code
        // is left to return.
        const auto margin = intOption(Opt::MarginMs, 0, 10000, tr("a time in milliseconds"));
        if (!margin)
            return ExitUsage;
        plan.marginMs = *margin;
    }
    // The path is checked before the scan, so that a long sweep does not end with a file that
    // could not have been written.
    const QString lineOut = value(Opt::SaveLine);
    if (has(Opt::SaveLine) && !checkOutputPath(lineOut))
        return ExitUsage;

    // Holds only for a plan of exactly one port. With several ports, even if one is a network
    // link, the expected time is still worked out and told.
    const bool overLink = plan.ports.size() == 1 && client::IsNetworkLink(plan.ports.front())
            && !client::SetsLine(plan.ports.front());
    if (!overLink) {
        // Said before it starts, so that a long sweep is a choice.
        const qint64 expected = client::ExpectedSweepMs(plan);
        // Told only above one minute: an expected 90000 ms reads "at least 1.5 min", while 60000
        // ms exactly says nothing.
        if (expected > 60000)
            note(tr("The scan asks %n address(es) at every rate and format of the plan: at least "
                    "%1 min.",
                    nullptr, int(plan.addresses.size()))
                         .arg(QString::number(double(expected) / 60000.0, 'f', 1)));
    }

    client::Scanner scanner;
    // Declared after the scanner, so it ends first and no signal can reach a scanner already
    // destroyed. Cancelling still leads to a summary, with its cancelled flag set, which the code
    // below reads.
    const SignalScope interrupt([&] { scanner.cancel(); });
    if (verbose) {
        QObject::connect(&scanner, &client::Scanner::frame, &scanner,
                         [this](const client::ScanFrame &f) {
                             err << ClockTime(f.time) << QLatin1Char(' ')
                                 << QLatin1String(f.sent ? "TX" : "RX") << QLatin1Char(' ')
                                 << HexFrame(f.bytes) << QLatin1Char('\n');
                             err.flush();
                         });
    }
    int lastWidth = 0;
    QObject::connect(
            &scanner, &client::Scanner::progress, &scanner,
            [&](int step, int steps, const QString &words) {
                // A log or pipe gets one whole line per step, since a carriage return would not
                // redraw anything there. lastWidth then stays 0, and the clearing after the loop
                // is skipped.
                if (!errTerminal) {
                    err << QStringLiteral("[%1/%2] %3\n")
                                    .arg(QString::number(step), QString::number(steps), words);
                    err.flush();
                    return;
                }
                constexpr int Bar = 24;
                // Step 5 of 20 fills 5 * 24 / 20 = 6 of the 24 places. A total of 0 steps gives an
                // empty bar instead of a division by zero, and the clamp keeps both repeat counts
                // below from going negative.
                const int filled = steps > 0 ? std::clamp(step * Bar / steps, 0, Bar) : 0;
                QString text = QStringLiteral("[%1%2] %3/%4 %5")
                                       .arg(QString(filled, QLatin1Char('#')),
                                            QString(Bar - filled, QLatin1Char('-')),
                                            QString::number(step), QString::number(steps), words)
                                       .left(100);
                const int width = int(text.size());
                // The text is padded to the longer of this and the previous width, or the tail of
                // a longer line would stay on screen: 60 characters after 72 get 12 spaces.
                // lastWidth keeps the width without the padding.
                err << QLatin1Char('\r') << text.leftJustified(std::max(width, lastWidth));
                err.flush();
                lastWidth = width;
            });
    if (verbose) {
        QObject::connect(
                &scanner, &client::Scanner::found, &scanner, [&](const client::FoundModule &m) {
                    // The bar leaves the cursor on its own line, so a new line is begun before the
                    // note.
                    if (errTerminal)
                        err << QLatin1Char('\n');
                    if (m.baud > 0)
                        note(tr("Found: %1 at %2 %3, station %4")
                                     .arg(m.port, QString::number(m.baud),
                                          client::FormatText(m.format), QString::number(m.address)));
                    else // over a link the rate and format are the gateway's
                        note(tr("Found: %1, unit id %2").arg(m.port, QString::number(m.address)));
                });
    }
    std::optional<client::ScanSummary> summary;
    QEventLoop loop;
    QObject::connect(&scanner, &client::Scanner::finished, &loop,
                     [&](const client::ScanSummary &s) {
                         summary = s;
                         loop.quit();
                     });
    scanner.start(plan);
    // The scan may finish inside start(), and quit() on a loop that is not yet running has no
    // effect. Entering exec() then would wait for a signal that has already come.
    if (!summary)
        loop.exec();
    // Blanks out the last bar and returns to the start of the line, so that the messages below do
    // not run into it.
    if (errTerminal && lastWidth > 0) {
        err << QLatin1Char('\r') << QString(lastWidth, QLatin1Char(' ')) << QLatin1Char('\r');
        err.flush();
    }

    for (const client::Error &e : summary->portErrors)
        note(QStringLiteral("tqm2410-cli: ") + e.message());
    const auto hardwareId = [](const client::FoundModule &m) {
        return m.hardwareId ? client::FormatValue(client::Item::HardwareId, *m.hardwareId)
                            : QString();
    };
    if (format == OutputFormat::Csv) {
        print(client::ScanCsv(summary->found));
    } else if (format == OutputFormat::Json) {
        QJsonArray modules;
        for (const client::FoundModule &m : summary->found) {
            // Every module has the same keys. What is not known, such as rate and format over a
            // link, is null rather than left out, so a reader can count on the key being there.
            QJsonObject o { { QStringLiteral("port"), m.port },
                            { QStringLiteral("device"), m.device },
                            { QStringLiteral("baud"), m.baud > 0 ? QJsonValue(m.baud) : QJsonValue() },
                            { QStringLiteral("format"),
                              m.baud > 0 ? QJsonValue(client::FormatText(m.format)) : QJsonValue() },
                            { QStringLiteral("address"), m.address },
                            { QStringLiteral("collision"), m.collision },
                            { QStringLiteral("replies"), m.replies },
                            { QStringLiteral("damaged"), m.damaged },
                            { QStringLiteral("late"), m.late },
                            { QStringLiteral("note"), client::FoundNote(m) } };
            o.insert(QStringLiteral("hardwareId"),
                     m.hardwareId ? QJsonValue(int(*m.hardwareId)) : QJsonValue());
            modules.append(o);
        }
        print(json(QJsonObject {
                { QStringLiteral("modules"), modules },
                { QStringLiteral("elapsedMs"), double(summary->elapsedMs) },
                { QStringLiteral("plannedWaitMs"), double(summary->plannedWaitMs) },
                { QStringLiteral("floorMs"), double(summary->floorMs) },
                { QStringLiteral("turnaroundUs"),
                  summary->turnaroundUs >= 0 ? QJsonValue(double(summary->turnaroundUs))
                                             : QJsonValue() },
                { QStringLiteral("notes"), QJsonArray::fromStringList(summary->notes) },
                { QStringLiteral("cancelled"), summary->cancelled } }));
    } else if (summary->found.isEmpty()) {
        print(tr("No module answered."));
    } else {
        QList<QStringList> rows;
        // Inside this loop the local flag hides the session's own line settings of the same name.
        for (const client::FoundModule &m : summary->found) {
            // Over a link the rate and format are the gateway's: not known here.
            const bool line = m.baud > 0;
            // The seven cells stand in the order of the headings passed to TableText below; a
            // column added to one must be added to the other.
            rows << QStringList { m.port,
                                  m.device,
                                  line ? QString::number(m.baud) : QStringLiteral("-"),
                                  line ? client::FormatText(m.format) : QStringLiteral("-"),
                                  QString::number(m.address),
                                  hardwareId(m),
                                  client::FoundNote(m) };
        }
        print(TableText({ tr("PORT"), tr("DEVICE"), tr("BAUD"), tr("FORMAT"), tr("ADDRESS"),
                          tr("HARDWARE ID"), tr("NOTE") },
                        rows));
    }
    for (const QString &n : summary->notes)
        note(QStringLiteral("tqm2410-cli: ") + n);
    // The hint is given only when address 0 was asked, no address list was chosen and the scan ran
    // to its end. After a cancelled scan, silence would prove nothing about the module.
    if (summary->found.isEmpty() && !summary->askedAtZero.isEmpty() && plan.addresses.isEmpty()
        && !summary->cancelled)
        note(tr("Nothing answered a read to address 0, asked at %1. A module that does not answer "
                "address 0 (a standard Modbus slave) is found with --addresses LIST, such as "
                "--addresses 1-32: those addresses are then asked at every rate and format.")
                     .arg(summary->askedAtZero.join(QStringLiteral(", "))));
    const QString cancelled = summary->cancelled ? tr(" (cancelled)") : QString();
    // Over a link only the time taken is told, without the plan's waits beside it.
    if (summary->link)
        note(tr("Scan took %1 ms%2.").arg(QString::number(summary->elapsedMs), cancelled));
    else
        note(tr("Scan took %1 ms; the waits of its plan add up to %2 ms (%3 ms with no margin, the "
                "line's own limit)%4.")
                     .arg(QString::number(summary->elapsedMs),
                          QString::number(summary->plannedWaitMs),
                          QString::number(summary->floorMs), cancelled));
    // On the command line only a signal cancels a scan: what it found is printed
    // above; a line file of part of the plan would pass for the whole line.
    if (summary->cancelled)
        return stopped(has(Opt::SaveLine)
                               ? tr("the scan ended before its plan did, with %n module(s) "
                                    "found; the line file was not written.",
                                    nullptr, int(summary->found.size()))
                               : tr("the scan ended before its plan did, with %n module(s) "
                                    "found.",
                                    nullptr, int(summary->found.size())));
    // With nothing found no file is written, so an earlier file at that path stays as it was, and
    // the exit code below tells the result.
    if (has(Opt::SaveLine) && !summary->found.isEmpty()) {
        QStringList leftOut;
        // LineFromScan adds a message to leftOut for what it does not take into the line, so the
        // count in the closing note can be lower than the number of modules printed.
        const client::Line found = client::LineFromScan(summary->found, &leftOut);
        for (const QString &n : leftOut)
            note(QStringLiteral("tqm2410-cli: ") + n);
        const client::Error e = client::WriteWholeFile(lineOut, client::LineFileBytes(found));
        if (!e.ok())
            return fail(e);
        note(tr("The line of %n module(s) is in %1.", nullptr, int(found.modules.size()))
                     .arg(lineOut));
    }
    // One module found is enough for success, even if other ports of the plan failed; those were
    // told above.
    if (!summary->found.isEmpty())
        return ExitDone;
    if (!summary->portErrors.isEmpty()) {
        // Only when no port of the plan could be opened at all is it a port failure.
        const qsizetype planned = plan.ports.isEmpty() ? -1 : plan.ports.size();
        // With two ports named and one failing, 1 is less than 2, so the result is that no module
        // answered; with both failing, the first error gives the exit code. Where no ports were
        // named, planned is -1 and a single port error decides.
        if (planned < 0 || summary->portErrors.size() >= planned)
            return ExitCodeFor(summary->portErrors.first());
    }
    return ExitNoAnswer;
}

} // namespace cli
