// Implements client/line/JsonFields.h: A file of ours read field by field, strictly.
#include "client/line/JsonFields.h"

#include "client/base/Texts.h"

#include <QCoreApplication>

#include <cmath>

namespace client {

namespace {

// Reads typed values out of JSON objects and keeps the first fault together with its place, so a
// caller can read many fields in a row and look at failed() at the end. The keyed readers ask
// present() first, directly or through text(), then check the type and give back an empty value
// when it does not fit. An empty result alone therefore does not tell an absent key from a refused
// one; fault does.
QString Tr(const char *text)
{
    return QCoreApplication::translate("client::JsonFields", text);
}

} // namespace

// Later calls change nothing, so the fault kept is the earliest in reading order and what follows
// from it cannot hide it. Both arguments go in with one arg() call, so a "%2" inside a key from
// the file is not replaced.
void JsonFields::fail(const QString &place, const QString &why)
{
    if (!fault)
        fault = Error(ErrorKind::BadInput,
                      QCoreApplication::translate("client::JsonFields", "\"%1\": %2")
                              .arg(place, why));
}

// Place("modules[2]", "name") gives "modules[2].name"; at the top level, where is empty and the
// key stands alone.
QString JsonFields::Place(const QString &where, const QString &key)
{
    return where.isEmpty() ? key : where + QLatin1Char('.') + key;
}

QString JsonFields::Item(const QString &where, qsizetype index)
{
    return QStringLiteral("%1[%2]").arg(where, QString::number(index));
}

// Stops at the first unknown key, and does nothing when a fault is already kept.
void JsonFields::onlyKnown(const QJsonObject &object, const QString &where,
                           const QStringList &known)
{
    for (auto it = object.begin(); it != object.end() && !failed(); ++it) {
        if (!known.contains(it.key()))
            fail(Place(where, it.key()),
                 QCoreApplication::translate("client::JsonFields", "not a key of %1").arg(m_kind));
    }
}

// False means the caller returns its empty value at once: after an earlier fault, or when the key
// is absent, which is a fault only if required. A JSON null counts as present and then fails the
// reader's type check.
bool JsonFields::present(const QJsonObject &o, const QString &where, const QString &key,
                         bool required)
{
    if (failed())
        return false;
    if (!o.contains(key)) {
        if (required)
            fail(Place(where, key), Tr("missing"));
        return false;
    }
    return true;
}

QString JsonFields::text(const QJsonObject &o, const QString &where, const QString &key,
                         bool required)
{
    if (!present(o, where, key, required))
        return {};
    const QJsonValue v = o.value(key);
    if (!v.isString()) {
        fail(Place(where, key), Tr("must be a text"));
        return {};
    }
    return v.toString();
}

std::optional<qint64> JsonFields::whole(const QJsonObject &o, const QString &where,
                                        const QString &key, qint64 lo, qint64 hi, bool required)
{
    if (!present(o, where, key, required))
        return std::nullopt;
    const QJsonValue v = o.value(key);
    const double d = v.toDouble(std::nan(""));
    // JSON has one number type, so 3.0 passes as 3 while 3.5 is refused.
    if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d)) {
        fail(Place(where, key), Tr("must be a whole number"));
        return std::nullopt;
    }
    // The range, both ends included, is checked before the cast, because casting a double that
    // does not fit the integer type is undefined.
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
        fail(Place(where, key),
             QCoreApplication::translate("client::JsonFields", "%1 is not within %2 to %3")
                     .arg(QString::number(d, 'f', 0), QString::number(lo), QString::number(hi)));
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

std::optional<double> JsonFields::number(const QJsonObject &o, const QString &where,
                                         const QString &key, bool required)
{
    if (!present(o, where, key, required))
        return std::nullopt;
    const QJsonValue v = o.value(key);
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d)) {
        fail(Place(where, key), Tr("must be a number"));
        return std::nullopt;
    }
    return d;
}

std::optional<bool> JsonFields::flag(const QJsonObject &o, const QString &where,
                                     const QString &key, bool required)
{
    if (!present(o, where, key, required))
        return std::nullopt;
    const QJsonValue v = o.value(key);
    if (!v.isBool()) {
        fail(Place(where, key), Tr("must be true or false"));
        return std::nullopt;
    }
    return v.toBool();
}

// An absent optional key gives an invalid QDateTime and no fault, so callers test isValid().
QDateTime JsonFields::time(const QJsonObject &o, const QString &where, const QString &key,
                           bool required)
{
    const QString t = text(o, where, key, required);
    if (failed() || t.isEmpty())
        return {};
    const QDateTime parsed = ParseIsoTime(t);
    if (!parsed.isValid())
        fail(Place(where, key), Tr("is not a date and time in ISO 8601"));
    return parsed;
}

QJsonObject JsonFields::object(const QJsonObject &o, const QString &where, const QString &key,
                               bool required)
{
    if (!present(o, where, key, required))
        return {};
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        fail(Place(where, key), Tr("must be an object"));
    // For a value of another type this is an empty object, so the caller can go on without a check
    // of its own; its further reads are skipped by the fault.
    return v.toObject();
}

QJsonArray JsonFields::array(const QJsonObject &o, const QString &where, const QString &key,
                             bool required)
{
    if (!present(o, where, key, required))
        return {};
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        fail(Place(where, key), Tr("must be a list"));
    return v.toArray();
}

QJsonObject JsonFields::element(const QJsonArray &list, const QString &where, qsizetype index)
{
    if (failed())
        return {};
    // An index past the end reads as undefined and is refused like an element that is no object.
    if (!list.at(index).isObject())
        fail(Item(where, index), Tr("must be an object"));
    return list.at(index).toObject();
}

QString JsonFields::word(const QJsonObject &o, const QString &where, const QString &key,
                         const QStringList &words, bool required)
{
    const QString w = text(o, where, key, required);
    // Only an absent optional key returns early with an empty text. A key that is there but empty
    // goes on to the list and is refused unless words holds the empty text.
    if (failed() || (w.isEmpty() && !o.contains(key)))
        return w;
    if (!words.contains(w))
        fail(Place(where, key),
             QCoreApplication::translate("client::JsonFields", "must be one of %1")
                     .arg(words.join(QStringLiteral(", "))));
    return w;
}

} // namespace client
