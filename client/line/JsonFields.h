// A file of ours read field by field, strictly: each key by its place ("calibrations[2].channel"),
// unknown keys refused by name, the first fault kept and the rest of the reading
// skipped. Faults are ErrorKind::BadInput in the "client::JsonFields" texts.
#pragma once

#include "client/base/ClientError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace client {

class JsonFields
{
public:
    // What the file is, for "not a key of a record file": "a record file".
    explicit JsonFields(QString fileKind)
        : m_kind(std::move(fileKind))
    {
    }

    std::optional<Error> fault;
    bool failed() const { return fault.has_value(); }
    void fail(const QString &place, const QString &why);

    static QString Place(const QString &where, const QString &key);
    static QString Item(const QString &where, qsizetype index);

    void onlyKnown(const QJsonObject &object, const QString &where, const QStringList &known);
    QString text(const QJsonObject &o, const QString &where, const QString &key, bool required);
    std::optional<qint64> whole(const QJsonObject &o, const QString &where, const QString &key,
                                qint64 lo, qint64 hi, bool required);
    std::optional<double> number(const QJsonObject &o, const QString &where, const QString &key,
                                 bool required);
    std::optional<bool> flag(const QJsonObject &o, const QString &where, const QString &key,
                             bool required);
    QDateTime time(const QJsonObject &o, const QString &where, const QString &key, bool required);
    QJsonObject object(const QJsonObject &o, const QString &where, const QString &key,
                       bool required);
    QJsonArray array(const QJsonObject &o, const QString &where, const QString &key,
                     bool required);
    // Each element of a list as an object; a fault names the element.
    QJsonObject element(const QJsonArray &list, const QString &where, qsizetype index);
    // One of a few words.
    QString word(const QJsonObject &o, const QString &where, const QString &key,
                 const QStringList &words, bool required);

private:
    bool present(const QJsonObject &o, const QString &where, const QString &key, bool required);
    QString m_kind;
};

} // namespace client
