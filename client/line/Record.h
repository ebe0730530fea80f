// The commissioning record of a line: what was checked, calibrated and loop-checked,
// what happened (events) and who signed, as one JSON file beside the line file
// ("kiln.json" keeps its record in "kiln.record.json"), written whole as work is done.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/Check.h"
#include "client/module/ModuleConfig.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace client {

inline constexpr int RecordSchemaVersion = 1;

// A check of a module against its plan.
struct RecordCheck
{
    QDateTime time;
    QString module;
    int station = 1;
    std::optional<quint16> hardwareId; // found; empty when it did not answer
    QString result; // "as planned", "differs", "swapped", or the error's status word
    QString error; // the error's sentence when it did not answer
    QList<PlanDifference> differences;
    QString operatorName;

    bool operator==(const RecordCheck &) const = default;
};

// The instrument a calibration compares against.
struct ReferenceInstrument
{
    QString name; // "Fluke 9142 dry block", "decade box"
    QString serial;
    QDate certificateDue;

    bool isEmpty() const { return name.isEmpty() && serial.isEmpty() && !certificateDue.isValid(); }
    bool operator==(const ReferenceInstrument &) const = default;
};

// One reference temperature and what the channel read there.
struct CalibrationPoint
{
    double reference = 0; // degrees Celsius
    double asFoundMean = 0;
    double asFoundSpread = 0; // the largest reading's distance from the mean
    // What is left of the point's error once the new offset is in (the error less
    // the points' mean error).
    double residual = 0;

    double error() const { return asFoundMean - reference; }
    bool operator==(const CalibrationPoint &) const = default;
};

struct Calibration
{
    QDateTime time;
    QString module;
    int channel = 1;
    QString tag;
    QString operatorName;
    ReferenceInstrument instrument;
    double tolerance = 0.2; // degrees Celsius either way
    int samples = 10;
    QList<CalibrationPoint> points;
    qint16 offsetBefore = 0; // tenths
    qint16 offsetAfter = 0; // what the module holds at the end
    bool written = false; // the new offset was confirmed and written
    // Read again at the last point once the offset was written.
    std::optional<double> asLeftMean;
    std::optional<double> asLeftSpread;
    bool passed = false;

    // The error the record stands for: as left where there is one, else the mean as found.
    double finalError() const;
    bool operator==(const Calibration &) const = default;
};

struct LoopCheck
{
    QDateTime time;
    QString module;
    std::optional<int> expected; // the channel whose sensor was warmed (or cooled)
    std::optional<int> seen; // the one that moved; empty: none within the time
    double change = 0; // degrees Celsius the seen channel moved
    std::optional<bool> typeAsPlanned; // the expected channel's input type, where planned
    std::optional<bool> withinRange; // its reading before, within its planned limits
    bool passed = false;
    QString operatorName;

    bool operator==(const LoopCheck &) const = default;
};

struct RecordEvent
{
    QDateTime time;
    QString module; // empty: the line
    int channel = 0; // 0: the module
    // "module lost", "module back", "sensor failed", "sensor repaired", "limit crossed",
    // "limit back", "configuration written", "assigned", "calibrated", "adopted", "checked",
    // "loop-checked", "another module" (at the module's station: `from` the planned
    // hardware id, `to` the one found)
    QString kind;
    // What changed, as words of the files (never translated): "offset" from "0.0" to
    // "-0.5"; a crossed limit's "high" or "low" to the reading; a check's, calibration's
    // or loop check's result ("as planned", "pass") in `to`.
    QString item;
    QString from;
    QString to;
    QString detail; // more in words, for who reads the file: the error of a lost module

    bool operator==(const RecordEvent &) const = default;
};

// The event kinds a record holds, by their file words.
const QStringList &RecordEventKinds();
// An event kind in words, translated ("module lost" is "模块失联").
QString EventKindTitle(const QString &kind);

struct SignOff
{
    QString name;
    QString role; // "commissioning engineer", "customer"
    QDateTime time;

    bool operator==(const SignOff &) const = default;
};

struct Record
{
    QString line; // the line's name when the record was begun
    QList<RecordCheck> checks;
    QList<Calibration> calibrations;
    QList<LoopCheck> loopChecks;
    QList<RecordEvent> events;
    QList<SignOff> signOffs;

    bool operator==(const Record &) const = default;

    // The latest of each, or null.
    const RecordCheck *lastCheck(const QString &module) const;
    const Calibration *lastCalibration(const QString &module, int channel) const;
    const LoopCheck *lastLoopCheck(const QString &module, int channel) const;
};

// The plan's offsets that a calibration has since trimmed: where the module holds
// the offset that the channel's last calibration in `record` passed with, that
// is the module as commissioned, not a difference from its plan. Returns
// `differences` without those; `accepted` (when given) hears each one taken out.
QList<PlanDifference> WithoutCalibratedOffsets(const QList<PlanDifference> &differences,
                                               const Record &record, const QString &module,
                                               const ModuleConfig &found,
                                               QList<PlanDifference> *accepted = nullptr);

// "kiln.record.json" beside "kiln.json".
QString RecordPathFor(const QString &linePath);

QByteArray RecordFileBytes(const Record &record);
// Strict: an unknown key, a wrong type or another schema version is BadInput naming it.
Result<Record> RecordFromJson(const QByteArray &json);
// A record not there yet is an empty one.
Result<Record> ReadRecordFile(const QString &path);
Error WriteRecordFile(const QString &path, const Record &record);
// The record as the file holds it now (a new one named after the line), changed
// by `add` and written whole; a damaged record is BadInput and left as it is.
Error AddToRecord(const QString &path, const QString &lineName,
                  const std::function<void(Record &)> &add);
// The events added to the record (as AddToRecord).
Error AppendEvents(const QString &path, const QString &lineName, const QList<RecordEvent> &events);

// A check of a planned module as the record keeps it: "as planned", "differs",
// "swapped", or the error's status word.
RecordCheck RecordCheckOf(const LineModule &planned, const ModuleCheck &check,
                          const QDateTime &time, const QString &operatorName);
// The event of a check (its result, the items that differ).
RecordEvent CheckedEvent(const RecordCheck &check);
// The found hardware id taken into the line file for a planned module.
RecordEvent AdoptedEvent(const LineModule &planned, quint16 found, const QDateTime &time);

} // namespace client
