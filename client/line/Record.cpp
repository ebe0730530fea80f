// Implements client/line/Record.h: the commissioning record of a line.
#include "client/line/Record.h"

#include "client/base/Items.h"
#include "client/base/JsonFields.h"
#include "client/base/SafeFile.h"
#include "client/base/StrictJson.h"
#include "client/base/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace client {

namespace {

// Written as "format" by RecordFileBytes and compared exactly by RecordFromJson, so a changed mark
// makes the record files already on disk unreadable.
constexpr auto FormatMark = "tqm2410-record";
// Years of events of a large line stay far below this.
constexpr qint64 MaxRecordBytes = 64 * 1024 * 1024;

// Keys and fixed words are taken as Latin-1, so the literals passed here should stay plain ASCII;
// a UTF-8 literal with other letters would come out garbled.
QString K(const char *key)
{
    return QString::fromLatin1(key);
}

// Degrees kept to the hundredth: a mean of tenths, not the float's last digits.
QJsonValue Degrees(double celsius)
{
    // 21.4666 becomes 2146.66, is rounded to 2147 and stored as 21.47. std::round takes halves
    // away from zero, so negative temperatures round symmetrically.
    return QJsonValue(std::round(celsius * 100.0) / 100.0);
}

// An empty text leaves its key out of the object altogether. It may only be used for keys that the
// matching Read function takes as optional.
void SetOptional(QJsonObject &o, const char *key, const QString &text)
{
    if (!text.isEmpty())
        o[K(key)] = text;
}

// The ToJson overloads and the Read functions further down mirror each other key by key. A key
// added to one side has to be added to the other, including the reader's onlyKnown list.
QJsonObject ToJson(const PlanDifference &d)
{
    QJsonObject o { { K("item"), d.item }, { K("planned"), d.planned }, { K("found"), d.found } };
    // Channel 0 stands for a difference that concerns no single channel. It is left out because
    // the reader accepts only 1 to Channels here and turns a missing key back into 0.
    if (d.channel)
        o[K("channel")] = d.channel;
    return o;
}

QJsonObject ToJson(const RecordCheck &c)
{
    QJsonObject o { { K("time"), LocalIsoTime(c.time) },
                    { K("module"), c.module },
                    { K("station"), c.station },
                    { K("result"), c.result } };
    // Tested as an optional and not against zero: 0 is an id the reader accepts, while no value
    // means that the check got no answer (see RecordCheckOf).
    if (c.hardwareId)
        o[K("hardwareId")] = *c.hardwareId;
    SetOptional(o, "error", c.error);
    SetOptional(o, "operator", c.operatorName);
    // Written even when empty, unlike the optional texts around it.
    QJsonArray diffs;
    for (const PlanDifference &d : c.differences)
        diffs.append(ToJson(d));
    o[K("differences")] = diffs;
    return o;
}

QJsonObject ToJson(const Calibration &c)
{
    // Offsets are held as whole tenths of a degree and written in degrees: -12 becomes -1.2, which
    // Tenths() turns back into -12. The measured values are doubles and go through Degrees()
    // instead.
    QJsonObject o { { K("time"), LocalIsoTime(c.time) },
                    { K("module"), c.module },
                    { K("channel"), c.channel },
                    { K("tolerance"), Degrees(c.tolerance) },
                    { K("samples"), c.samples },
                    { K("offsetBefore"), c.offsetBefore / 10.0 },
                    { K("offsetAfter"), c.offsetAfter / 10.0 },
                    { K("written"), c.written },
                    { K("result"), c.passed ? K("pass") : K("fail") } };
    SetOptional(o, "tag", c.tag);
    SetOptional(o, "operator", c.operatorName);
    if (!c.instrument.isEmpty()) {
        QJsonObject ref;
        SetOptional(ref, "name", c.instrument.name);
        SetOptional(ref, "serial", c.instrument.serial);
        // An invalid date means none was given, so the key is left out; the reader would refuse a
        // text that is not a date.
        if (c.instrument.certificateDue.isValid())
            ref[K("certificateDue")] = c.instrument.certificateDue.toString(Qt::ISODate);
        o[K("instrument")] = ref;
    }
    QJsonArray points;
    for (const CalibrationPoint &p : c.points)
        points.append(QJsonObject { { K("reference"), Degrees(p.reference) },
                                    { K("asFoundMean"), Degrees(p.asFoundMean) },
                                    { K("asFoundSpread"), Degrees(p.asFoundSpread) },
                                    { K("residual"), Degrees(p.residual) } });
    o[K("points")] = points;
    // The as-left values are optionals, so a measured mean of exactly 0 is still written and stays
    // distinct from a calibration without an as-left measurement.
    if (c.asLeftMean)
        o[K("asLeftMean")] = Degrees(*c.asLeftMean);
    if (c.asLeftSpread)
        o[K("asLeftSpread")] = Degrees(*c.asLeftSpread);
    return o;
}

QJsonObject ToJson(const LoopCheck &l)
{
    QJsonObject o { { K("time"), LocalIsoTime(l.time) },
                    { K("module"), l.module },
                    { K("change"), Degrees(l.change) },
                    { K("result"), l.passed ? K("pass") : K("fail") } };
    // Expected and seen channel are independent; either may be missing. Record::lastLoopCheck
    // files the check under the expected one and falls back to the seen one.
    if (l.expected)
        o[K("expected")] = *l.expected;
    if (l.seen)
        o[K("seen")] = *l.seen;
    // This flag and the next have three states: true, false, and not determined, which is told by
    // the missing key. Writing false for an empty optional would lose that difference.
    if (l.typeAsPlanned)
        o[K("typeAsPlanned")] = *l.typeAsPlanned;
    if (l.withinRange)
        o[K("withinRange")] = *l.withinRange;
    SetOptional(o, "operator", l.operatorName);
    return o;
}

// Only time and kind are written for every event. Channel 0 and empty texts are dropped, and
// ReadEvent restores them as 0 and empty.
QJsonObject ToJson(const RecordEvent &e)
{
    QJsonObject o { { K("time"), LocalIsoTime(e.time) }, { K("kind"), e.kind } };
    SetOptional(o, "module", e.module);
    if (e.channel)
        o[K("channel")] = e.channel;
    SetOptional(o, "item", e.item);
    SetOptional(o, "from", e.from);
    SetOptional(o, "to", e.to);
    SetOptional(o, "detail", e.detail);
    return o;
}

QJsonObject ToJson(const SignOff &s)
{
    return QJsonObject { { K("name"), s.name },
                         { K("role"), s.role },
                         { K("time"), LocalIsoTime(s.time) } };
}

// Picks the ToJson overload by element type. A new overload in this unnamed namespace has to be
// declared above this template, or the call will not find it. The order of the list is kept, which
// the "last" lookups of Record depend on.
template<typename T> QJsonArray ListJson(const QList<T> &items)
{
    QJsonArray a;
    for (const T &item : items)
        a.append(ToJson(item));
    return a;
}

// The only two words accepted as the result of a calibration or loop check, and the same two that
// ToJson writes for them.
const QStringList PassFail { K("pass"), K("fail") };

// Each list of the file, element by element; the first fault ends the reading.
template<typename T, typename ReadOne>
QList<T> ReadList(JsonFields &r, const QJsonObject &o, const char *key, ReadOne readOne)
{
    // After a fault the list returned here is only partly filled. That does no harm because
    // RecordFromJson looks at r.failed() before it hands out the record.
    QList<T> out;
    const QJsonArray list = r.array(o, {}, K(key), false);
    for (qsizetype i = 0; i < list.size() && !r.failed(); ++i) {
        const QJsonObject e = r.element(list, K(key), i);
        if (r.failed())
            break;
        // The second argument names the element's place in the file, key and index, so that a
        // fault inside it can be reported where it lies.
        out << readOne(e, JsonFields::Item(K(key), i));
    }
    return out;
}

// The value_or fallbacks here and in the other readers only let the function run to its end
// without a value. Once r has failed, RecordFromJson returns the fault and the half-read entry is
// dropped.
RecordCheck ReadCheck(JsonFields &r, const QJsonObject &o, const QString &at)
{
    r.onlyKnown(o, at,
                { K("time"), K("module"), K("station"), K("hardwareId"), K("result"), K("error"),
                  K("differences"), K("operator") });
    RecordCheck c;
    c.time = r.time(o, at, K("time"), true);
    c.module = r.text(o, at, K("module"), true);
    c.station = static_cast<int>(r.whole(o, at, K("station"), 1, 247, true).value_or(1));
    // The range is checked before the cast, so narrowing to 16 bits cannot cut the id.
    if (const auto id = r.whole(o, at, K("hardwareId"), 0, 0xFFFF, false))
        c.hardwareId = static_cast<quint16>(*id);
    // Read as free text, not from a fixed list: besides "as planned", "swapped" and "differs",
    // RecordCheckOf stores the status word of an error here.
    c.result = r.text(o, at, K("result"), true);
    c.error = r.text(o, at, K("error"), false);
    c.operatorName = r.text(o, at, K("operator"), false);
    const QJsonArray diffs = r.array(o, at, K("differences"), false);
    // Done by hand and not with ReadList, because ReadList looks only at the top level of the
    // file, while these places must start with that of the enclosing check.
    for (qsizetype i = 0; i < diffs.size() && !r.failed(); ++i) {
        const QString place = JsonFields::Item(JsonFields::Place(at, K("differences")), i);
        const QJsonObject d = r.element(diffs, JsonFields::Place(at, K("differences")), i);
        r.onlyKnown(d, place, { K("item"), K("channel"), K("planned"), K("found") });
        PlanDifference pd;
        pd.item = r.text(d, place, K("item"), true);
        // A missing channel becomes 0, "no single channel". A 0 written out in the file is outside
        // the range given here.
        pd.channel = static_cast<int>(r.whole(d, place, K("channel"), 1, Channels, false).value_or(0));
        pd.planned = r.text(d, place, K("planned"), true);
        pd.found = r.text(d, place, K("found"), true);
        c.differences << pd;
    }
    return c;
}

// Gives degrees in the file as whole tenths, -0.5 as -5, the unit in which module offsets are
// compared in WithoutCalibratedOffsets.
qint16 Tenths(JsonFields &r, const QJsonObject &o, const QString &at, const char *key)
{
    return r.tenths(o, at, K(key), true).value_or(0);
}

Calibration ReadCalibration(JsonFields &r, const QJsonObject &o, const QString &at)
{
    r.onlyKnown(o, at,
                { K("time"), K("module"), K("channel"), K("tag"), K("operator"), K("instrument"),
                  K("tolerance"), K("samples"), K("points"), K("offsetBefore"),
                  K("offsetAfter"), K("written"), K("asLeftMean"), K("asLeftSpread"),
                  K("result") });
    Calibration c;
    c.time = r.time(o, at, K("time"), true);
    c.module = r.text(o, at, K("module"), true);
    c.channel = static_cast<int>(r.whole(o, at, K("channel"), 1, Channels, true).value_or(1));
    c.tag = r.text(o, at, K("tag"), false);
    c.operatorName = r.text(o, at, K("operator"), false);
    // The instrument is optional and so is each of its fields. The reads below run whether or not
    // it was present, which is why none of them may demand a key.
    const QJsonObject ref = r.object(o, at, K("instrument"), false);
    const QString refAt = JsonFields::Place(at, K("instrument"));
    r.onlyKnown(ref, refAt, { K("name"), K("serial"), K("certificateDue") });
    c.instrument.name = r.text(ref, refAt, K("name"), false);
    c.instrument.serial = r.text(ref, refAt, K("serial"), false);
    const QString due = r.text(ref, refAt, K("certificateDue"), false);
    // The date arrives as plain text, so its form is checked here. An empty text counts as no
    // date; a text that does not parse is a fault at its own place, not silently an invalid date.
    if (!due.isEmpty()) {
        c.instrument.certificateDue = QDate::fromString(due, Qt::ISODate);
        if (!c.instrument.certificateDue.isValid())
            r.fail(JsonFields::Place(refAt, K("certificateDue")),
                   QCoreApplication::translate("client::JsonFields",
                                               "is not a date (YYYY-MM-DD)"));
    }
    c.tolerance = r.number(o, at, K("tolerance"), true).value_or(0);
    c.samples = static_cast<int>(r.whole(o, at, K("samples"), 1, 10000, true).value_or(1));
    // The key is required, but the loop accepts a list without points; finalError() copes with
    // that case.
    const QJsonArray points = r.array(o, at, K("points"), true);
    const QString pointsAt = JsonFields::Place(at, K("points"));
    for (qsizetype i = 0; i < points.size() && !r.failed(); ++i) {
        const QJsonObject p = r.element(points, pointsAt, i);
        const QString pAt = JsonFields::Item(pointsAt, i);
        r.onlyKnown(p, pAt, { K("reference"), K("asFoundMean"), K("asFoundSpread"), K("residual") });
        CalibrationPoint cp;
        cp.reference = r.number(p, pAt, K("reference"), true).value_or(0);
        cp.asFoundMean = r.number(p, pAt, K("asFoundMean"), true).value_or(0);
        cp.asFoundSpread = r.number(p, pAt, K("asFoundSpread"), true).value_or(0);
        cp.residual = r.number(p, pAt, K("residual"), true).value_or(0);
        c.points << cp;
    }
    c.offsetBefore = Tenths(r, o, at, "offsetBefore");
    c.offsetAfter = Tenths(r, o, at, "offsetAfter");
    c.written = r.flag(o, at, K("written"), true).value_or(false);
    // Kept as optionals without a fallback, so that a missing measurement stays missing.
    // finalError() chooses its way of reckoning by whether the mean is there.
    c.asLeftMean = r.number(o, at, K("asLeftMean"), false);
    c.asLeftSpread = r.number(o, at, K("asLeftSpread"), false);
    c.passed = r.word(o, at, K("result"), PassFail, true) == K("pass");
    return c;
}

LoopCheck ReadLoopCheck(JsonFields &r, const QJsonObject &o, const QString &at)
{
    r.onlyKnown(o, at,
                { K("time"), K("module"), K("expected"), K("seen"), K("change"),
                  K("typeAsPlanned"), K("withinRange"), K("result"), K("operator") });
    LoopCheck l;
    l.time = r.time(o, at, K("time"), true);
    l.module = r.text(o, at, K("module"), true);
    // Tested before the cast so that a missing channel leaves the optional empty; a fallback
    // number would look like a real channel.
    if (const auto e = r.whole(o, at, K("expected"), 1, Channels, false))
        l.expected = static_cast<int>(*e);
    if (const auto s = r.whole(o, at, K("seen"), 1, Channels, false))
        l.seen = static_cast<int>(*s);
    l.change = r.number(o, at, K("change"), true).value_or(0);
    l.typeAsPlanned = r.flag(o, at, K("typeAsPlanned"), false);
    l.withinRange = r.flag(o, at, K("withinRange"), false);
    l.passed = r.word(o, at, K("result"), PassFail, true) == K("pass");
    l.operatorName = r.text(o, at, K("operator"), false);
    return l;
}

RecordEvent ReadEvent(JsonFields &r, const QJsonObject &o, const QString &at)
{
    r.onlyKnown(o, at,
                { K("time"), K("module"), K("channel"), K("kind"), K("item"), K("from"), K("to"),
                  K("detail") });
    RecordEvent e;
    e.time = r.time(o, at, K("time"), true);
    e.module = r.text(o, at, K("module"), false);
    e.channel = static_cast<int>(r.whole(o, at, K("channel"), 1, Channels, false).value_or(0));
    // Only the kinds of RecordEventKinds() are accepted. A new kind must be added there before
    // events of that kind are recorded, or the file cannot be read back.
    e.kind = r.word(o, at, K("kind"), RecordEventKinds(), true);
    e.item = r.text(o, at, K("item"), false);
    e.from = r.text(o, at, K("from"), false);
    e.to = r.text(o, at, K("to"), false);
    e.detail = r.text(o, at, K("detail"), false);
    return e;
}

// Name, role and time are all required, as ToJson writes all three unconditionally.
SignOff ReadSignOff(JsonFields &r, const QJsonObject &o, const QString &at)
{
    r.onlyKnown(o, at, { K("name"), K("role"), K("time") });
    SignOff s;
    s.name = r.text(o, at, K("name"), true);
    s.role = r.text(o, at, K("role"), true);
    s.time = r.time(o, at, K("time"), true);
    return s;
}

} // namespace

// These words are stored in the files and are therefore untranslated. Renaming or removing one
// makes records that hold it unreadable. EventKindTitle finds its title by position in this list,
// so an insertion or a reordering has to be made in both places.
const QStringList &RecordEventKinds()
{
    static const QStringList kinds { K("module lost"),     K("module back"),
                                     K("sensor failed"),   K("sensor repaired"),
                                     K("limit crossed"),   K("limit back"),
                                     K("configuration written"), K("assigned"),
                                     K("calibrated"),      K("adopted"),
                                     K("checked"),         K("loop-checked"),
                                     K("another module") };
    return kinds;
}

QString EventKindTitle(const QString &kind)
{
    // One title for each kind, in the order of RecordEventKinds(): "sensor failed" has index 2 in
    // both. The index is used without a further bound check, so this array must not be the shorter
    // one. QT_TRANSLATE_NOOP only marks the texts for translation; they are translated at the call
    // below.
    static const char *const titles[] = {
        QT_TRANSLATE_NOOP("client::Record", "module lost"),
        QT_TRANSLATE_NOOP("client::Record", "module back"),
        QT_TRANSLATE_NOOP("client::Record", "sensor failed"),
        QT_TRANSLATE_NOOP("client::Record", "sensor repaired"),
        QT_TRANSLATE_NOOP("client::Record", "limit crossed"),
        QT_TRANSLATE_NOOP("client::Record", "limit back"),
        QT_TRANSLATE_NOOP("client::Record", "configuration written"),
        QT_TRANSLATE_NOOP("client::Record", "assigned"),
        QT_TRANSLATE_NOOP("client::Record", "calibrated"),
        QT_TRANSLATE_NOOP("client::Record", "adopted"),
        QT_TRANSLATE_NOOP("client::Record", "checked"),
        QT_TRANSLATE_NOOP("client::Record", "loop-checked"),
        QT_TRANSLATE_NOOP("client::Record", "another module"),
    };
    const qsizetype at = RecordEventKinds().indexOf(kind);
    // A kind that is not in the list is shown as it stands.
    return at >= 0 ? QCoreApplication::translate("client::Record", titles[at]) : kind;
}

// The error that remains after the calibration. With an as-left mean it is that mean less the
// reference of the last point: 100.1 against 100.0 gives 0.1. Otherwise it is the plain average of
// the points' errors, 0.2 and 0.4 giving 0.3.
double Calibration::finalError() const
{
    // The as-left mean is compared with the last point, so the order of the points matters.
    // Without points there is no reference, and the function ends with 0.
    if (asLeftMean && !points.isEmpty())
        return *asLeftMean - points.last().reference;
    double sum = 0;
    for (const CalibrationPoint &p : points)
        sum += p.error();
    return points.isEmpty() ? 0 : sum / static_cast<double>(points.size());
}

// Searches from the back, so "last" means last added, not the latest time. The pointer leads into
// this record's own list: it is null when nothing matches, and must not be kept across a change to
// the list or beyond the record's life.
const RecordCheck *Record::lastCheck(const QString &module) const
{
    const auto it = std::find_if(checks.rbegin(), checks.rend(),
                                 [&](const RecordCheck &c) { return c.module == module; });
    return it == checks.rend() ? nullptr : &*it;
}

// Takes out the offset differences that a calibration explains. Planned offset 0, last calibration
// passed with offsetAfter -3, module found with -3: the difference goes to `accepted`. Found with
// -5 instead, it stays, since something else changed the offset. `accepted` may be null and is
// added to, not cleared.
QList<PlanDifference> WithoutCalibratedOffsets(const QList<PlanDifference> &differences,
                                               const Record &record, const QString &module,
                                               const ModuleConfig &found,
                                               QList<PlanDifference> *accepted)
{
    QList<PlanDifference> out;
    for (const PlanDifference &d : differences) {
        // The channel range is tested before anything else uses the number. A difference that
        // fails it gets a null calibration and is kept, so the index channel - 1 below stays
        // within the array.
        const Calibration *c = d.item == QLatin1String("offset") && d.channel >= 1
                        && d.channel <= Channels
                ? record.lastCalibration(module, d.channel)
                : nullptr;
        // Only the newest calibration of the channel counts. If that one failed, an earlier one
        // that passed no longer excuses the difference.
        if (c && c->passed && found.channels[d.channel - 1].offset == c->offsetAfter) {
            if (accepted)
                *accepted << d;
            continue;
        }
        out << d;
    }
    return out;
}

// Searched from the back like lastCheck, with the same limits on the pointer's life. It returns
// failed calibrations too; the caller has to look at `passed`.
const Calibration *Record::lastCalibration(const QString &module, int channel) const
{
    const auto it = std::find_if(calibrations.rbegin(), calibrations.rend(),
                                 [&](const Calibration &c) {
                                     return c.module == module && c.channel == channel;
                                 });
    return it == calibrations.rend() ? nullptr : &*it;
}

const LoopCheck *Record::lastLoopCheck(const QString &module, int channel) const
{
    const auto it = std::find_if(loopChecks.rbegin(), loopChecks.rend(), [&](const LoopCheck &l) {
        // A check that expected channel 3 but saw 4 belongs to channel 3. With nothing expected,
        // the seen channel decides; with neither, the value is 0, which matches none of the
        // channels from 1 up.
        return l.module == module && l.expected.value_or(l.seen.value_or(0)) == channel;
    });
    return it == loopChecks.rend() ? nullptr : &*it;
}

// Puts the record beside the line file. "plant/a.json" gives "plant/a.record.json" and
// "plant/a.b.JSON" gives "plant/a.b.record.json", as only the last suffix is cut. Any other name
// is kept whole: "plant/a.txt" gives "plant/a.txt.record.json".
QString RecordPathFor(const QString &linePath)
{
    const QFileInfo info(linePath);
    const QString base = info.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0
            ? info.completeBaseName()
            : info.fileName();
    return info.dir().filePath(base + QStringLiteral(".record.json"));
}

QByteArray RecordFileBytes(const Record &record)
{
    // QJsonObject keeps its keys sorted, so the order of the insertions here has no effect on the
    // file. The entries within each list do keep their order.
    QJsonObject o { { K("format"), K(FormatMark) }, { K("schemaVersion"), RecordSchemaVersion } };
    SetOptional(o, "line", record.line);
    o[K("checks")] = ListJson(record.checks);
    o[K("calibrations")] = ListJson(record.calibrations);
    o[K("loopChecks")] = ListJson(record.loopChecks);
    o[K("events")] = ListJson(record.events);
    o[K("signOffs")] = ListJson(record.signOffs);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Either the whole record or the first fault: a file that is partly readable gives no partial
// record.
Result<Record> RecordFromJson(const QByteArray &json)
{
    // Keys given twice and control characters are refused as in every file we read.
    const Result<QJsonDocument> parsed = ParseStrictJson(json);
    if (!parsed.ok())
        return parsed.error;
    const QJsonDocument &doc = parsed.value;
    const QJsonObject o = doc.object();
    // object() of a document that is not an object is just empty, so reading the keys above the
    // test is harmless. The mark is tested before the fields, so that some other JSON file is
    // reported as not a record, not as one with wrong keys.
    if (!doc.isObject() || o.value(K("format")).toString() != K(FormatMark))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::JsonFields",
                                                 "not a record file (\"format\" is not \"%1\")")
                             .arg(K(FormatMark)));
    // One JsonFields goes through all the readers and carries the fault between them. ReadList
    // stops as soon as it has failed, so the later lists are not walked in vain.
    JsonFields r(QCoreApplication::translate("client::JsonFields", "a record file"));
    r.version(o, RecordSchemaVersion);
    r.onlyKnown(o, {},
                { K("format"), K("schemaVersion"), K("line"), K("checks"), K("calibrations"),
                  K("loopChecks"), K("events"), K("signOffs") });
    Record record;
    record.line = r.text(o, {}, K("line"), false);
    record.checks = ReadList<RecordCheck>(r, o, "checks", [&](const QJsonObject &e, const QString &at) {
        return ReadCheck(r, e, at);
    });
    record.calibrations = ReadList<Calibration>(
            r, o, "calibrations",
            [&](const QJsonObject &e, const QString &at) { return ReadCalibration(r, e, at); });
    record.loopChecks = ReadList<LoopCheck>(
            r, o, "loopChecks",
            [&](const QJsonObject &e, const QString &at) { return ReadLoopCheck(r, e, at); });
    record.events = ReadList<RecordEvent>(r, o, "events", [&](const QJsonObject &e, const QString &at) {
        return ReadEvent(r, e, at);
    });
    record.signOffs = ReadList<SignOff>(r, o, "signOffs", [&](const QJsonObject &e, const QString &at) {
        return ReadSignOff(r, e, at);
    });
    // The single place where a fault of the fields becomes the result; a reader added above needs
    // no error handling of its own as long as it reports through r.
    if (r.failed())
        return *r.fault;
    return record;
}

// A file that does not exist yet is an empty record and no error, which lets AddToRecord start a
// new one. Callers that must tell the two apart have to test for the file themselves.
Result<Record> ReadRecordFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Record {};
    if (!info.isFile())
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::JsonFields", "%1: not a regular file")
                             .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::JsonFields", "%1: %2")
                             .arg(path, file.errorString()));
    // One byte more than the limit is asked for, so that an oversized file is noticed without
    // loading it whole: exactly 64 MiB passes, one byte more is refused.
    const QByteArray content = file.read(MaxRecordBytes + 1);
    if (content.size() > MaxRecordBytes)
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::JsonFields",
                                                 "%1: too large for a record file")
                             .arg(path));
    Result<Record> result = RecordFromJson(content);
    // The parser knows no path, so it is put before the detail here. The kind of the error stays
    // as it was.
    if (!result.ok())
        result.error.detail = QCoreApplication::translate("client::JsonFields", "%1: %2")
                                      .arg(path, result.error.detail);
    return result;
}

// Writes the record given as the entire content. To add to an existing record use AddToRecord,
// which reads the earlier entries first; they would be lost otherwise.
Error WriteRecordFile(const QString &path, const Record &record)
{
    return WriteWholeFile(path, RecordFileBytes(record));
}

// Reads, changes and writes back the whole file. When the reading fails it returns before `add` is
// called and before anything is written, so a damaged record stays on disk as it was.
Error AddToRecord(const QString &path, const QString &lineName,
                  const std::function<void(Record &)> &add)
{
    Result<Record> read = ReadRecordFile(path);
    if (!read.ok())
        return read.error;
    // The name already in the record wins; `lineName` only fills an empty one, as in a new record.
    if (read.value.line.isEmpty())
        read.value.line = lineName;
    add(read.value);
    return WriteRecordFile(path, read.value);
}

// The events go to the end in the order given. An empty list still reads and rewrites the file.
Error AppendEvents(const QString &path, const QString &lineName, const QList<RecordEvent> &events)
{
    return AddToRecord(path, lineName, [&](Record &r) { r.events << events; });
}

// Turns the outcome of a check into its record entry. Station and module name come from the plan,
// not from what was found, so a failed check can be recorded as well.
RecordCheck RecordCheckOf(const LineModule &planned, const ModuleCheck &check,
                          const QDateTime &time, const QString &operatorName)
{
    RecordCheck rc;
    rc.time = time;
    rc.module = planned.name;
    rc.station = planned.address;
    rc.operatorName = operatorName;
    rc.differences = check.differences;
    // Has to come before `found` is used: without an answer there may be no configuration to take
    // the hardware id from. The short status goes to the result, the full message to the error.
    if (!check.error.ok()) {
        rc.result = check.error.status();
        rc.error = check.error.message();
        return rc;
    }
    rc.hardwareId = check.found->hardwareId;
    // The order decides: "swapped" is considered only when the check is not as planned, and
    // "differs" is what remains.
    rc.result = check.asPlanned() ? K("as planned") : check.swapped() ? K("swapped") : K("differs");
    return rc;
}

RecordEvent CheckedEvent(const RecordCheck &check)
{
    QStringList items;
    for (const PlanDifference &d : check.differences)
        items << DifferenceItemText(d);
    // Filled by position: time, module, channel, kind, item, from, to, detail. The last four are
    // texts, so a reordering in the struct would still compile and mix them up. The result goes to
    // "to" and the differing items, joined by commas, to "detail"; channel 0 means the whole
    // module.
    return RecordEvent { check.time, check.module, 0,      K("checked"),
                         {},         {},           check.result, items.join(QStringLiteral(", ")) };
}

// Records that the hardware id found has taken the place of the planned one. If the plan had no
// id, "from" is empty and ToJson leaves the key out.
RecordEvent AdoptedEvent(const LineModule &planned, quint16 found, const QDateTime &time)
{
    return RecordEvent { time,
                         planned.name,
                         0,
                         K("adopted"),
                         K("hardware-id"),
                         planned.hardwareId ? FormatValue(Item::HardwareId, *planned.hardwareId)
                                            : QString(),
                         FormatValue(Item::HardwareId, found),
                         {} };
}

} // namespace client
