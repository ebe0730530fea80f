// read, backup and diff over the modules of a line file: each module at its own
// station on the line's one port, one after another; a module that does not
// answer is told and the others go on; the exit code is the worst module's.
#include "cli/Session.h"

#include "cli/LineOutput.h"
#include "cli/ReportLanguage.h"
#include "client/base/SafeFile.h"
#include "client/line/LineBackup.h"
#include "client/line/LinePoll.h"
#include "client/line/Record.h"
#include "client/module/ModuleConfig.h"
#include "client/records/LineReportRead.h"
#include "client/records/Report.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace cli {

namespace {

// The file of each chosen module in dir; an exit code (after saying why) when two
// modules' names give one file.
std::optional<int> FilesIn(Session &s, const QString &dir, QStringList &paths)
{
    // diffLine() takes paths[i] to be the file of lineModules[i], so this order must be kept.
    // paths is set only on success.
    const auto files = client::BackupPaths(*s.lineFile, s.lineModules, dir);
    if (!files.ok())
        return s.usage(files.error.message());
    paths = files.value;
    return std::nullopt;
}

} // namespace

// Lets client::ReadLine() go round the modules while a local event loop waits, then prints what
// was read. A module with a fault stays in the output and counts for the exit code; one cancelled
// by a signal is taken out and named as not read.
int Session::readLine()
{
    if (has(Opt::Channel))
        return usage(tr("--channel does not go with --line: every channel is read."));
    if (const auto failed = openModule())
        return *failed;
    QList<client::ModuleReading> readings;
    {
        // The callback may come before exec() is reached. Its quit() would then find no running
        // loop and be lost, and exec() would wait for good; finished tells whether waiting is
        // still needed.
        QEventLoop loop;
        bool finished = false;
        // stopRound holds the function that stops this round, for as long as the round runs. The
        // callback writes to locals of this method by reference, so the block must not be left
        // before it has come.
        stopRound = client::ReadLine(*client, *lineFile, lineModules, {},
                                     [&](QList<client::ModuleReading> all) {
                                         readings = std::move(all);
                                         finished = true;
                                         loop.quit();
                                     });
        if (!finished)
            loop.exec();
        stopRound = nullptr;
    }
    // After a signal: the modules read are printed, the one cancelled on the
    // line and those not reached are named.
    QStringList notRead;
    if (signalled) {
        for (int index : lineModules) {
            const auto r = std::find_if(readings.begin(), readings.end(),
                                        [&](const client::ModuleReading &m) {
                                            return m.module == index;
                                        });
            if (r == readings.end() || r->error.kind == client::ErrorKind::Cancelled)
                notRead << lineFile->modules.at(index).name;
        }
        // With modules A, B and C and a signal during B, readings holds A and perhaps B with
        // Cancelled. B goes out here, A is printed, and the message at the end says 1 of 3 modules
        // read; not read: B, C.
        readings.removeIf([](const client::ModuleReading &m) {
            return m.error.kind == client::ErrorKind::Cancelled;
        });
    }
    int exit = ExitDone;
    QJsonArray array;
    // CSV gets one header for the whole line. The table text starts empty, which the loop uses to
    // put a blank line between modules but not before the first.
    QString text = format == OutputFormat::Csv ? LineCsvHeader() + QLatin1Char('\n') : QString();
    for (const client::ModuleReading &r : readings) {
        // Each module is rated by itself and the worse code kept, so a good module after a bad one
        // does not bring the result back to ExitDone.
        exit = WorseExit(exit, ReadingExit(r));
        if (!r.error.ok())
            note(ModuleLabel(lineFile->modules.at(r.module)) + QStringLiteral(": ")
                 + r.error.message());
        if (format == OutputFormat::Json)
            array.append(ReadingJson(*lineFile, r));
        else if (format == OutputFormat::Csv)
            text += LineCsvRow(*lineFile, r) + QLatin1Char('\n');
        else
            text += (text.isEmpty() ? QString() : QStringLiteral("\n"))
                    + ReadingTable(*lineFile, r);
    }
    print(format == OutputFormat::Json ? Json(array) : text);
    // Takes the place of the worst module's code: a round cut short ends with the signal's.
    if (!notRead.isEmpty())
        return stopped(tr("%1 of %2 modules read; not read: %3.")
                               .arg(lineModules.size() - notRead.size())
                               .arg(lineModules.size())
                               .arg(notRead.join(QStringLiteral(", "))));
    return exit;
}

// The options, the folder and all file paths are checked before the port is opened, so one
// unusable path stops the whole backup with nothing sent. After that each chosen module gets a
// row, whether it was backed up, failed or was not reached.
int Session::backupLine()
{
    if (has(Opt::Output))
        return usage(tr("backup --line writes one file per module: give --output-dir DIR."));
    if (!has(Opt::OutputDir))
        return usage(tr("backup --line needs --output-dir DIR."));
    const QString dir = value(Opt::OutputDir);
    if (!QFileInfo(dir).isDir())
        return usage(tr("--output-dir: %1 is not a folder.").arg(dir));
    QStringList paths;
    if (const auto failed = FilesIn(*this, dir, paths))
        return *failed;
    for (const QString &path : paths) {
        if (!checkOutputPath(path))
            return ExitUsage;
    }
    if (const auto failed = openModule())
        return *failed;

    QList<client::ModuleBackup> results;
    // This local flag hides the session's own signalled. The handler below sets it and stops the
    // round itself, without stopRound.
    bool signalled = false;
    {
        QEventLoop loop;
        // Declared before interrupt, so that it outlives the handler that calls it. It stays empty
        // until BackupLine() returns, and calling an empty std::function throws, hence the test in
        // the handler.
        std::function<void()> stop;
        const SignalScope interrupt([&] {
            signalled = true;
            if (stop)
                stop();
        });
        stop = client::BackupLine(*client, *lineFile, lineModules, dir, {},
                                  [&](QList<client::ModuleBackup> all) {
                                      results = std::move(all);
                                      loop.quit();
                                  });
        if (results.isEmpty())
            loop.exec();
    }
    int exit = ExitDone;
    QList<QStringList> rows;
    for (const client::ModuleBackup &b : results) {
        const client::LineModule &m = lineFile->modules.at(b.module);
        exit = WorseExit(exit, ExitCodeFor(b.error));
        if (!b.error.ok())
            note(ModuleLabel(m) + QStringLiteral(": ") + b.error.message());
        // The hardware id is shown whenever the result has one, also for a failed backup; the last
        // cell is the file's path on success and the fault's status otherwise.
        rows << QStringList { m.name, QString::number(m.address),
                              b.hardwareId
                                      ? client::FormatValue(client::Item::HardwareId, *b.hardwareId)
                                      : QString(),
                              b.error.ok() ? b.path : b.error.status() };
    }
    // Stopped by a signal: the modules it did not reach are named as well.
    for (int index : lineModules) {
        if (std::none_of(results.begin(), results.end(),
                         [&](const client::ModuleBackup &b) { return b.module == index; })) {
            const client::LineModule &m = lineFile->modules.at(index);
            rows << QStringList { m.name, QString::number(m.address), QString(),
                                  QStringLiteral("not backed up") };
        }
    }
    // Only a Cancelled error gives a code of 128 or more, so a signal that cancelled no module
    // adds no note.
    if (signalled && exit >= ExitSignalBase)
        note(tr("tqm2410-cli: stopped by a signal"));
    if (format == OutputFormat::Json) {
        // The rows hold text for all three formats; JSON alone turns the station back into a
        // number.
        QJsonArray array;
        for (const QStringList &r : rows)
            array.append(QJsonObject { { QStringLiteral("module"), r[0] },
                                       { QStringLiteral("station"), r[1].toInt() },
                                       { QStringLiteral("hardwareId"), r[2] },
                                       { QStringLiteral("result"), r[3] } });
        print(Json(array));
    } else if (format == OutputFormat::Csv) {
        QString text = CsvRecord({ QStringLiteral("module"), QStringLiteral("station"),
                                   QStringLiteral("hardwareId"), QStringLiteral("result") })
                + QLatin1Char('\n');
        for (const QStringList &r : rows)
            text += CsvRecord(r) + QLatin1Char('\n');
        print(text);
    } else {
        print(TableText({ tr("MODULE"), tr("STATION"), tr("HARDWARE ID"), tr("FILE OR FAULT") },
                        rows));
    }
    return exit;
}

// Makes one document from the line's record and a fresh reading of the modules. The exit code is
// the worst verdict among them, unless a signal left some unread or the file could not be written.
int Session::reportLine()
{
    // The line's record, read before anything is sent.
    const auto record = client::ReadRecordFile(client::RecordPathFor(value(Opt::Line)));
    if (!record.ok())
        return usage(record.error.message());
    if (outputToFile() && !checkOutputPath(value(Opt::Output)))
        return ExitUsage;
    if (const auto failed = openModule())
        return *failed;
    // Filled in before the round, because ReadLineReport() takes it as input and the callback
    // replaces it whole.
    client::LineReportData data;
    data.line = *lineFile;
    data.record = record.value;
    data.time = QDateTime::currentDateTime();
    data.project = value(Opt::Project);
    data.location = value(Opt::Location);
    data.operatorName = value(Opt::Operator);
    data.toolVersion = QStringLiteral(TQM_VERSION);
    {
        QEventLoop loop;
        bool finished = false;
        stopRound = client::ReadLineReport(*client, data, lineModules,
                                           [&](client::LineReportData read) {
                                               data = std::move(read);
                                               finished = true;
                                               loop.quit();
                                           });
        if (!finished)
            loop.exec();
        stopRound = nullptr;
    }
    // A report of part of the line would pass for the line's: none is written.
    if (signalled) {
        // A signal that came once every module had been read leaves notRead empty, and the report
        // is still made.
        QStringList read, notRead;
        for (int index : lineModules) {
            const auto r = std::find_if(data.modules.begin(), data.modules.end(),
                                        [&](const client::LineReportModule &m) {
                                            return m.module == index;
                                        });
            (r == data.modules.end() || r->error.kind == client::ErrorKind::Cancelled ? notRead
                                                                                        : read)
                    << lineFile->modules.at(index).name;
        }
        if (!notRead.isEmpty())
            return stopped(tr("no report was written; read: %1; not read: %2.")
                                   .arg(read.isEmpty() ? tr("none")
                                                       : read.join(QStringLiteral(", ")),
                                        notRead.join(QStringLiteral(", "))));
    }
    int exit = ExitDone;
    for (const client::LineReportModule &r : data.modules) {
        if (!r.error.ok())
            note(ModuleLabel(lineFile->modules.at(r.module)) + QStringLiteral(": ")
                 + r.error.message());
        const client::ModuleVerdict v = client::LineVerdictOf(data, r);
        // The first match decides: the module's own fault, then differences (5), then a failed
        // sensor or a value outside (6). A module with both a difference and a failed sensor
        // therefore gives 5. A verdict with none of these that still did not pass counts as
        // ExitVerify and not as done.
        exit = WorseExit(exit, !r.error.ok()            ? ExitCodeFor(r.error)
                                       : !v.differences.isEmpty() ? ExitVerify
                                       : !v.failed.isEmpty() || !v.outside.isEmpty() ? ExitSensor
                                       : v.passed() ? ExitDone
                                                    : ExitVerify);
    }
    QString html, title;
    {
        // Document and title are both made while inLanguage lives and are kept beyond the block;
        // the messages after it are outside that scope.
        const ReportLanguage inLanguage(reportLanguage());
        html = client::LineReportHtml(data);
        title = client::LineReportTitle();
    }
    if (!outputToFile()) {
        print(html);
        return exit;
    }
    // Only a document written to a file needs the title. If the write fails, its code is returned
    // whatever the verdicts gave.
    const client::Error e = client::WriteReportDocument(html, title, value(Opt::Output));
    if (!e.ok())
        return fail(e);
    note(tr("The report of the line is in %1.").arg(value(Opt::Output)));
    return exit;
}

// Compares each module with its file from backupLine(). A difference counts as ExitVerify, a
// module that does not answer counts with the code of its own error, and in both cases the next
// module is still read.
int Session::diffLine()
{
    const QString dir = args.value(0);
    if (!QFileInfo(dir).isDir())
        return usage(tr("diff --line needs the folder of backup --line, not \"%1\".").arg(dir));
    QStringList paths;
    if (const auto failed = FilesIn(*this, dir, paths))
        return *failed;
    // Every file is read whole before anything is sent.
    QList<client::Backup> files;
    // files[i] belongs to lineModules[i]. Returning on the first bad file keeps the two in step;
    // skipping it would move every later file to the wrong module.
    for (const QString &path : paths) {
        const client::Result<client::Backup> read = client::ReadBackupFile(path);
        if (!read.ok())
            return usage(read.error.message());
        files << read.value;
    }
    if (const auto failed = openModule())
        return *failed;

    int exit = ExitDone;
    QList<QStringList> rows;
    QJsonArray array;
    QStringList notCompared; // after a signal
    for (qsizetype i = 0; i < lineModules.size(); ++i) {
        const client::LineModule &m = lineFile->modules.at(lineModules[i]);
        // As in get(), the list is also the stop flag: after the first cancelled module the others
        // are only named.
        if (!notCompared.isEmpty()) {
            notCompared << m.name;
            continue;
        }
        // One client serves all stations, so the address has to be set before each request;
        // otherwise the previous module would be read again and compared with this one's file.
        client->setAddress(m.address);
        const auto current
                = await<client::ModuleConfig>([&](auto done) { client->readConfig(done); });
        if (signalled && current.error.kind == client::ErrorKind::Cancelled) {
            notCompared << m.name;
            continue;
        }
        QJsonObject o { { QStringLiteral("module"), m.name },
                        { QStringLiteral("station"), m.address } };
        // Another module than the line file names is not compared with its backup.
        const client::Error error = current.ok()
                ? client::CheckHardwareId(m, current.value.hardwareId)
                : current.error;
        if (!error.ok()) {
            exit = WorseExit(exit, ExitCodeFor(error));
            note(ModuleLabel(m) + QStringLiteral(": ") + error.message());
            rows << QStringList { m.name, QString::number(m.address), error.status() };
            o.insert(QStringLiteral("status"), error.status());
            array.append(o);
            continue;
        }
        // CheckHardwareId() held the module against the line file; this holds it against the
        // backup. A mismatch here is told in a note and the comparison still goes on.
        if (current.value.hardwareId != files[i].config.hardwareId)
            note(tr("%1: the file is a backup of module %2; this is module %3.")
                         .arg(ModuleLabel(m),
                              client::FormatValue(client::Item::HardwareId,
                                                  files[i].config.hardwareId),
                              client::FormatValue(client::Item::HardwareId,
                                                  current.value.hardwareId)));
        // The module is the first argument and the file the second, so d.from is what the module
        // holds and d.to what the file holds: "address: 5 -> 7" would mean a module at 5 and a
        // backup with 7.
        const QList<client::Difference> diffs = client::Compare(current.value, files[i].config);
        if (!diffs.isEmpty())
            exit = WorseExit(exit, ExitVerify);
        QStringList fields;
        QJsonArray differences;
        for (const client::Difference &d : diffs) {
            // A field that is no known item has no format of its own and is shown as a plain
            // number.
            const auto item = client::ItemByName(d.field);
            const QString from
                    = item ? client::FormatValue(*item, d.from) : QString::number(d.from);
            const QString to = item ? client::FormatValue(*item, d.to) : QString::number(d.to);
            // Channel 0 marks a value of the module and gets no CH. All texts go into one arg()
            // call, because chained calls would also replace a %1 standing inside a text already
            // put in.
            fields << (d.channel ? QStringLiteral("%1 CH%2: %3 -> %4")
                                           .arg(d.field, QString::number(d.channel), from, to)
                                 : QStringLiteral("%1: %2 -> %3").arg(d.field, from, to));
            QJsonObject dj { { QStringLiteral("field"), d.field },
                             { QStringLiteral("module"), from },
                             { QStringLiteral("file"), to } };
            if (d.channel)
                dj.insert(QStringLiteral("channel"), d.channel);
            differences.append(dj);
        }
        rows << QStringList { m.name, QString::number(m.address),
                              diffs.isEmpty() ? tr("same") : fields.join(QStringLiteral("; ")) };
        // JSON gets fixed words that a script can test, unlike the translated cell in the row.
        o.insert(QStringLiteral("status"),
                 diffs.isEmpty() ? QStringLiteral("same") : QStringLiteral("differs"));
        o.insert(QStringLiteral("differences"), differences);
        array.append(o);
    }
    if (format == OutputFormat::Json) {
        print(Json(array));
    } else if (format == OutputFormat::Csv) {
        QString text = CsvRecord({ QStringLiteral("module"), QStringLiteral("station"),
                                   QStringLiteral("differences") })
                + QLatin1Char('\n');
        for (const QStringList &r : rows)
            text += CsvRecord(r) + QLatin1Char('\n');
        print(text);
    } else {
        print(TableText({ tr("MODULE"), tr("STATION"), tr("MODULE -> FILE") }, rows));
    }
    if (!notCompared.isEmpty())
        return stopped(tr("%1 of %2 modules compared; not compared: %3.")
                               .arg(lineModules.size() - notCompared.size())
                               .arg(lineModules.size())
                               .arg(notCompared.join(QStringLiteral(", "))));
    return exit;
}

} // namespace cli
