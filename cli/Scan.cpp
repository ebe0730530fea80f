// The scan command: the plan from the options, progress on stderr, the modules
// found on stdout, and the time taken beside the plan's waits.
#include "ExitCodes.h"
#include "Session.h"
#include "Texts.h"

#include "Items.h"
#include "LineFile.h"
#include "SafeFile.h"
#include "Scanner.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace cli {

int Session::scan()
{
    const auto json = [](const QJsonObject &o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    };
    client::ScanPlan plan;
    const auto list = [](const QString &text) {
        QStringList items;
        for (const QString &s : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!s.trimmed().isEmpty())
                items << s.trimmed();
        }
        return items;
    };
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
            if (!ok || !client::ModuleBaudRates().contains(rate))
                return usage(tr("--bauds: \"%1\" is not one of the module's rates (300 600 1200 "
                                "2400 4800 9600 19200 38400 43000 56000 57600 115200).")
                                     .arg(b));
            if (!plan.bauds.contains(rate))
                plan.bauds << rate;
        }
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
        const QStringList ends = value(Opt::Addresses).trimmed().split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const int first = ends.value(0).trimmed().toInt(&ok1);
        const int last = ends.size() == 2 ? ends.value(1).trimmed().toInt(&ok2) : first;
        if (ends.size() == 1)
            ok2 = ok1;
        if (ends.size() > 2 || !ok1 || !ok2 || first < 1 || last > 247 || first > last)
            return usage(tr("--addresses needs a range of station addresses within 1-247, such "
                            "as 1-32 or 5, not \"%1\".")
                                 .arg(value(Opt::Addresses)));
        plan.firstAddress = first;
        plan.lastAddress = last;
    }
    plan.all = has(Opt::All);
    plan.timeoutMs = line.timeoutMs;
    if (has(Opt::MarginMs)) {
        const auto margin = intOption(Opt::MarginMs, 0, 10000, tr("a time in milliseconds"));
        if (!margin)
            return ExitUsage;
        plan.marginMs = *margin;
    }
    const QString lineOut = value(Opt::SaveLine);
    if (has(Opt::SaveLine) && !checkOutputPath(lineOut))
        return ExitUsage;

    client::Scanner scanner;
    const SignalScope interrupt([&] { scanner.cancel(); });
    int lastWidth = 0;
    QObject::connect(
            &scanner, &client::Scanner::progress, &scanner,
            [&](int step, int steps, const QString &words) {
                if (!errTerminal) {
                    err << QStringLiteral("[%1/%2] %3\n")
                                    .arg(QString::number(step), QString::number(steps), words);
                    err.flush();
                    return;
                }
                constexpr int Bar = 24;
                const int filled = steps > 0 ? std::clamp(step * Bar / steps, 0, Bar) : 0;
                QString text = QStringLiteral("[%1%2] %3/%4 %5")
                                       .arg(QString(filled, QLatin1Char('#')),
                                            QString(Bar - filled, QLatin1Char('-')),
                                            QString::number(step), QString::number(steps), words)
                                       .left(100);
                const int width = int(text.size());
                err << QLatin1Char('\r') << text.leftJustified(std::max(width, lastWidth));
                err.flush();
                lastWidth = width;
            });
    if (verbose) {
        QObject::connect(
                &scanner, &client::Scanner::found, &scanner, [&](const client::FoundModule &m) {
                    if (errTerminal)
                        err << QLatin1Char('\n');
                    note(tr("Found: %1 at %2 %3, station %4")
                                 .arg(m.port, QString::number(m.baud), client::FormatText(m.format),
                                      QString::number(m.address)));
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
    if (!summary)
        loop.exec();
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
            QJsonObject o { { QStringLiteral("port"), m.port },
                            { QStringLiteral("device"), m.device },
                            { QStringLiteral("baud"), m.baud },
                            { QStringLiteral("format"), client::FormatText(m.format) },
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
                { QStringLiteral("notes"), QJsonArray::fromStringList(summary->notes) },
                { QStringLiteral("cancelled"), summary->cancelled } }));
    } else if (summary->found.isEmpty()) {
        print(tr("No module answered."));
    } else {
        QList<QStringList> rows;
        for (const client::FoundModule &m : summary->found) {
            // Over a link the rate and format are the gateway's: not known here.
            const bool line = m.baud > 0;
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
    note(tr("Scan took %1 ms; the waits of its plan add up to %2 ms (%3 ms with no margin, the "
            "line's own limit)%4.")
                 .arg(QString::number(summary->elapsedMs), QString::number(summary->plannedWaitMs),
                      QString::number(summary->floorMs),
                      summary->cancelled ? tr(" (cancelled)") : QString()));
    if (has(Opt::SaveLine) && !summary->found.isEmpty()) {
        QStringList leftOut;
        const client::Line found = client::LineFromScan(summary->found, &leftOut);
        for (const QString &n : leftOut)
            note(QStringLiteral("tqm2410-cli: ") + n);
        const client::Error e = client::WriteWholeFile(lineOut, client::LineFileBytes(found));
        if (!e.ok())
            return fail(e);
        note(tr("The line of %n module(s) is in %1.", nullptr, int(found.modules.size()))
                     .arg(lineOut));
    }
    if (!summary->found.isEmpty())
        return ExitDone;
    if (summary->cancelled)
        return ExitNoAnswer;
    if (!summary->portErrors.isEmpty()) {
        // Only when no port of the plan could be opened at all is it a port failure.
        const qsizetype planned = plan.ports.isEmpty() ? -1 : plan.ports.size();
        if (planned < 0 || summary->portErrors.size() >= planned)
            return ExitCodeFor(summary->portErrors.first());
    }
    return ExitNoAnswer;
}

} // namespace cli
