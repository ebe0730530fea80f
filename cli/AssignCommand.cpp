// assign: a new module, alone on the line at its factory settings, is given the
// station address, serial settings and channel values the line file plans for
// one of its modules, and its hardware id goes into the file.
#include "cli/Session.h"

#include "client/base/SafeFile.h"
#include "client/line/Assign.h"
#include "client/line/Record.h"

#include <QEventLoop>

#include <algorithm>

namespace cli {

// FIELD, CHANNEL, WAS, NOW of one value of the plan.
static QStringList WrittenRow(const client::Difference &d)
{
    // A field that names no known item is shown with its plain numbers instead of being left out.
    // Channel 0 marks a value that belongs to no channel and gives an empty cell.
    const auto item = client::ItemByName(d.field);
    return { d.field, d.channel ? QStringLiteral("CH%1").arg(d.channel) : QString(),
             item ? client::FormatValue(*item, d.from) : QString::number(d.from),
             item ? client::FormatValue(*item, d.to) : QString::number(d.to) };
}

// A signal stopped the assign once the module was asked: each planned value with
// what became of it, whether the module restarted and was found again, and that
// the line file was left as it was.
int Session::stoppedAssign(const client::Assigned &a, const client::LineModule &planned,
                           const client::LineSettings &at)
{
    QList<QStringList> rows;
    // Relies on the values being written in the order of the plan, so that the written ones are
    // its first entries: with 5 planned and 2 written, rows 0 and 1 say written and rows 2 to 4
    // not sent.
    for (qsizetype i = 0; i < a.planned.size(); ++i)
        rows << (WrittenRow(a.planned[i]) << (i < a.written.size() ? QStringLiteral("written")
                                                                   : QStringLiteral("not sent")));
    if (!rows.isEmpty())
        print(tr("Assign stopped: %1 of %2 values written and read back, %3 not written:")
                      .arg(a.written.size())
                      .arg(a.planned.size())
                      .arg(a.planned.size() - a.written.size())
              + QLatin1Char('\n')
              + TableText({ tr("FIELD"), tr("CHANNEL"), tr("WAS"), tr("NOW"), tr("RESULT") },
                          rows));
    else
        print(tr("Assign stopped: nothing was written."));
    // Looks at the whole plan, not only at what was written, and is used only when the module was
    // neither found again nor restarted.
    const bool restartNeeded
            = std::any_of(a.planned.begin(), a.planned.end(),
                          [](const client::Difference &d) { return d.needsRestart; });
    // The furthest stage reached is tested first. The first two messages name the planned settings
    // in at; the last names line, the settings the module was opened with.
    if (a.found)
        note(tr("The module restarted and answers at station %1, %2 bit/s %3; it was not read "
                "back.")
                     .arg(QString::number(at.address), QString::number(at.baud),
                          client::FormatText(at)));
    else if (a.restarted)
        note(tr("The module was restarted; it was not yet found at station %1, %2 bit/s %3.")
                     .arg(QString::number(at.address), QString::number(at.baud),
                          client::FormatText(at)));
    else if (restartNeeded)
        note(tr("The module was not restarted: it answers at station %1, %2 bit/s %3 until it "
                "restarts.")
                     .arg(QString::number(line.address), QString::number(line.baud),
                          client::FormatText(line)));
    note(tr("%1 is unchanged: no hardware id was saved for %2.")
                 .arg(value(Opt::Line), planned.name));
    // After a restart the module is expected at its planned settings, while a plain assign looks
    // for station 1 at 9600 bit/s, no parity, 1 stop bit. The next run therefore has to be told
    // where to look.
    if (a.restarted)
        note(tr("The same assign with --from-address %1 --from-baud %2 --from-parity %3 "
                "--from-stop-bits %4 ends the work.")
                     .arg(QString::number(at.address), QString::number(at.baud),
                          client::ParityName(at.parity), QString::number(at.stopBits)));
    else
        note(tr("The same assign again ends the work."));
    note(tr("tqm2410-cli: stopped by a signal"));
    return ExitStopped();
}

// The order protects the module and the file: options and the file's path are checked before the
// port opens, the module is identified before it is written to, and the file is saved only after
// the assign has succeeded.
int Session::assign()
{
    if (!lineFile)
        return usage(tr("assign needs --line FILE and --module NAME."));
    if (!has(Opt::Module) || lineModules.size() != 1)
        return usage(tr("assign needs --module NAME: the one module of the line to assign."));
    const QString linePath = value(Opt::Line);
    // The hardware id goes into the file at the end: it must take it.
    if (!checkOutputPath(linePath))
        return ExitUsage;
    const int index = lineModules.first();
    // A copy, so the plan keeps its old hardware id when the entry in lineFile gets the new one
    // below.
    const client::LineModule planned = lineFile->modules.at(index);

    // Where the new module is now.
    line.address = 1;
    line.baud = 9600;
    line.parity = client::Parity::None;
    line.stopBits = 1;
    if (has(Opt::FromAddress)) {
        const auto a = intOption(Opt::FromAddress, 1, 247, tr("a station address"));
        if (!a)
            return ExitUsage;
        line.address = *a;
    }
    if (has(Opt::FromBaud)) {
        bool ok = false;
        const int baud = value(Opt::FromBaud).trimmed().toInt(&ok);
        // A number the module has no rate for is refused like text that is no number.
        if (!ok || !client::ModuleBaudRates().contains(baud))
            return usage(tr("--from-baud needs one of the module's rates, not \"%1\".")
                                 .arg(value(Opt::FromBaud)));
        line.baud = baud;
    }
    if (has(Opt::FromParity)) {
        const auto parity = client::ParseParity(value(Opt::FromParity).trimmed());
        if (!parity)
            return usage(tr("--from-parity needs none, odd or even, not \"%1\".")
                                 .arg(value(Opt::FromParity)));
        line.parity = *parity;
    }
    if (has(Opt::FromStopBits)) {
        const QString s = value(Opt::FromStopBits).trimmed();
        // The text itself is compared, so "01" is refused and the conversion below cannot fail.
        if (s != QLatin1String("1") && s != QLatin1String("2"))
            return usage(tr("--from-stop-bits needs 1 or 2, not \"%1\".").arg(s));
        line.stopBits = s.toInt();
    }
    // openModule() gives an exit code only when it fails; an empty result means the port is open.
    if (const auto failed = openModule())
        return *failed;

    // Which module this is, before anything is written.
    const auto id = await<quint16>(
            [&](auto done) { client->read(client::Item::HardwareId, 0, done); });
    if (!id.ok())
        return failOrStopped(id.error, tr("nothing was written."));
    const QString idText = client::FormatValue(client::Item::HardwareId, id.value);
    for (int i = 0; i < lineFile->modules.size(); ++i) {
        const client::LineModule &m = lineFile->modules.at(i);
        // The module's own entry is skipped, so repeating an assign is not refused for the id it
        // saved earlier. An entry without an id never equals the one read.
        if (i != index && m.hardwareId == id.value && !has(Opt::Force))
            return fail(client::Error(client::ErrorKind::OtherModule,
                                      tr("module %1 is already %2 of the line; --force assigns "
                                         "it anyway")
                                              .arg(idText, m.name)));
    }
    // An entry with no id yet takes any module. One that has an id accepts only that module unless
    // --force is given, so a planned place is not handed to another by mistake.
    if (planned.hardwareId && *planned.hardwareId != id.value && !has(Opt::Force))
        return fail(client::Error(
                client::ErrorKind::OtherModule,
                tr("the line file names module %1 as %2; this is module %3; --force puts it in "
                   "its place")
                        .arg(planned.name,
                             client::FormatValue(client::Item::HardwareId, *planned.hardwareId),
                             idText)));

    // Stays empty until the callback has run, which is how the code below knows whether it still
    // has to wait.
    std::optional<client::Result<client::Assigned>> result;
    QEventLoop loop;
    std::function<void()> stop;
    bool signalled = false;
    const SignalScope interrupt([&] {
        signalled = true;
        // stop is empty until AssignModule returns, and calling an empty std::function throws.
        if (stop)
            stop();
    });
    stop = client::AssignModule(*client, *lineFile, planned, [&](client::Result<client::Assigned> r) {
        result = std::move(r);
        loop.quit();
    });
    // The callback may already have run inside AssignModule. Its quit() would then have come
    // before exec() and had no effect, and the loop would wait for ever.
    if (!result)
        loop.exec();
    // From here a signal has nothing left to cancel.
    stop = nullptr;
    const client::LineSettings at = lineFile->settingsFor(planned);
    // Both are asked: a signal that comes too late to cancel leaves a finished result, and the
    // file must then still be saved. A cancelled result also carries in its value how far the work
    // got.
    if (signalled && result->error.kind == client::ErrorKind::Cancelled)
        return stoppedAssign(result->value, planned, at);
    if (!result->ok())
        return fail(result->error);

    const client::Assigned &a = result->value;
    QList<QStringList> rows;
    // Only what was really written is listed. With nothing written there is no table, and the
    // message below stands alone.
    for (const client::Difference &d : a.written)
        rows << WrittenRow(d);
    if (!rows.isEmpty())
        print(TableText({ tr("FIELD"), tr("CHANNEL"), tr("WAS"), tr("NOW") }, rows));
    print(tr("Module %1 is %2: it answers at station %3, %4 bit/s %5 with the planned values.")
                  .arg(idText, planned.name, QString::number(at.address), QString::number(at.baud),
                       client::FormatText(at)));

    lineFile->modules[index].hardwareId = a.config.hardwareId;
    // The link is put back in this copy only, so the session goes on with the one it was given. If
    // the file cannot be read again, the session's link is saved.
    client::Line saved = *lineFile;
    // The file keeps its own link, not options given for this run.
    if (const auto original = client::ReadLineFile(linePath); original.ok())
        saved.link = original.value.link;
    // A failure here leaves the module assigned but its id missing from the file, and nothing is
    // added to the record.
    const client::Error e = client::WriteWholeFile(linePath, client::LineFileBytes(saved));
    if (!e.ok())
        return fail(e);
    note(tr("Its hardware id is in %1.").arg(linePath));

    // The line's record keeps what was done to the module.
    const QList<client::RecordEvent> events
            = client::AssignedEvents(planned, a, QDateTime::currentDateTime());
    const client::Error logged
            = client::AppendEvents(client::RecordPathFor(linePath), lineFile->name, events);
    // The module and the line file are already changed at this point, so the error goes through
    // AfterSending rather than being reported as it is.
    if (!logged.ok())
        return fail(AfterSending(logged));
    return ExitDone;
}

} // namespace cli
