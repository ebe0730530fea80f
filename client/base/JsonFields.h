// The one field reader of the files the tool reads (line files, backups, records):
// each key by its place ("modules[2].channels[0].offset"), unknown keys refused by
// name, the first fault kept and the rest of the reading skipped. A fault is
// BadInput, a sentence about the place: "\"modules[2].address\" is missing".
#pragma once

#include "client/base/ClientError.h"
#include "client/base/Items.h"
#include "protocol/RegisterMap.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace client {

class JsonFields
{
public:
    // What the file is, for "is not a key of a record file": "a record file".
    explicit JsonFields(QString fileKind)
        : m_kind(std::move(fileKind))
    {
    }

    std::optional<Error> fault;
    bool failed() const { return fault.has_value(); }
    // `why` says what is wrong with the place's value: "is missing".
    void fail(const QString &place, const QString &why);

    static QString Place(const QString &where, const QString &key);
    static QString Item(const QString &where, qsizetype index);

    void onlyKnown(const QJsonObject &object, const QString &where, const QStringList &known);
    // The file's "schemaVersion", which must be `expected`.
    void version(const QJsonObject &o, int expected);
    // The value, undefined when it is not there (a fault when it must be).
    QJsonValue value(const QJsonObject &o, const QString &where, const QString &key,
                     bool required);
    QString text(const QJsonObject &o, const QString &where, const QString &key, bool required);
    std::optional<qint64> whole(const QJsonObject &o, const QString &where, const QString &key,
                                qint64 lo, qint64 hi, bool required);
    // A whole number that a register of the module holds: "is 0; the module holds 1 to 247".
    std::optional<qint64> held(const QJsonObject &o, const QString &where, const QString &key,
                               qint64 lo, qint64 hi, bool required);
    std::optional<double> number(const QJsonObject &o, const QString &where, const QString &key,
                                 bool required);
    // Degrees of a limit: absent or null is none.
    std::optional<double> degrees(const QJsonObject &o, const QString &where, const QString &key);
    // Degrees the module keeps in signed tenths (an offset, a reading).
    std::optional<qint16> tenths(const QJsonValue &v, const QString &place);
    std::optional<qint16> tenths(const QJsonObject &o, const QString &where, const QString &key,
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
    // One of the item's names (an input type, a parity), as its code.
    std::optional<quint16> named(const QJsonObject &o, const QString &where, const QString &key,
                                 client::Item item, bool required);
    // A row's "channel", 1 to 20 and not one `seen` before; it is seen then.
    std::optional<int> channel(const QJsonObject &row, const QString &where,
                               std::array<bool, regmap::Channels> &seen);

private:
    bool present(const QJsonObject &o, const QString &where, const QString &key, bool required);
    std::optional<qint64> inRange(const QJsonObject &o, const QString &where, const QString &key,
                                  qint64 lo, qint64 hi, bool required, const char *outside);
    QString m_kind;
};

} // namespace client
