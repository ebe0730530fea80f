// Implements client/base/JsonFields.h: the one field reader of our files.
#include "client/base/JsonFields.h"

#include "client/base/Texts.h"

#include <QCoreApplication>

#include <cmath>

namespace client {

// Keeps the first fault and drops later ones, so the message names the earliest even when a caller
// reads on after it.
void JsonFields::fail(const QString &place, const QString &why)
{
    if (!fault)
        fault = Error(ErrorKind::BadInput, QCoreApplication::translate("client::JsonFields", "\"%1\" %2").arg(place, why));
}

// "modules[2]" and "baud" give "modules[2].baud"; at the top level the place is empty and the key
// stands alone.
QString JsonFields::Place(const QString &where, const QString &key)
{
    return where.isEmpty() ? key : where + QLatin1Char('.') + key;
}

// The index is shown counting from 0. Inside the class this function hides the enum client::Item,
// which is why named() spells out the namespace.
QString JsonFields::Item(const QString &where, qsizetype index)
{
    return QStringLiteral("%1[%2]").arg(where, QString::number(index));
}

void JsonFields::onlyKnown(const QJsonObject &object, const QString &where,
                           const QStringList &known)
{
    // A misspelt key is refused: it would silently be a value left out.
    for (auto it = object.begin(); it != object.end() && !failed(); ++it) {
        if (!known.contains(it.key()))
            fail(Place(where, it.key()), QCoreApplication::translate("client::JsonFields", "is not a key of %1").arg(m_kind));
    }
}

void JsonFields::version(const QJsonObject &o, int expected)
{
    // The wide range lets another version, say 2 where 1 is expected, through to the message below
    // instead of one about limits.
    const auto v = whole(o, {}, QStringLiteral("schemaVersion"), 0, 1000000, true);
    if (v && *v != expected)
        fail(QStringLiteral("schemaVersion"),
             QCoreApplication::translate("client::JsonFields", "is %1; this tool reads version %2")
                     .arg(QString::number(*v), QString::number(expected)));
}

// The gate in front of the readers: after a fault it answers false, so a caller may read many
// fields in a row and test failed() once. An absent optional key answers false as well, but sets
// no fault.
bool JsonFields::present(const QJsonObject &o, const QString &where, const QString &key,
                         bool required)
{
    if (failed())
        return false;
    // A key whose value is null counts as present; the readers decide on null for themselves.
    if (!o.contains(key)) {
        if (required)
            fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "is missing"));
        return false;
    }
    return true;
}

QJsonValue JsonFields::value(const QJsonObject &o, const QString &where, const QString &key,
                             bool required)
{
    return present(o, where, key, required) ? o.value(key) : QJsonValue(QJsonValue::Undefined);
}

// Empty comes back for an absent key, for a fault and for a text that is empty in the file, hence
// the further contains() tests in time() and word().
QString JsonFields::text(const QJsonObject &o, const QString &where, const QString &key,
                         bool required)
{
    if (!present(o, where, key, required))
        return {};
    const QJsonValue v = o.value(key);
    if (!v.isString()) {
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be a text"));
        return {};
    }
    return v.toString();
}

std::optional<qint64> JsonFields::inRange(const QJsonObject &o, const QString &where,
                                          const QString &key, qint64 lo, qint64 hi,
                                          bool required, const char *outside)
{
    if (!present(o, where, key, required))
        return std::nullopt;
    const QJsonValue v = o.value(key);
    const double d = v.toDouble(std::nan(""));
    // JSON does not tell 5.0 from 5, so both pass; 5.5 and the text "5" are refused.
    if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d)) {
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be a whole number"));
        return std::nullopt;
    }
    // Compared as doubles before the cast: a value such as 1e30 does not fit a qint64, and
    // converting it would be undefined behaviour.
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
        // Format 'f' without decimals writes 1000000 in full, where the default format would give
        // "1e+06".
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", outside).arg(QString::number(d, 'f', 0), QString::number(lo),
                                                QString::number(hi)));
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

std::optional<qint64> JsonFields::whole(const QJsonObject &o, const QString &where,
                                        const QString &key, qint64 lo, qint64 hi, bool required)
{
    return inRange(o, where, key, lo, hi, required,
                   QT_TRANSLATE_NOOP("client::JsonFields", "is %1, not within %2 to %3"));
}

std::optional<qint64> JsonFields::held(const QJsonObject &o, const QString &where,
                                       const QString &key, qint64 lo, qint64 hi, bool required)
{
    return inRange(o, where, key, lo, hi, required,
                   QT_TRANSLATE_NOOP("client::JsonFields", "is %1; the module holds %2 to %3"));
}

std::optional<double> JsonFields::number(const QJsonObject &o, const QString &where,
                                         const QString &key, bool required)
{
    if (!present(o, where, key, required))
        return std::nullopt;
    const QJsonValue v = o.value(key);
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d)) {
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be a number"));
        return std::nullopt;
    }
    return d;
}

std::optional<double> JsonFields::degrees(const QJsonObject &o, const QString &where,
                                          const QString &key)
{
    // Null counts as left out here, whereas number() refuses it. Nor is the value held to tenths:
    // 25.37 is returned as it is.
    if (!present(o, where, key, false) || o.value(key).isNull())
        return std::nullopt;
    const QJsonValue v = o.value(key);
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d)) {
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be a number of degrees"));
        return std::nullopt;
    }
    return d;
}

std::optional<qint16> JsonFields::tenths(const QJsonValue &v, const QString &place)
{
    if (failed())
        return std::nullopt;
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d)) {
        fail(place, QCoreApplication::translate("client::JsonFields", "must be a number of degrees"));
        return std::nullopt;
    }
    const double scaled = std::round(d * 10.0);
    // The tolerance admits binary rounding: 25.3 has no exact double, so ten times it may miss 253
    // by a hair. 25.35 lands about half a step away and is refused rather than rounded.
    if (std::fabs(scaled - d * 10.0) > 1e-6) {
        fail(place, QCoreApplication::translate("client::JsonFields", "is %1; the module keeps tenths of a degree").arg(QString::number(d)));
        return std::nullopt;
    }
    if (scaled < -32768.0 || scaled > 32767.0) {
        fail(place, QCoreApplication::translate("client::JsonFields", "is %1; the module holds -3276.8 to 3276.7").arg(QString::number(d)));
        return std::nullopt;
    }
    return static_cast<qint16>(scaled);
}

std::optional<qint16> JsonFields::tenths(const QJsonObject &o, const QString &where,
                                         const QString &key, bool required)
{
    // Null stands for absent where the field is optional; a required null goes on and is refused
    // as not a number.
    if (!present(o, where, key, required) || (!required && o.value(key).isNull()))
        return std::nullopt;
    return tenths(o.value(key), Place(where, key));
}

std::optional<bool> JsonFields::flag(const QJsonObject &o, const QString &where,
                                     const QString &key, bool required)
{
    if (!present(o, where, key, required))
        return std::nullopt;
    const QJsonValue v = o.value(key);
    // 0, 1 and "true" are refused. An absent optional key gives an empty result, which a caller
    // must not read as false.
    if (!v.isBool()) {
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be true or false"));
        return std::nullopt;
    }
    return v.toBool();
}

QDateTime JsonFields::time(const QJsonObject &o, const QString &where, const QString &key,
                           bool required)
{
    const QString t = text(o, where, key, required);
    // An absent optional key gives an invalid time without a fault; an empty text in the file goes
    // on to be parsed.
    if (failed() || (t.isEmpty() && !o.contains(key)))
        return {};
    const QDateTime parsed = ParseIsoTime(t);
    if (!parsed.isValid())
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "is not a date and time in ISO 8601"));
    return parsed;
}

QJsonObject JsonFields::object(const QJsonObject &o, const QString &where, const QString &key,
                               bool required)
{
    if (!present(o, where, key, required))
        return {};
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be an object"));
    // For a value of another kind this is an empty object, so the caller has something to go on
    // with while the fault stands.
    return v.toObject();
}

QJsonArray JsonFields::array(const QJsonObject &o, const QString &where, const QString &key,
                             bool required)
{
    if (!present(o, where, key, required))
        return {};
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be a list"));
    return v.toArray();
}

QJsonObject JsonFields::element(const QJsonArray &list, const QString &where, qsizetype index)
{
    if (failed())
        return {};
    // at() gives an undefined value for an index past the end, so that is refused here too.
    if (!list.at(index).isObject())
        fail(Item(where, index), QCoreApplication::translate("client::JsonFields", "must be an object"));
    return list.at(index).toObject();
}

QString JsonFields::word(const QJsonObject &o, const QString &where, const QString &key,
                         const QStringList &words, bool required)
{
    const QString w = text(o, where, key, required);
    if (failed() || (w.isEmpty() && !o.contains(key)))
        return w;
    // The match is exact, case included: "Even" is refused although CodeOf would take it. A
    // refused word is still returned, so the caller has to test failed().
    if (!words.contains(w))
        fail(Place(where, key), QCoreApplication::translate("client::JsonFields", "must be one of %1").arg(words.join(QStringLiteral(", "))));
    return w;
}

std::optional<quint16> JsonFields::named(const QJsonObject &o, const QString &where,
                                         const QString &key, client::Item item, bool required)
{
    QStringList names;
    for (const Choice &c : ChoicesOf(item))
        names << c.name;
    // The value has to be a text: a baud rate is "9600" in the file, not the number 9600. The
    // typed aliases "1.0" and "2.0" are not in this list and are refused.
    const QString name = word(o, where, key, names, required);
    if (failed() || !o.contains(key))
        return std::nullopt;
    // word() has found the name in the list, so indexOf cannot give -1, and names keeps the order
    // of ChoicesOf: "odd" is at 1, the row with code 1.
    return ChoicesOf(item).at(names.indexOf(name)).code;
}

// The caller owns seen and starts it all false for each list, as it carries the channels found
// from one row to the next.
std::optional<int> JsonFields::channel(const QJsonObject &row, const QString &where,
                                       std::array<bool, regmap::Channels> &seen)
{
    const auto c = held(row, where, QStringLiteral("channel"), 1, regmap::Channels, true);
    if (!c)
        return std::nullopt;
    // The range check in held() keeps this index inside the array: channel 3 is seen[2].
    if (seen[*c - 1]) {
        fail(Place(where, QStringLiteral("channel")),
             QCoreApplication::translate("client::JsonFields", "is %1, a channel listed twice").arg(QString::number(*c)));
        return std::nullopt;
    }
    seen[*c - 1] = true;
    return static_cast<int>(*c);
}

} // namespace client
