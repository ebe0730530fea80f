// Implements client/line/PollOutcome.h: A poll's outcome as one value.
#include "client/line/PollOutcome.h"

#include <QStringList>

#include <algorithm>

namespace client {

namespace {

// status() writes the first three words and ReadOutcome() looks for them, so changing one makes
// statuses recorded earlier unreadable. ExceptionWord includes its space, so the code starts right
// behind it.
constexpr QByteArrayView Ok("ok");
constexpr QByteArrayView SensorFailed("sensor failed:");
constexpr QByteArrayView Alarmed("alarm:");
constexpr QByteArrayView ExceptionWord("exception ");

// Every error kind there is, and any added later: past the last one
// Error::status() says "damaged", which the Damaged kind says first.
constexpr int KindsToTry = 64;

QByteArrayView Trimmed(QByteArrayView text)
{
    return text.trimmed();
}

// "12" as a number within [low, high]; nothing for anything else.
std::optional<int> Number(QByteArrayView text, int low, int high)
{
    text = Trimmed(text);
    // Three digits at most keep n below 1000, so the sum cannot overflow. Signs and inner spaces
    // are refused, but leading zeros pass: "07" is 7.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high)
        return std::nullopt;
    return n;
}

std::optional<Error> ErrorOfWord(QByteArrayView word)
{
    if (word.startsWith(ExceptionWord)) {
        const QByteArrayView code = word.sliced(ExceptionWord.size());
        // The code is decimal and needs at least two characters: "exception 02" gives 2, while
        // "exception 2" is refused.
        const auto n = code.size() >= 2 ? Number(code, 1, 255) : std::nullopt;
        if (!n)
            return std::nullopt;
        return Error::exception(*n);
    }
    // Handled apart from the table, whose entries give back a bare kind and could not carry which
    // damage it was.
    if (word == QByteArrayView("crc"))
        return Error::damaged(Damage::Crc);
    // The words as Error::status() writes them, each with its kind.
    static const QList<std::pair<QByteArray, ErrorKind>> words = [] {
        // Built once, on the first call, by asking each kind for its own word, so the reader
        // follows Error::status() without a second list. When two kinds share a word, the lower
        // number keeps it.
        QList<std::pair<QByteArray, ErrorKind>> out;
        for (int k = 1; k < KindsToTry; ++k) {
            const Error e { ErrorKind(k) };
            const QByteArray w = e.status().toUtf8();
            const bool known = std::any_of(out.begin(), out.end(),
                                           [&](const auto &p) { return p.first == w; });
            // Exception is left out because its error needs a code, which the branch above reads.
            if (e.kind != ErrorKind::Exception && !known)
                out.append({ w, e.kind });
        }
        return out;
    }();
    for (const auto &[w, kind] : words) {
        if (word == w)
            return Error(kind);
    }
    return std::nullopt;
}

// "3,7" into failed; false when it is not a list of distinct channels.
bool ReadFailed(QByteArrayView list, std::array<bool, Channels> &failed)
{
    // The bytes are wrapped without a copy, and split() gives pieces that live as long as the
    // loop. An empty list still yields one empty piece, which Number() refuses, as it does the gap
    // in "3,,7".
    for (QByteArrayView item : QByteArray::fromRawData(list.data(), list.size()).split(',')) {
        const auto c = Number(item, 1, Channels);
        // A channel named twice is refused. The array may be partly filled by then, so it is of
        // use only when the result is true.
        if (!c || failed[*c - 1])
            return false;
        failed[*c - 1] = true;
    }
    return true;
}

// "1 high, 4 low" into alarms; false when it is not a list of distinct channels
// with a limit each.
bool ReadAlarms(QByteArrayView list, ChannelAlarms &alarms)
{
    for (QByteArrayView item : QByteArray::fromRawData(list.data(), list.size()).split(',')) {
        item = Trimmed(item);
        // The first space parts the channel from its limit: "12 high" gives 12 and "high". The
        // item is trimmed first, since the list is written with a space after each comma.
        const qsizetype space = item.indexOf(' ');
        if (space < 0)
            return false;
        const auto c = Number(item.first(space), 1, Channels);
        const QByteArrayView name = Trimmed(item.sliced(space + 1));
        Alarm alarm = Alarm::None;
        // None stands for an unknown word here, so only the two real limits are compared;
        // AlarmName(None) is empty and would match an item without a word.
        for (Alarm a : { Alarm::High, Alarm::Low }) {
            if (name == AlarmName(a).toLatin1())
                alarm = a;
        }
        // One channel can hold one alarm, so "4 low, 4 high" is refused just as a repeated "4 low"
        // is.
        if (!c || alarm == Alarm::None || alarms[*c - 1] != Alarm::None)
            return false;
        alarms[*c - 1] = alarm;
    }
    return true;
}

} // namespace

// Beside the reader of the words: the recording's own (LineFile.h declares it).
QString AlarmName(Alarm alarm)
{
    switch (alarm) {
    case Alarm::Low:
        return QStringLiteral("low");
    case Alarm::High:
        return QStringLiteral("high");
    case Alarm::None:
        break;
    }
    return {};
}

PollOutcome PollOutcome::answered(const ChannelValues &values, const ChannelAlarms &alarms)
{
    PollOutcome o;
    o.values = values;
    o.alarms = alarms;
    return o;
}

PollOutcome PollOutcome::missed(Error error)
{
    PollOutcome o;
    o.error = std::move(error);
    return o;
}

QList<int> FailedChannels(const ChannelValues &values)
{
    QList<int> failed;
    for (int c = 0; c < Channels; ++c) {
        if (!values[c])
            failed << c + 1;
    }
    return failed;
}

QList<int> PollOutcome::failedChannels() const
{
    // A missed poll has no values at all; without this test all its channels would be listed as
    // failed sensors.
    return isAnswered() ? FailedChannels(values) : QList<int>();
}

QList<int> PollOutcome::alarmChannels() const
{
    QList<int> out;
    if (!isAnswered())
        return out;
    for (int c = 0; c < Channels; ++c) {
        if (alarms[c] != Alarm::None)
            out << c + 1;
    }
    return out;
}

// A missed poll gives its error's word alone. Otherwise failed sensors come first, then alarms:
// channels 3 and 7 empty and channel 1 high give "sensor failed: 3,7; alarm: 1 high".
QString PollOutcome::status() const
{
    if (!isAnswered())
        return error.status();
    QStringList parts;
    QStringList failed;
    for (int c : failedChannels())
        failed << QString::number(c);
    if (!failed.isEmpty())
        parts << QLatin1String(SensorFailed) + QLatin1Char(' ') + failed.join(QLatin1Char(','));
    QStringList alarmed;
    for (int c : alarmChannels())
        alarmed << QStringLiteral("%1 %2").arg(QString::number(c), AlarmName(alarms[c - 1]));
    if (!alarmed.isEmpty())
        parts << QLatin1String(Alarmed) + QLatin1Char(' ') + alarmed.join(QStringLiteral(", "));
    // The words the reader below knows them by.
    return parts.isEmpty() ? QString(QLatin1String(Ok)) : parts.join(QStringLiteral("; "));
}

std::optional<PollOutcome> ParseOutcome(QByteArrayView status, const ChannelValues &values)
{
    PollOutcome outcome;
    outcome.values = values;
    // The values must be in place before the status is read, because ReadOutcome() checks the
    // words against them.
    if (!ReadOutcome(status, outcome))
        return std::nullopt;
    return outcome;
}

// Accepts a status only when it agrees with the values already in the outcome. On false the error
// is left as it was, but the alarms have been cleared and may be partly filled.
bool ReadOutcome(QByteArrayView status, PollOutcome &outcome)
{
    const ChannelValues &values = outcome.values;
    status = Trimmed(status);
    outcome.alarms.fill(Alarm::None);
    if (status == Ok) {
        for (const auto &v : values) {
            if (!v)
                return false; // an empty cell the status does not name
        }
        outcome.error = Error();
        return true;
    }
    if (status.startsWith(SensorFailed) || status.startsWith(Alarmed)) {
        std::array<bool, Channels> failed {};
        bool failedSeen = false, alarmSeen = false;
        // Each kind of part may appear once, in either order. A second one, an unknown one or the
        // empty part after a trailing semicolon refuses the whole status.
        for (QByteArrayView part :
             QByteArray::fromRawData(status.data(), status.size()).split(';')) {
            part = Trimmed(part);
            if (part.startsWith(SensorFailed) && !failedSeen) {
                failedSeen = true;
                if (!ReadFailed(part.sliced(SensorFailed.size()), failed))
                    return false;
            } else if (part.startsWith(Alarmed) && !alarmSeen) {
                alarmSeen = true;
                if (!ReadAlarms(part.sliced(Alarmed.size()), outcome.alarms))
                    return false;
            } else {
                return false;
            }
        }
        for (int c = 0; c < Channels; ++c) {
            // A failed sensor is its empty cell, and crosses no limit.
            if (failed[c] == values[c].has_value())
                return false;
            if (failed[c] && outcome.alarms[c] != Alarm::None)
                return false;
        }
        outcome.error = Error();
        return true;
    }
    // What is neither ok nor a list of channels must be exactly one error word; unknown text is
    // refused rather than mapped to some general error.
    std::optional<Error> error = ErrorOfWord(status);
    if (!error)
        return false;
    for (const auto &v : values) {
        if (v)
            return false; // a missed poll has no values to show
    }
    outcome.error = std::move(*error);
    return true;
}

} // namespace client
