// The commands that ask the module once: each checks its arguments first, then
// opens the port, and prints what it found in the chosen format.
#include "cli/Session.h"
#include "client/base/Texts.h"

#include "client/link/PortList.h"
#include "client/module/ModuleConfig.h"
#include "client/records/Report.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace cli {

namespace {

QString YesNo(bool b)
{
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

// A list of names for messages: "address, baud, ...".
QString ItemNames(bool writableOnly)
{
    QStringList names;
    for (const client::ItemInfo &i : client::Items()) {
        if (!writableOnly || i.writable)
            names << QString::fromLatin1(i.name);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

// Needs no module, so openModule() is not called. Finding no port is a result and not a fault:
// JSON prints an empty array, CSV its header alone and the table a sentence, each with ExitDone.
int Session::ports()
{
    const QList<client::PortEntry> list = client::ListPorts();
    if (format == OutputFormat::Json) {
        QJsonArray array;
        for (const client::PortEntry &p : list) {
            array.append(QJsonObject { { QStringLiteral("port"), p.name },
                                       { QStringLiteral("device"), p.device },
                                       { QStringLiteral("byId"), p.byId },
                                       { QStringLiteral("description"), p.description },
                                       { QStringLiteral("accessible"), p.accessible },
                                       { QStringLiteral("advice"), p.advice } });
        }
        print(Json(array));
        return ExitDone;
    }
    if (format == OutputFormat::Csv) {
        QString text = CsvRecord({ QStringLiteral("port"), QStringLiteral("device"),
                                   QStringLiteral("byId"), QStringLiteral("description"),
                                   QStringLiteral("accessible") })
                + QLatin1Char('\n');
        for (const client::PortEntry &p : list) {
            text += CsvRecord({ p.name, p.device, p.byId, p.description, YesNo(p.accessible) })
                    + QLatin1Char('\n');
        }
        print(text);
        return ExitDone;
    }
    if (list.isEmpty()) {
        print(tr("No serial port found."));
        return ExitDone;
    }
    QList<QStringList> rows;
    QStringList advice;
    for (const client::PortEntry &p : list) {
        rows << QStringList { p.name, p.device, p.byId, p.description, YesNo(p.accessible) };
        if (!p.accessible && !p.advice.isEmpty())
            advice << p.name + QStringLiteral(": ") + p.advice;
    }
    QString text = TableText(
            { tr("PORT"), tr("DEVICE"), tr("BY-ID"), tr("DESCRIPTION"), tr("MAY OPEN") }, rows);
    if (!advice.isEmpty())
        text += QLatin1Char('\n') + advice.join(QLatin1Char('\n')) + QLatin1Char('\n');
    print(text);
    return ExitDone;
}

// Reads one channel or all of them. A failed request ends the command with nothing printed. A
// failed sensor is still a result: the other channels are printed and the exit code becomes
// ExitSensor.
int Session::read()
{
    if (lineFile)
        return readLine();
    int channel = 0;
    if (has(Opt::Channel)) {
        const auto c = channelOption(false);
        if (!c)
            return ExitUsage;
        channel = *c;
    }
    // openModule() gives an exit code only when it fails, so an empty optional means go on.
    // Whatever can be refused from the arguments alone has to stand above this line.
    if (const auto failed = openModule())
        return *failed;

    // Two kinds of failure are kept apart: a failed request shows in r.ok() and returns at once,
    // while an empty optional here means that the module answered but this channel's sensor gave
    // no temperature.
    QList<std::pair<int, std::optional<qint16>>> channels;
    if (channel > 0) {
        const auto r = await<std::optional<qint16>>(
                [&](auto done) { client->readTemperature(channel, done); });
        if (!r.ok())
            return failOrStopped(r.error, tr("nothing was read."));
        channels << std::pair { channel, r.value };
    } else {
        const auto r
                = await<client::Temperatures>([&](auto done) { client->readTemperatures(done); });
        if (!r.ok())
            return failOrStopped(r.error, tr("nothing was read."));
        // Channels count from 1 and the array from 0: channel 1 is r.value[0], channel 2 is
        // r.value[1].
        for (int c = 1; c <= client::Channels; ++c)
            channels << std::pair { c, r.value[c - 1] };
    }
    const QString time = client::LocalIsoTime(QDateTime::currentDateTime());
    QStringList failed;
    // Gathered before any output, since the JSON object's own "ok" is true only when this list is
    // empty.
    for (const auto &[c, t] : channels) {
        if (!t)
            failed << QString::number(c);
    }

    if (format == OutputFormat::Json) {
        QJsonArray array;
        for (const auto &[c, t] : channels) {
            array.append(QJsonObject { { QStringLiteral("channel"), c },
                                       { QStringLiteral("celsius"), CelsiusJson(t) },
                                       { QStringLiteral("ok"), t.has_value() } });
        }
        print(Json(QJsonObject { { QStringLiteral("station"), line.address },
                                 { QStringLiteral("time"), time },
                                 { QStringLiteral("channels"), array },
                                 { QStringLiteral("ok"), failed.isEmpty() } }));
    } else if (format == OutputFormat::Csv) {
        QString text = CsvRecord({ QStringLiteral("channel"), QStringLiteral("celsius"),
                                   QStringLiteral("ok") })
                + QLatin1Char('\n');
        for (const auto &[c, t] : channels) {
            text += CsvRecord({ QString::number(c), t ? client::DegreesText(*t) : QString(),
                                t ? QStringLiteral("true") : QStringLiteral("false") })
                    + QLatin1Char('\n');
        }
        print(text);
    } else {
        QList<QStringList> rows;
        for (const auto &[c, t] : channels)
            rows << QStringList { ChannelText(c),
                                  t ? client::DegreesText(*t) : tr("sensor failed") };
        print(tr("Station %1, %2").arg(QString::number(line.address), time) + QLatin1Char('\n')
              + TableText({ tr("CHANNEL"), tr("°C") }, rows));
    }
    if (failed.isEmpty())
        return ExitDone;
    // Comes after the values, which are printed in full: with sensors 3 and 7 failed the note ends
    // in "channel 3, 7" and the exit code is 6.
    note(tr("tqm2410-cli: sensor failed on channel %1").arg(failed.join(QStringLiteral(", "))));
    return ExitSensor;
}

// The item NAME names, with the channels --channel gives: {0} for a value of the
// module. Prints the usage message and gives nothing on bad input.
struct ItemTarget
{
    client::Item item;
    // Holds at least one number on success: 0 alone, the one channel chosen, or 1 up to
    // client::Channels. get() and set() go through it in this order, one request at a time.
    QList<int> channels;
};

// Works on the arguments alone, so get() and set() can call it before openModule(). On an empty
// result they just return ExitUsage, so each way out here must already have told the user why.
static std::optional<ItemTarget> ItemAndChannels(Session &s, bool forWriting)
{
    // value(0) gives an empty string when the argument is absent, where at(0) would break Qt's
    // precondition. Case and outer blanks do not matter to the lookup, but the message quotes the
    // name as typed.
    const auto item = client::ItemByName(s.args.value(0).trimmed().toLower());
    if (!item) {
        s.usage(Session::tr("There is no value \"%1\"; the names are: %2.")
                        .arg(s.args.value(0), ItemNames(forWriting)));
        return std::nullopt;
    }
    const client::ItemInfo &info = client::Info(*item);
    if (forWriting && !info.writable) {
        s.usage(Session::tr("%1 is read only.").arg(QString::fromLatin1(info.name)));
        return std::nullopt;
    }
    ItemTarget target { *item, { 0 } };
    if (info.perChannel) {
        if (!s.has(Opt::Channel)) {
            s.usage(Session::tr("%1 is kept per channel: give --channel 1..20 or all.")
                            .arg(QString::fromLatin1(info.name)));
            return std::nullopt;
        }
        const auto c = s.channelOption(true);
        if (!c)
            return std::nullopt;
        target.channels.clear();
        // channelOption(true) gives 0 for all. With 0 the loop runs from 1 to client::Channels;
        // with 7 both bounds are 7 and it adds that channel alone.
        for (int ch = (*c == 0 ? 1 : *c); ch <= (*c == 0 ? client::Channels : *c); ++ch)
            target.channels << ch;
    } else if (s.has(Opt::Channel)) {
        s.usage(Session::tr("%1 is one value of the module, not of a channel: leave out "
                            "--channel.")
                        .arg(QString::fromLatin1(info.name)));
        return std::nullopt;
    }
    return target;
}

// Asks for the channels one after another and prints only when the round is over. A signal keeps
// the values read so far and names the rest; any other error ends the command at once and drops
// them.
int Session::get()
{
    auto target = ItemAndChannels(*this, false);
    if (!target)
        return ExitUsage;
    const client::ItemInfo &info = client::Info(target->item);
    if (const auto failed = openModule())
        return *failed;

    QList<std::pair<int, quint16>> values;
    QStringList notRead; // after a signal: the values read are printed, these named
    for (int ch : target->channels) {
        // Once a channel has been cancelled, notRead is not empty and serves as the stop flag: the
        // remaining channels are named without another request.
        if (!notRead.isEmpty()) {
            notRead << ChannelText(ch);
            continue;
        }
        const auto r = await<quint16>([&](auto done) { client->read(target->item, ch, done); });
        // Both parts count: a read that completed although a signal had come has no Cancelled
        // error, and its value is kept.
        if (signalled && r.error.kind == client::ErrorKind::Cancelled) {
            notRead << ChannelText(ch);
            continue;
        }
        if (!r.ok())
            return fail(r.error);
        values << std::pair { ch, r.value };
    }
    // Also guards the code below, where array.first() and rows[0] need at least one value.
    if (values.isEmpty())
        return stopped(tr("nothing was read."));
    const QString name = QString::fromLatin1(info.name);
    if (format == OutputFormat::Json) {
        // The shape follows the channels asked for and not those read: all channels, stopped after
        // the first, still give an array, so a script can rely on the form its command line
        // implies.
        QJsonArray array;
        for (const auto &[ch, raw] : values) {
            QJsonObject o { { QStringLiteral("name"), name },
                            { QStringLiteral("value"), client::FormatValue(target->item, raw) },
                            { QStringLiteral("raw"), int(raw) } };
            if (ch > 0)
                o.insert(QStringLiteral("channel"), ch);
            array.append(o);
        }
        // One value is an object; a value of every channel, an array.
        print(target->channels.size() == 1 ? Json(array.first().toObject()) : Json(array));
    } else if (format == OutputFormat::Csv) {
        QString text = CsvRecord({ QStringLiteral("name"), QStringLiteral("channel"),
                                   QStringLiteral("value"), QStringLiteral("raw") })
                + QLatin1Char('\n');
        for (const auto &[ch, raw] : values) {
            text += CsvRecord({ name, ch > 0 ? QString::number(ch) : QString(),
                                client::FormatValue(target->item, raw), QString::number(raw) })
                    + QLatin1Char('\n');
        }
        print(text);
    } else {
        QList<QStringList> rows;
        for (const auto &[ch, raw] : values)
            rows << QStringList { name, ChannelText(ch), client::FormatValue(target->item, raw) };
        // A value of the module has exactly one row of name, channel and value; cells 0 and 2 are
        // taken so that the channel column disappears.
        print(info.perChannel ? TableText({ tr("NAME"), tr("CHANNEL"), tr("VALUE") }, rows)
                              : TableText({ tr("NAME"), tr("VALUE") },
                                          { QStringList { rows[0][0], rows[0][2] } }));
    }
    // Returns before the sensor check, so a stopped command ends with the signal's code even if a
    // sensor failed too. With 20 channels and a signal during channel 6, it says 5 of 20 read and
    // names the other 15.
    if (!notRead.isEmpty())
        return stopped(tr("%1 of %2 read; not read: %3.")
                               .arg(values.size())
                               .arg(target->channels.size())
                               .arg(notRead.join(QStringLiteral(", "))));
    // A failed sensor's temperature is printed as the module says it, and told as read tells it.
    QStringList failed;
    // This request gives the raw word and not an optional as in read(), so TemperatureTenths() has
    // to tell whether the word is a temperature at all.
    if (target->item == client::Item::Temperature) {
        for (const auto &[ch, raw] : values) {
            if (!client::TemperatureTenths(raw))
                failed << QString::number(ch);
        }
    }
    if (failed.isEmpty())
        return ExitDone;
    note(tr("tqm2410-cli: sensor failed on channel %1").arg(failed.join(QStringLiteral(", "))));
    return ExitSensor;
}

// Writes one value to the module or to each chosen channel, in order. The value is parsed once for
// all of them. A write that fails ends the command there, and the channels written before it are
// not set back.
int Session::set()
{
    auto target = ItemAndChannels(*this, true);
    if (!target)
        return ExitUsage;
    const client::ItemInfo &info = client::Info(target->item);
    const client::Parsed parsed = client::ParseValue(target->item, args.value(1).trimmed());
    if (!parsed.raw)
        return usage(parsed.problem.isEmpty()
                             ? tr("\"%1\" cannot be written to %2.")
                                       .arg(args.value(1), QString::fromLatin1(info.name))
                             : parsed.problem);
    if (const auto failed = openModule())
        return *failed;

    const QString name = QString::fromLatin1(info.name);
    // Formatted from the raw word to be written and not copied from the argument, so the messages
    // show the value in the same form as get().
    const QString shown = client::FormatValue(target->item, *parsed.raw);
    QJsonArray written;
    QString csv;
    // A signal lets the write on the line end, then stops before the next, so
    // that which channels hold the value is known exactly.
    bool stopped = false;
    // The handler only sets the flag and cancels nothing, so the await() under way runs to its
    // end. The flag's name hides the function stopped() that get() ends with, which is why this
    // method spells out its own ending.
    const SignalScope interrupt([&] { stopped = true; });
    QStringList notWritten;
    for (int ch : target->channels) {
        // Looked at before each write, so a signal during the last one leaves notWritten empty and
        // the command ends as done.
        if (stopped) {
            notWritten << ChannelText(ch);
            continue;
        }
        const auto r = await<client::Done>(
                [&](auto done) { client->write(target->item, ch, *parsed.raw, done); });
        if (!r.ok())
            return fail(r.error);
        // The table format tells each write as it succeeds; JSON and CSV are collected and printed
        // after the loop, because each must be one document.
        if (format == OutputFormat::Table) {
            print(ch > 0 ? tr("%1 of %2 is now %3 (read back).").arg(name, ChannelText(ch), shown)
                         : tr("%1 is now %2 (read back).").arg(name, shown));
        }
        QJsonObject o { { QStringLiteral("name"), name },
                        { QStringLiteral("value"), shown },
                        { QStringLiteral("raw"), int(*parsed.raw) },
                        { QStringLiteral("verified"), true },
                        { QStringLiteral("restartNeeded"), info.needsRestart } };
        if (ch > 0)
            o.insert(QStringLiteral("channel"), ch);
        written.append(o);
        csv += CsvRecord({ name, ch > 0 ? QString::number(ch) : QString(), shown,
                           QString::number(*parsed.raw),
                           info.needsRestart ? QStringLiteral("true") : QStringLiteral("false") })
                + QLatin1Char('\n');
    }
    if (format == OutputFormat::Json)
        print(written.size() == 1 ? Json(written.first().toObject()) : Json(written));
    else if (format == OutputFormat::Csv)
        print(CsvRecord({ QStringLiteral("name"), QStringLiteral("channel"),
                          QStringLiteral("value"), QStringLiteral("raw"),
                          QStringLiteral("restartNeeded") })
              + QLatin1Char('\n') + csv);
    if (info.needsRestart)
        note(tr("The module keeps answering at its present settings until it restarts: "
                "tqm2410-cli restart --yes --reconnect"));
    // With 20 channels and a signal while channel 3 is written, this says 3 of 20 and names
    // channels 4 to 20; the exit code is 130 after Ctrl-C.
    if (!notWritten.isEmpty()) {
        note(tr("Stopped by a signal: %1 of %2 written and read back; not written: %3.")
                     .arg(written.size())
                     .arg(target->channels.size())
                     .arg(notWritten.join(QStringLiteral(", "))));
        return ExitStopped();
    }
    return ExitDone;
}

} // namespace cli
