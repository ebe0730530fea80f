// The commands of a module's whole configuration: a backup file, a restore from
// it, the differences between the two, and the commissioning report.
#include "cli/Session.h"

#include "cli/ReportLanguage.h"
#include "client/module/ModuleConfig.h"
#include "client/records/Report.h"
#include "platform/CleanExit.h"
#include "serial/PortMap.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace cli {

namespace {

// A raw value of a configuration field as a technician reads it.
QString FieldValue(const QString &field, quint16 raw)
{
    // A name that ItemByName does not know still gives a value: the raw number in decimal. A row
    // of differences is therefore never left without its text.
    const auto item = client::ItemByName(field);
    return item ? client::FormatValue(*item, raw) : QString::number(raw);
}

} // namespace

// Opens the port and reads what a backup keeps: the configuration and a reading
// of every channel; an exit code when it cannot (ifStopped: what a signal left
// undone).
static std::optional<int> TakeBackup(Session &s, client::Backup &b, const QString &ifStopped)
{
    // openModule gives an empty optional when the module is open; a value in it is the exit code,
    // which goes to the caller unchanged.
    if (const auto failed = s.openModule())
        return *failed;
    // The client reports through a callback. await supplies that callback and gives its result
    // back here, so the second read starts only after the first has ended well.
    const auto config
            = s.await<client::ModuleConfig>([&](auto done) { s.client->readConfig(done); });
    if (!config.ok())
        return s.failOrStopped(config.error, ifStopped);
    const auto readings
            = s.await<client::Temperatures>([&](auto done) { s.client->readTemperatures(done); });
    if (!readings.ok())
        return s.failOrStopped(readings.error, ifStopped);
    // The backup is filled only after both reads succeeded, so a caller that gets an exit code
    // finds its b as it was. The time is therefore that of the end of the reading, in local time.
    b.config = config.value;
    b.readings = readings.value;
    b.time = QDateTime::currentDateTime();
    b.toolVersion = QStringLiteral(TQM_VERSION);
    return std::nullopt;
}

// With a line file the work goes to backupLine at once. Otherwise the order is: check the output
// path, read the module, check that the values can be restored, and only then write, so a failure
// at an earlier step leaves no file.
int Session::backup()
{
    if (lineFile)
        return backupLine();
    const QString path = value(Opt::Output);
    // Checked before the port is opened, so that a path that cannot be used is refused without
    // reading the module first.
    if (outputToFile() && !checkOutputPath(path))
        return ExitUsage;
    client::Backup b;
    if (const auto failed = TakeBackup(*this, b, tr("the module was not read whole; no backup "
                                                    "was written.")))
        return *failed;
    // A file that restore would refuse is no backup: say which values, write nothing.
    if (const QStringList bad = client::Unrestorable(b.config); !bad.isEmpty()) {
        // The exit code is kept because the hint below must follow the error's own line, and note
        // returns nothing.
        const int exit = fail(client::Error(client::ErrorKind::Unrestorable,
                                            bad.join(QStringLiteral("; "))));
        note(tr("Set them to valid values first."));
        return exit;
    }

    // Without an output file the JSON is the whole of standard output. The closing note is left to
    // the file case, where it tells which module was saved and where.
    if (!outputToFile()) {
        print(Json(client::ToJson(b)));
        return ExitDone;
    }
    const client::Error e = AfterSending(client::WriteBackupFile(b, path));
    if (!e.ok())
        return fail(e);
    note(tr("The configuration of module %1 is in %2.")
                 .arg(client::FormatValue(client::Item::HardwareId, b.config.hardwareId), path));
    return ExitDone;
}

// The differences as rows: field, channel, register, then the two values.
static QList<QStringList> DifferenceRows(const QList<client::Difference> &diffs)
{
    // The column order is a contract with the callers: their headings follow it, the CSV code
    // rewrites column 1 (the channel), and restore appends its result as a sixth column.
    QList<QStringList> rows;
    for (const client::Difference &d : diffs) {
        rows << QStringList { d.field, ChannelText(d.channel), RegisterText(d.register_),
                              FieldValue(d.field, d.from), FieldValue(d.field, d.to) };
    }
    return rows;
}

// The two keys name the sides of a difference: restore passes "was" and "now", diff passes
// "module" and "file". The array keeps the order of diffs, and restore relies on that when it
// looks up an entry by index.
static QJsonArray DifferenceJson(const QList<client::Difference> &diffs, const char *fromKey,
                                 const char *toKey)
{
    QJsonArray array;
    for (const client::Difference &d : diffs) {
        // Both values are the formatted text that the table shows, not raw register numbers.
        QJsonObject o { { QStringLiteral("field"), d.field },
                        { QStringLiteral("register"), RegisterText(d.register_) },
                        { QLatin1String(fromKey), FieldValue(d.field, d.from) },
                        { QLatin1String(toKey), FieldValue(d.field, d.to) },
                        { QStringLiteral("restartNeeded"), d.needsRestart } };
        // A field that belongs to no channel has no "channel" key at all, so a reader of the JSON
        // must test for the key instead of expecting a zero.
        if (d.channel > 0)
            o.insert(QStringLiteral("channel"), d.channel);
        array.append(o);
    }
    return array;
}

// The header is written even when there are no differences, so an empty result is one header line
// and not empty output.
static QString DifferenceCsv(const QList<client::Difference> &diffs, const char *fromKey,
                             const char *toKey)
{
    QString text = CsvRecord({ QStringLiteral("field"), QStringLiteral("channel"),
                               QStringLiteral("register"), QLatin1String(fromKey),
                               QLatin1String(toKey) })
            + QLatin1Char('\n');
    for (const QStringList &row : DifferenceRows(diffs)) {
        QStringList r = row;
        // The row is copied first because the loop holds it const. A text of two characters or
        // fewer becomes empty here, which leaves the column blank.
        r[1] = r[1].mid(2); // "CH3" -> "3"
        text += CsvRecord(r) + QLatin1Char('\n');
    }
    return text;
}

// The backup FILE, checked whole before the port is opened, and the module's
// configuration; an exit code when either cannot be had.
static std::optional<int> FileAndModule(Session &s, client::Backup &file,
                                        client::ModuleConfig &module, const QString &ifStopped)
{
    // args[0] needs a command whose minArgs is at least 1; run() checks the count before it calls
    // the command. A file that cannot be read ends here as a usage error, with the port still
    // closed.
    const client::Result<client::Backup> read = client::ReadBackupFile(s.args[0]);
    if (!read.ok())
        return s.usage(read.error.message());
    if (const auto failed = s.openModule())
        return *failed;
    const auto current
            = s.await<client::ModuleConfig>([&](auto done) { s.client->readConfig(done); });
    if (!current.ok())
        return s.failOrStopped(current.error, ifStopped);
    // The two out parameters are set only once both sides were read, so they are not to be used
    // after an exit code came back.
    file = read.value;
    module = current.value;
    // A different hardware id is only noted here and is no failure: diff compares the two anyway,
    // and restore decides for itself whether to go on.
    if (module.hardwareId != file.config.hardwareId) {
        s.note(Session::tr("The file is a backup of module %1; this is module %2.")
                       .arg(client::FormatValue(client::Item::HardwareId, file.config.hardwareId),
                            client::FormatValue(client::Item::HardwareId, module.hardwareId)));
    }
    return std::nullopt;
}

// What became of one difference of a restore: written (and read back), the one
// that failed (its error's status word), or never sent.
static QString Outcome(qsizetype i, const QList<client::Difference> &written,
                       const client::Error &error)
{
    // This counts on written being the first part of the differences, in the same order. With 5
    // differences, 2 written and a timeout, indexes 0 and 1 are "written", index 2 shows the
    // error's status, and 3 and 4 are "not sent".
    if (i < written.size())
        return QStringLiteral("written");
    // Cancelled and bad input stop before the next write is sent.
    if (i == written.size() && !error.ok() && error.kind != client::ErrorKind::Cancelled
        && error.kind != client::ErrorKind::BadInput)
        return error.status();
    return QStringLiteral("not sent");
}

// Reads file and module, compares them, and writes only the differences. A dry run and an empty
// comparison share one early exit; a real write goes on to report each difference with its
// outcome, and its exit code tells whether all of them were written.
int Session::restore()
{
    client::Backup file;
    client::ModuleConfig current;
    if (const auto failed = FileAndModule(
                *this, file, current,
                tr("the module's configuration was not read whole; nothing was written.")))
        return *failed;
    const client::ModuleConfig &wanted = file.config;
    const bool dryRun = has(Opt::DryRun);
    // A dry run passes with another module's file, since it writes nothing and can so show what
    // --force would write.
    if (wanted.hardwareId != current.hardwareId && !dryRun && !has(Opt::Force)) {
        note(QStringLiteral("tqm2410-cli: ")
             + tr("Nothing was written: the file belongs to another module. --force writes it "
                  "to this one."));
        return ExitUsage;
    }
    // The module's values come first, so "from" is what the module holds now and "to" is what the
    // file wants; the WAS and NOW columns depend on this order.
    const QList<client::Difference> diffs = client::Compare(current, wanted);
    // Without --dry-run this branch is reached only when nothing differs: the JSON then has an
    // empty "written" list and "complete" true. With --dry-run the list is under "wouldWrite", so
    // a script cannot take a plan for a result.
    if (dryRun || diffs.isEmpty()) {
        // For an empty list any_of is false, so no restart is asked for when nothing differs.
        const bool restartNeeded = std::any_of(diffs.begin(), diffs.end(),
                                               [](const auto &d) { return d.needsRestart; });
        if (format == OutputFormat::Json)
            print(Json(QJsonObject {
                    { QStringLiteral("dryRun"), dryRun },
                    { dryRun ? QStringLiteral("wouldWrite") : QStringLiteral("written"),
                      DifferenceJson(diffs, "was", "now") },
                    { QStringLiteral("complete"), true },
                    { QStringLiteral("restartNeeded"), restartNeeded } }));
        else if (format == OutputFormat::Csv)
            print(DifferenceCsv(diffs, "was", "now"));
        else if (diffs.isEmpty())
            print(tr("Nothing to write: the module holds the file's configuration."));
        else
            print(tr("Would write:") + QLatin1Char('\n')
                  + TableText({ tr("FIELD"), tr("CHANNEL"), tr("REGISTER"), tr("WAS"), tr("NOW") },
                              DifferenceRows(diffs)));
        // This goes out through note, apart from the printed result, so the JSON or CSV on
        // standard output stays whole.
        if (restartNeeded)
            note(tr("A restart is needed for the address and serial settings to take effect: "
                    "tqm2410-cli restart --yes --reconnect"));
        return ExitDone;
    }

    // A signal lets the write on the line end, then stops before the next, so
    // that what was written is known exactly and printed.
    bool stopped = false;
    // Declared after the flag it refers to, so it is destroyed first and its callback is replaced
    // while the flag still exists. A second signal does not wait for the write: SignalScope then
    // ends the process at once.
    const SignalScope interrupt([&] { stopped = true; });
    // The last argument is the question whether to go on; it answers no once a signal has set the
    // flag.
    const auto r = await<QList<client::Difference>>([&](auto done) {
        client->writeConfig(current, wanted, done, [&] { return !stopped; });
    });
    // The value is used after a failure too: it then holds the differences written before the
    // stop, and the whole report below is built on it.
    const QList<client::Difference> &written = r.value;
    const bool complete = r.ok();
    // Counted over what was written, not over all differences: a serial setting that was never
    // reached does not call for a restart.
    const bool restartNeeded = std::any_of(written.begin(), written.end(),
                                           [](const auto &d) { return d.needsRestart; });

    QStringList outcomes;
    QJsonArray notWritten;
    // Same order and length as diffs, so one index serves both. toObject below gives a copy, and
    // the added "result" key does not change this array.
    const QJsonArray all = DifferenceJson(diffs, "was", "now");
    for (qsizetype i = 0; i < diffs.size(); ++i) {
        outcomes << Outcome(i, written, r.error);
        // From the first unwritten index on, each entry goes to "notWritten" with its outcome. In
        // the JSON the written ones need no result, as the list they are in says it.
        if (i >= written.size()) {
            QJsonObject o = all[i].toObject();
            o.insert(QStringLiteral("result"), outcomes.last());
            notWritten.append(o);
        }
    }
    if (format == OutputFormat::Json) {
        print(Json(
                QJsonObject { { QStringLiteral("dryRun"), false },
                              { QStringLiteral("written"), DifferenceJson(written, "was", "now") },
                              { QStringLiteral("notWritten"), notWritten },
                              { QStringLiteral("complete"), complete },
                              { QStringLiteral("restartNeeded"), restartNeeded } }));
    } else if (format == OutputFormat::Csv) {
        // Built here and not by DifferenceCsv because each record has a sixth column, the result.
        QString text = CsvRecord({ QStringLiteral("field"), QStringLiteral("channel"),
                                   QStringLiteral("register"), QStringLiteral("was"),
                                   QStringLiteral("now"), QStringLiteral("result") })
                + QLatin1Char('\n');
        const QList<QStringList> rows = DifferenceRows(diffs);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QStringList row = rows[i];
            row[1] = row[1].mid(2); // "CH3" -> "3"
            text += CsvRecord(row << outcomes[i]) + QLatin1Char('\n');
        }
        print(text);
    } else {
        QList<QStringList> rows = DifferenceRows(diffs);
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i] << outcomes[i];
        // With 7 differences and 2 written, the heading reads "2 of 7 written and read back, 5 not
        // written".
        const QString head = complete
                ? tr("Written and read back, in this order:")
                : tr("Restore stopped: %1 of %2 written and read back, %3 not written:")
                          .arg(written.size())
                          .arg(diffs.size())
                          .arg(diffs.size() - written.size());
        print(head + QLatin1Char('\n')
              + TableText({ tr("FIELD"), tr("CHANNEL"), tr("REGISTER"), tr("WAS"), tr("NOW"),
                            tr("RESULT") },
                          rows));
    }
    // An incomplete restore can need a restart as well, so this is asked before completeness. That
    // no restart is needed is said only when all was written.
    if (restartNeeded)
        note(tr("A restart is needed for the address and serial settings to take effect: "
                "tqm2410-cli restart --yes --reconnect"));
    else if (complete)
        note(tr("No restart is needed."));
    if (complete)
        return ExitDone;
    // The same command can simply be run again: it reads the module anew, and values already
    // written no longer differ, so only the rest is left to write.
    note(tr("%1 of %2 values written; the same restore again writes the rest.")
                 .arg(written.size())
                 .arg(diffs.size()));
    // Both conditions count. If a signal came but the write failed for a reason of its own, that
    // error is reported and sets the exit code. If the signal came during the last write and all
    // went well, the command has already returned as done.
    if (stopped && r.error.kind == client::ErrorKind::Cancelled) {
        note(tr("tqm2410-cli: stopped by a signal"));
        return ExitStopped();
    }
    return fail(r.error);
}

// Compares in the same direction as restore, so a difference shows the module's value first and
// the file's second. Nothing is written to the module.
int Session::diff()
{
    if (lineFile)
        return diffLine();
    client::Backup file;
    client::ModuleConfig current;
    if (const auto failed = FileAndModule(
                *this, file, current,
                tr("the module's configuration was not read whole; nothing was compared.")))
        return *failed;
    const QList<client::Difference> diffs = client::Compare(current, file.config);
    if (format == OutputFormat::Json) {
        print(Json(QJsonObject {
                { QStringLiteral("same"), diffs.isEmpty() },
                { QStringLiteral("differences"), DifferenceJson(diffs, "module", "file") } }));
    } else if (format == OutputFormat::Csv) {
        print(DifferenceCsv(diffs, "module", "file"));
    } else if (diffs.isEmpty()) {
        print(tr("The module holds the file's configuration."));
    } else {
        print(TableText({ tr("FIELD"), tr("CHANNEL"), tr("REGISTER"), tr("MODULE"), tr("FILE") },
                        DifferenceRows(diffs)));
    }
    // Differences have an exit code of their own, so a script can tell "not the same" from "the
    // same" without reading the output.
    return diffs.isEmpty() ? ExitDone : ExitVerify;
}

// An empty result means that the code is neither of the two supported. The option is trimmed and
// lowered first, so " EN " counts as "en"; the stored code is compared as it is.
QString Session::reportLanguage() const
{
    const QString code
            = has(Opt::Language) ? value(Opt::Language).trimmed().toLower() : StoredLanguageCode();
    return code == QLatin1String("zh") || code == QLatin1String("en") ? code : QString();
}

int Session::report()
{
    // Language and output path are checked before the line file is looked at, so both kinds of
    // report are refused for the same reasons and before a module is read.
    if (reportLanguage().isEmpty())
        return usage(tr("--language is zh or en, not \"%1\".").arg(value(Opt::Language)));
    const QString path = value(Opt::Output);
    if (outputToFile()) {
        // Only what follows the last dot counts, in either case: "hall.2.PDF" gives "pdf" and is
        // accepted.
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix != QLatin1String("pdf") && suffix != QLatin1String("html")
            && suffix != QLatin1String("htm"))
            return usage(
                    tr("--output needs a file ending in .pdf or .html, not \"%1\".").arg(path));
        if (!checkOutputPath(path))
            return ExitUsage;
    }
    if (lineFile)
        return reportLine();
    client::Backup b;
    if (const auto failed = TakeBackup(*this, b, tr("the module was not read whole; no report "
                                                    "was written.")))
        return *failed;

    client::ReportData data;
    data.line = line;
    data.config = b.config;
    data.readings = b.readings;
    data.time = b.time;
    data.operatorName = value(Opt::Operator);
    data.project = value(Opt::Project);
    data.location = value(Opt::Location);
    data.toolVersion = QStringLiteral(TQM_VERSION);
    // Declared outside the block below, because the texts must outlive the language switch that
    // they are made under.
    QString html, title;
    {
        // Only the report in its language; the command's own messages as ever.
        const ReportLanguage inLanguage(reportLanguage());
        // Body and title must both be made inside this block, or a document could carry its title
        // in another language than its text.
        html = client::ReportHtml(data);
        title = client::ReportTitle();
    }
    // Standard output gets the HTML. The title is handed over separately only when a document file
    // is written.
    if (!outputToFile()) {
        print(html);
        return ExitDone;
    }
    const client::Error e = AfterSending(client::WriteReportDocument(html, title, path));
    if (!e.ok())
        return fail(e);
    note(tr("The report is in %1.").arg(path));
    return ExitDone;
}

} // namespace cli
