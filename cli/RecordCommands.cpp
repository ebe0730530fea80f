// check, calibrate and loopcheck: the commissioning of a line's modules against
// their plan, a reference and their wiring, each result kept in the line's record
// beside the line file.
#include "cli/Session.h"

#include "cli/LineOutput.h"
#include "client/base/SafeFile.h"
#include "client/base/Texts.h"
#include "client/line/Calibration.h"
#include "client/line/Check.h"
#include "client/line/LoopCheck.h"
#include "client/line/Record.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>

#include <cmath>
#include <cstdio>

namespace cli {

namespace {

QString Signed(double celsius, int decimals = 2)
{
    return client::SignedDegreesText(celsius, decimals);
}

QString Degrees(double celsius, int decimals = 2)
{
    return QString::number(celsius, 'f', decimals);
}

QString HardwareIdText(quint16 id)
{
    return client::FormatValue(client::Item::HardwareId, id);
}

// The line's record, read before anything is sent (a damaged record stops the
// command) and written whole once the work is done. What the command added goes
// into the record as it is at the save: a line window or another command may
// have added to it during a calibration or a loop check that took minutes.
struct RecordScope
{
    QString path;
    client::Record record;
    // The record as last read or saved. The entries of record past the length of the same list
    // here are what this command added: with 3 checks loaded and 5 in record, save passes on the
    // last 2.
    client::Record loaded;

    // Gives the problem as text, or an empty string when the record can be used. Callers do this
    // before opening the port, so that neither an unwritable path nor a damaged file comes to
    // light only after the work.
    QString load(const QString &linePath, const client::Line &line)
    {
        path = client::RecordPathFor(linePath);
        if (const QString problem = client::OutputPathProblem(path); !problem.isEmpty())
            return Session::tr("Cannot write the record: %1.").arg(problem);
        const auto read = client::ReadRecordFile(path);
        if (!read.ok())
            return read.error.message();
        record = loaded = read.value;
        // A record without a name yet takes the line's. Only record gets it, not loaded; save
        // hands it to AddToRecord beside the entries.
        if (record.line.isEmpty())
            record.line = line.name;
        return {};
    }
    void event(const QString &module, int channel, const char *kind, const QString &item,
               const QString &from, const QString &to, const QString &detail = {})
    {
        record.events << client::RecordEvent { QDateTime::currentDateTime(),
                                               module,
                                               channel,
                                               QString::fromLatin1(kind),
                                               item,
                                               from,
                                               to,
                                               detail };
    }
    // Appends only the new tail of each list, so the lists of record may grow at the end but must
    // not be reordered or shortened. After a success loaded catches up, and a second save would
    // add nothing twice; after a failure the same entries stay pending.
    client::Error save()
    {
        const client::Error e = client::AddToRecord(path, record.line, [&](client::Record &r) {
            r.checks << record.checks.mid(loaded.checks.size());
            r.calibrations << record.calibrations.mid(loaded.calibrations.size());
            r.loopChecks << record.loopChecks.mid(loaded.loopChecks.size());
            r.events << record.events.mid(loaded.events.size());
            r.signOffs << record.signOffs.mid(loaded.signOffs.size());
        });
        if (e.ok())
            loaded = record;
        return e;
    }
};

// A line from standard input; empty at its end.
std::optional<QString> AnswerLine()
{
    QFile in;
    // Through the C library's stdin: what the next question reads stays in its buffer.
    if (!in.open(stdin, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::DontCloseHandle))
        return std::nullopt;
    const QByteArray line = in.readLine();
    // Enter alone still reads a newline, so it comes back as an empty text, not as nothing.
    // calibrate rests on this: Enter goes on to the next point, the end of the input stops it.
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromLocal8Bit(line).trimmed();
}

// Asks on stderr; only "y" or "yes" is a yes.
bool Ask(Session &s, const QString &question)
{
    // With --yes nothing is asked or printed. Without it the end of the input counts as no, so a
    // script that forgets the option changes nothing.
    if (s.has(Opt::Yes))
        return true;
    s.err << question << QStringLiteral(" [y/N] ");
    s.err.flush();
    const auto answer = AnswerLine();
    return answer
            && (answer->compare(QLatin1String("y"), Qt::CaseInsensitive) == 0
                || answer->compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0);
}

// The one module a command of a single module works on, or a usage exit.
std::optional<int> OneModule(Session &s, const char *command)
{
    // The sense is turned round: a value is the exit code of a refusal, nothing means go on.
    // --module must be given even if the line has a single module, and "A,A" passes because
    // readLineOptions keeps a repeated name once.
    if (!s.lineFile)
        return s.usage(Session::tr("%1 needs --line FILE and --module NAME.")
                               .arg(QString::fromLatin1(command)));
    if (!s.has(Opt::Module) || s.lineModules.size() != 1)
        return s.usage(Session::tr("%1 needs --module NAME: one module of the line.")
                               .arg(QString::fromLatin1(command)));
    return std::nullopt;
}

std::optional<double> DegreesOption(Session &s, Opt opt, double low, double high,
                                    const QString &what)
{
    bool ok = false;
    const double d = s.value(opt).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < low || d > high) {
        s.usage(Session::tr("--%1 needs %2 in degrees Celsius, not \"%3\".")
                        .arg(OptionName(opt), what, s.value(opt)));
        return std::nullopt;
    }
    return d;
}

// Needs lineFile to be set, as it is in check, calibrate and loopCheck by the time they call this.
// An --operator given blank yields an empty name, not the file's.
QString OperatorOf(const Session &s)
{
    return s.has(Opt::Operator) ? s.value(Opt::Operator).trimmed() : s.lineFile->operatorName;
}

} // namespace

// Reads the modules, sets aside calibrated offsets, asks about adopting ids, then reports, and
// writes last. The question comes before the report because the exit code, the summary and the
// record all depend on its answer.
int Session::check()
{
    if (!lineFile)
        return usage(tr("check needs --line FILE."));
    const QString linePath = value(Opt::Line);
    // Adopting rewrites the line file itself, so its path is tested before any module is asked.
    // checkOutputPath has already printed the reason, hence the bare exit code.
    if (has(Opt::Adopt) && !checkOutputPath(linePath))
        return ExitUsage;
    RecordScope scope;
    if (const QString problem = scope.load(linePath, *lineFile); !problem.isEmpty())
        return badFile(problem);
    // The plan is the file's own link, not options given for this run.
    client::Line planned = *lineFile;
    // readLineOptions put this run's settings into lineFile->link, so the file is read once more
    // for its own. The modules stay those already read.
    if (const auto original = client::ReadLineFile(linePath); original.ok())
        planned.link = original.value.link;
    if (const auto failed = openModule())
        return *failed;

    QList<client::ModuleCheck> checks;
    {
        QEventLoop loop;
        // The callback may come before CheckModules returns. quit on a loop that is not running
        // does nothing, and exec would then wait for ever; the flag avoids that.
        bool finished = false;
        client::CheckModules(*client, planned, lineModules, [&](QList<client::ModuleCheck> all) {
            checks = std::move(all);
            finished = true;
            loop.quit();
        });
        if (!finished)
            loop.exec();
    }
    // An offset that a calibration trimmed is the module as commissioned.
    for (client::ModuleCheck &c : checks) {
        if (!c.found)
            continue;
        const client::LineModule &m = planned.modules.at(c.module);
        QList<client::PlanDifference> calibrated;
        // The differences that the record's calibrations explain move to calibrated. They are
        // mentioned in a note but no longer count, so a trimmed offset alone does not make the
        // check fail.
        c.differences = client::WithoutCalibratedOffsets(c.differences, scope.record, m.name,
                                                         *c.found, &calibrated);
        for (const client::PlanDifference &d : calibrated)
            note(tr("%1 CH%2 offset %3: as calibrated (planned %4).")
                         .arg(ModuleLabel(m), QString::number(d.channel), d.found, d.planned));
    }

    // Ids to adopt: every module that answered with another id than the file's, or
    // where the file holds none yet.
    QList<int> adopt;
    if (has(Opt::Adopt)) {
        QStringList changes;
        for (int i = 0; i < checks.size(); ++i) {
            const client::ModuleCheck &c = checks[i];
            const client::LineModule &m = planned.modules.at(c.module);
            if (!c.found || m.hardwareId == c.found->hardwareId)
                continue;
            // These are positions in checks, not in the line's modules. With --module the two can
            // differ: checking only the third module gives position 0 here, while checks[0].module
            // is 2.
            adopt << i;
            changes << tr("%1: %2 -> %3")
                               .arg(m.name,
                                    m.hardwareId ? HardwareIdText(*m.hardwareId) : tr("none"),
                                    HardwareIdText(c.found->hardwareId));
        }
        if (adopt.isEmpty()) {
            note(tr("Every module that answered has the hardware id the line file holds: "
                    "nothing to adopt."));
        } else if (!Ask(*this, tr("Write the hardware ids found into %1 (%2)?")
                                       .arg(linePath, changes.join(QStringLiteral("; "))))) {
            note(tr("Nothing was written into %1.").arg(linePath));
            // With the list emptied the rest runs as without --adopt: ids that differ count as
            // differences and the line file is left alone.
            adopt.clear();
        }
    }

    int exit = ExitDone;
    QList<QStringList> rows;
    QStringList summary;
    QJsonArray array;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < checks.size(); ++i) {
        const client::ModuleCheck &c = checks[i];
        const client::LineModule &m = planned.modules.at(c.module);
        const bool adopted = adopt.contains(i);
        const client::RecordCheck rc = client::RecordCheckOf(m, c, now, OperatorOf(*this));
        QJsonObject o { { QStringLiteral("module"), m.name },
                        { QStringLiteral("station"), m.address } };
        // A module that did not answer has one row and no list of differences. The exit code is
        // merged with the one so far, not overwritten, so the outcome of a later module does not
        // simply replace it.
        if (!c.error.ok()) {
            exit = WorseExit(exit, ExitCodeFor(c.error));
            summary << ModuleLabel(m) + QStringLiteral(": ") + c.error.message();
            rows << QStringList { m.name, QString::number(m.address), tr("answer"), tr("answer"),
                                  c.error.status() };
            o.insert(QStringLiteral("status"), c.error.status());
        } else {
            QJsonArray diffs;
            int left = 0; // differences an adoption does not mend
            for (const client::PlanDifference &d : c.differences) {
                rows << QStringList { m.name, QString::number(m.address),
                                      client::DifferenceItemText(d), d.planned, d.found };
                QJsonObject dj { { QStringLiteral("item"), d.item },
                                 { QStringLiteral("planned"), d.planned },
                                 { QStringLiteral("found"), d.found } };
                if (d.channel)
                    dj.insert(QStringLiteral("channel"), d.channel);
                diffs.append(dj);
                // An id just adopted no longer counts against the module, other differences do. A
                // module with a new id and a wrong offset leaves 1 and brings in ExitVerify; with
                // the new id alone it leaves 0.
                if (!(adopted && d.item == QLatin1String("hardware-id")))
                    ++left;
            }
            if (left > 0)
                exit = WorseExit(exit, ExitVerify);
            // The swapped text takes both ids from the first difference, so it relies on swapped()
            // being true only when the hardware id stands first there.
            if (c.asPlanned())
                summary << tr("%1: as planned.").arg(ModuleLabel(m));
            else if (c.swapped())
                summary << tr("%1: another module is in its place (swapped): it answers with "
                              "every planned value, but its hardware id is %2, not %3.")
                                   .arg(ModuleLabel(m), c.differences.first().found,
                                        c.differences.first().planned);
            else
                summary << (c.differences.size() == 1
                                    ? tr("%1: 1 difference from the plan.").arg(ModuleLabel(m))
                                    : tr("%1: %2 differences from the plan.")
                                              .arg(ModuleLabel(m),
                                                   QString::number(c.differences.size())));
            o.insert(QStringLiteral("status"), rc.result);
            o.insert(QStringLiteral("hardwareId"), c.found->hardwareId);
            o.insert(QStringLiteral("differences"), diffs);
        }
        if (adopted) {
            const QString was = m.hardwareId ? HardwareIdText(*m.hardwareId) : tr("none");
            summary << tr("%1: hardware id %2 adopted (was %3).")
                               .arg(ModuleLabel(m), HardwareIdText(c.found->hardwareId), was);
            scope.record.events << client::AdoptedEvent(m, c.found->hardwareId, now);
            o.insert(QStringLiteral("adopted"), true);
        }
        // Modules that failed to answer are recorded too, so the record shows that they were
        // tried.
        scope.record.checks << rc;
        scope.record.events << client::CheckedEvent(rc);
        array.append(o);
    }

    // CSV carries only the rows of differences and of modules without an answer, so a line that is
    // as planned gives the header alone. The table has the summary below it. influx cannot get
    // here: readCommonOptions refuses it outside watch.
    if (format == OutputFormat::Json) {
        print(Json(array));
    } else if (format == OutputFormat::Csv) {
        QString text = CsvRecord({ QStringLiteral("module"), QStringLiteral("station"),
                                   QStringLiteral("item"), QStringLiteral("planned"),
                                   QStringLiteral("found") })
                + QLatin1Char('\n');
        for (const QStringList &r : rows)
            text += CsvRecord(r) + QLatin1Char('\n');
        print(text);
    } else {
        QString text;
        if (!rows.isEmpty())
            text = TableText({ tr("MODULE"), tr("STATION"), tr("ITEM"), tr("PLANNED"),
                               tr("FOUND") },
                             rows)
                    + QLatin1Char('\n');
        print(text + summary.join(QLatin1Char('\n')));
    }

    // The line file goes before the record: if it cannot be written the command ends here, and no
    // adoption is recorded that did not happen. saved starts from planned, which took its link
    // from the second reading of the file, so a --port given for this run does not slip in.
    if (!adopt.isEmpty()) {
        client::Line saved = planned;
        for (int i : adopt)
            saved.modules[checks[i].module].hardwareId = checks[i].found->hardwareId;
        if (const client::Error e = client::WriteWholeFile(linePath, client::LineFileBytes(saved));
            !e.ok())
            return fail(e);
        note(tr("The hardware ids found are in %1.").arg(linePath));
    }
    if (const client::Error e = scope.save(); !e.ok())
        return fail(AfterSending(e));
    return exit;
}

// The options and the record are checked before the port is opened. From there: read the offset,
// sample at each reference, propose one offset, ask, write it, sample again and judge. --yes skips
// the question about the offset but not the pause at each test point.
int Session::calibrate()
{
    if (const auto bad = OneModule(*this, "calibrate"))
        return *bad;
    if (!has(Opt::Channel))
        return usage(tr("calibrate needs --channel N."));
    const auto channel = channelOption(false);
    if (!channel)
        return ExitUsage;
    if (!has(Opt::Reference))
        return usage(tr("calibrate needs --reference CELSIUS: the reference temperature."));
    QList<double> references;
    for (const QString &part : value(Opt::Reference).split(QLatin1Char(','))) {
        bool ok = false;
        const double d = part.trimmed().toDouble(&ok);
        // A single bad part refuses the whole list, and so does a trailing comma, since the empty
        // part is no number.
        if (!ok || !std::isfinite(d) || d < -273.15 || d > 3276.7)
            return usage(tr("--reference needs temperatures in degrees Celsius, separated by "
                            "commas, not \"%1\".")
                                 .arg(value(Opt::Reference)));
        references << d;
    }
    double tolerance = client::DefaultCalibrationTolerance;
    if (has(Opt::Tolerance)) {
        const auto t = DegreesOption(*this, Opt::Tolerance, 0.01, 100, tr("a tolerance"));
        if (!t)
            return ExitUsage;
        tolerance = *t;
    }
    int samples = client::DefaultCalibrationSamples;
    if (has(Opt::Samples)) {
        const auto n = intOption(Opt::Samples, 2, 1000, tr("a number of readings"));
        if (!n)
            return ExitUsage;
        samples = *n;
    }
    double interval = client::DefaultCalibrationIntervalS;
    if (has(Opt::Interval)) {
        const auto i = secondsOption(Opt::Interval, 0, tr("a time between readings"));
        if (!i)
            return ExitUsage;
        interval = *i;
    }
    const QString linePath = value(Opt::Line);
    RecordScope scope;
    if (const QString problem = scope.load(linePath, *lineFile); !problem.isEmpty())
        return badFile(problem);
    const client::LineModule &m = lineFile->modules.at(lineModules.first());
    client::Calibration cal;
    cal.module = m.name;
    cal.channel = *channel;
    // Channels count from 1 and the list from 0: channel 3 is channels[2]. channelOption has
    // already refused 0 and below.
    cal.tag = m.channels[*channel - 1].tag;
    cal.operatorName = OperatorOf(*this);
    cal.tolerance = tolerance;
    cal.samples = samples;
    // The instrument is given once: later calibrations keep the record's last one.
    if (!scope.record.calibrations.isEmpty())
        cal.instrument = scope.record.calibrations.last().instrument;
    if (has(Opt::Instrument))
        cal.instrument.name = value(Opt::Instrument).trimmed();
    if (has(Opt::InstrumentSerial))
        cal.instrument.serial = value(Opt::InstrumentSerial).trimmed();
    if (has(Opt::CertificateDue)) {
        cal.instrument.certificateDue
                = QDate::fromString(value(Opt::CertificateDue).trimmed(), Qt::ISODate);
        if (!cal.instrument.certificateDue.isValid())
            return usage(tr("--certificate-due needs a date as YYYY-MM-DD, not \"%1\".")
                                 .arg(value(Opt::CertificateDue)));
    }
    if (cal.instrument.certificateDue.isValid()
        && cal.instrument.certificateDue < QDate::currentDate())
        note(tr("The reference instrument's certificate ran out on %1.")
                     .arg(cal.instrument.certificateDue.toString(Qt::ISODate)));
    if (const auto failed = openModule())
        return *failed;
    // The client was opened with the settings of line, so the module's own station address must be
    // set before the first read.
    client->setAddress(m.address);
    const QString where = tr("CH%1 of %2").arg(QString::number(*channel), ModuleLabel(m));

    const auto before
            = await<quint16>([&](auto done) { client->read(client::Item::Offset, *channel, done); });
    if (!before.ok())
        return fail(before.error);
    // The register is read as 16 unsigned bits but holds a signed number: 65531 is -5. The write
    // below casts the other way.
    cal.offsetBefore = static_cast<qint16>(before.value);
    // Stays equal to the old offset until a write succeeds, so an early end records an unchanged
    // offset.
    cal.offsetAfter = cal.offsetBefore;

    // Whatever happens from here is recorded.
    const auto finish = [&](int exit) {
        cal.time = QDateTime::currentDateTime();
        scope.record.calibrations << cal;
        if (const client::Error e = scope.save(); !e.ok())
            return fail(AfterSending(e));
        note(tr("The calibration is in the record %1.").arg(scope.path));
        return exit;
    };
    // The same number of readings at the same spacing serves for as found and as left, so the two
    // can be compared. An interval of 0.25 s becomes 250 ms.
    const auto sample = [&]() {
        return await<QList<qint16>>([&](auto done) {
            client::SampleChannel(*client, *channel, samples, qRound(interval * 1000), done);
        });
    };

    for (int i = 0; i < references.size(); ++i) {
        const double reference = references[i];
        // With a single reference nobody is asked: the sensor is taken to be at that temperature
        // already.
        if (references.size() > 1) {
            err << tr("Test point %1 of %2: bring the reference to %3 °C, then press Enter.")
                            .arg(QString::number(i + 1), QString::number(references.size()),
                                 Degrees(reference, 1))
                << QLatin1Char('\n');
            err.flush();
            if (!AnswerLine()) {
                note(tr("Ended before test point %1: nothing was written.").arg(i + 1));
                return finish(ExitUsage);
            }
        }
        const auto read = sample();
        if (!read.ok()) {
            note(where + QStringLiteral(": ") + read.error.message());
            // A failed sensor is no reading to calibrate on.
            if (read.error.kind == client::ErrorKind::VerifyFailed)
                return finish(ExitSensor);
            return finish(ExitCodeFor(read.error));
        }
        const client::SampleStats stats = client::StatsOf(read.value);
        client::CalibrationPoint point;
        point.reference = reference;
        point.asFoundMean = stats.mean;
        point.asFoundSpread = stats.spread;
        // The point is kept before it is tested for steadiness, so a calibration refused for its
        // spread still shows the readings it was refused for.
        cal.points << point;
        print(tr("Point %1: reference %2 °C, as found %3 ± %4 °C (%5 readings), error %6 °C.")
                      .arg(QString::number(i + 1), Degrees(reference, 1), Degrees(stats.mean),
                           Degrees(stats.spread), QString::number(stats.count),
                           Signed(point.error())));
        if (!client::Steady(stats, tolerance)) {
            // The early end skips the call after the loop, so the residuals of the points so far
            // are set here.
            client::SetResiduals(cal.points);
            print(tr("%1 is not steady: its readings spread ± %2 °C, more than the tolerance "
                     "± %3 °C. Nothing is calibrated on it; let the reference settle and try "
                     "again.")
                          .arg(where, Degrees(stats.spread), Degrees(tolerance)));
            cal.passed = false;
            return finish(ExitVerify);
        }
    }
    client::SetResiduals(cal.points);
    if (cal.points.size() > 1) {
        for (int i = 0; i < cal.points.size(); ++i)
            print(tr("Point %1: residual %2 °C once the offset is in.")
                          .arg(QString::number(i + 1), Signed(cal.points[i].residual)));
    }

    const client::OffsetProposal proposal = client::ProposeOffset(cal.offsetBefore, cal.points, cal.tolerance);
    if (!proposal.problem.isEmpty()) {
        print(tr("%1: %2; nothing was written.").arg(where, proposal.problem));
        cal.passed = false;
        return finish(ExitVerify);
    }
    const QString fromText = client::DegreesText(cal.offsetBefore);
    const QString toText = client::DegreesText(proposal.offset);
    // No change of offset means no question and no write, but the verdict below is still given;
    // the same holds when the question is answered no.
    if (proposal.offset == cal.offsetBefore) {
        print(tr("The offset stays %1 °C: no step of 0.1 °C brings the reading nearer.")
                      .arg(fromText));
    } else {
        print(tr("Proposed offset: %1 -> %2 °C.").arg(fromText, toText));
        if (Ask(*this, tr("Write offset %1 °C to %2?").arg(toText, where))) {
            const auto written = await<client::Done>([&](auto done) {
                client->write(client::Item::Offset, *channel,
                              static_cast<quint16>(proposal.offset), done);
            });
            if (!written.ok()) {
                note(where + QStringLiteral(": ") + written.error.message());
                return finish(ExitCodeFor(written.error));
            }
            // Noted before the second sampling: if that fails, the record still says that the
            // module now has the new offset.
            cal.written = true;
            cal.offsetAfter = proposal.offset;
            scope.record.events << client::OffsetWrittenEvent(cal);
            const auto again = sample();
            if (!again.ok()) {
                note(where + QStringLiteral(": ") + again.error.message());
                return finish(ExitCodeFor(again.error));
            }
            const client::SampleStats left = client::StatsOf(again.value);
            cal.asLeftMean = left.mean;
            cal.asLeftSpread = left.spread;
            // The reference still stands at the last test point, so the error left is taken
            // against that one: with references 0,100 it is the mean less 100.
            print(tr("As left: %1 ± %2 °C, error %3 °C.")
                          .arg(Degrees(left.mean), Degrees(left.spread),
                               Signed(left.mean - cal.points.last().reference)));
        } else {
            print(tr("Nothing was written: the offset stays %1 °C.").arg(fromText));
        }
    }
    cal.passed = client::CalibrationPassed(cal);
    // Only a run that came to a verdict gets this event; the earlier ends save the calibration
    // entry without it.
    scope.record.events << client::CalibratedEvent(cal);
    print(cal.passed ? tr("%1: pass (error %2 °C, tolerance ± %3 °C).")
                               .arg(where, Signed(cal.finalError()), Degrees(tolerance))
                     : tr("%1: fail (error %2 °C, tolerance ± %3 °C).")
                               .arg(where, Signed(cal.finalError()), Degrees(tolerance)));
    return finish(cal.passed ? ExitDone : ExitVerify);
}

// Reads the options, then the input type of the expected channel, then watches the module for a
// channel that moves by the rise within the time. Without --channel there is nothing to compare
// the moving channel with, and the output only names it.
int Session::loopCheck()
{
    if (const auto bad = OneModule(*this, "loopcheck"))
        return *bad;
    std::optional<int> expected;
    if (has(Opt::Channel)) {
        const auto c = channelOption(false);
        if (!c)
            return ExitUsage;
        expected = *c;
    }
    double rise = client::DefaultLoopRise;
    if (has(Opt::Rise)) {
        const auto r = DegreesOption(*this, Opt::Rise, 0.1, 1000, tr("a change"));
        if (!r)
            return ExitUsage;
        rise = *r;
    }
    double within = client::DefaultLoopWithinS;
    if (has(Opt::Within)) {
        const auto w = secondsOption(Opt::Within, 0.1, tr("a time"));
        if (!w)
            return ExitUsage;
        within = *w;
    }
    double interval = client::DefaultLoopIntervalS;
    if (has(Opt::Interval)) {
        const auto i = secondsOption(Opt::Interval, 0, tr("a time between readings"));
        if (!i)
            return ExitUsage;
        interval = *i;
    }
    RecordScope scope;
    if (const QString problem = scope.load(value(Opt::Line), *lineFile); !problem.isEmpty())
        return badFile(problem);
    const client::LineModule &m = lineFile->modules.at(lineModules.first());
    if (const auto failed = openModule())
        return *failed;
    client->setAddress(m.address);

    // Three states: empty means not judged, because no channel was named or the plan has no type
    // for it. The type is read before the watch, so a read error ends the command before anybody
    // is asked to warm a sensor.
    std::optional<bool> typeAsPlanned;
    if (expected && m.channels[*expected - 1].inputType) {
        const auto type = await<quint16>(
                [&](auto done) { client->read(client::Item::InputType, *expected, done); });
        if (!type.ok())
            return fail(type.error);
        typeAsPlanned = type.value == *m.channels[*expected - 1].inputType;
    }
    const auto label = [&](int channel) {
        const QString tag = m.channels[channel - 1].tag;
        return tag.isEmpty() ? QStringLiteral("CH%1").arg(channel)
                             : QStringLiteral("CH%1 (%2)").arg(QString::number(channel), tag);
    };

    std::optional<client::Result<client::LoopWatchResult>> result;
    {
        QEventLoop loop;
        std::function<void()> stop;
        // While the watch runs, a signal calls stop. The test is for a signal that comes before
        // WatchForMove has returned, when stop is still empty.
        const SignalScope interrupt([&] {
            if (stop)
                stop();
        });
        stop = client::WatchForMove(
                *client, rise, qRound(within * 1000), qRound(interval * 1000),
                [&](const client::Temperatures &) {
                    // The request goes out when the watch hands over temperatures, not before the
                    // call: a sensor warmed earlier could already be in the readings the change is
                    // measured from.
                    note(expected ? tr("Watching the 20 channels of %1: warm (or cool) the "
                                       "sensor of %2 now; up to %3 s for a change of %4 °C.")
                                            .arg(ModuleLabel(m), label(*expected),
                                                 QString::number(within), Degrees(rise, 1))
                                  : tr("Watching the 20 channels of %1: warm (or cool) one "
                                       "sensor now; up to %2 s for a change of %3 °C.")
                                            .arg(ModuleLabel(m), QString::number(within),
                                                 Degrees(rise, 1)));
                },
                [&](client::Result<client::LoopWatchResult> r) {
                    result = std::move(r);
                    loop.quit();
                });
        // result doubles as the finished flag that check uses: if the callback has already run,
        // exec would wait for a quit that has passed.
        if (!result)
            loop.exec();
    }
    // A watch that failed is not recorded, unlike a calibration that ended early. A result in
    // which nothing moved is no error; it is judged and recorded.
    if (!result->ok())
        return fail(result->error);
    const client::LoopWatchResult &w = result->value;
    client::LoopCheck lc = client::JudgeLoopCheck(m, expected, typeAsPlanned, w);
    lc.operatorName = OperatorOf(*this);

    QStringList lines;
    if (w.move) {
        const QString moved = tr("%1 moved %2 °C.").arg(label(w.move->channel),
                                                        Signed(w.move->change, 1));
        if (!expected)
            lines << moved;
        else if (w.move->channel == *expected)
            lines << moved + QLatin1Char(' ') + tr("It is the expected channel.");
        else
            lines << moved + QLatin1Char(' ')
                            + tr("It is not the expected channel %1: the sensor is wired to "
                                 "another channel than its tag says.")
                                      .arg(label(*expected));
    } else {
        lines << tr("No channel moved %1 °C within %2 s.")
                         .arg(Degrees(rise, 1), QString::number(within));
    }
    // Empty means not judged and prints no line, here and for the limits below.
    if (lc.typeAsPlanned)
        lines << (*lc.typeAsPlanned ? tr("Its input type is as planned.")
                                    : tr("Its input type is not as planned."));
    if (lc.withinRange)
        lines << (*lc.withinRange ? tr("Its reading was within its planned limits.")
                                  : tr("Its reading was not within its planned limits."));
    lines << (lc.passed ? tr("Loop check of %1: pass.").arg(ModuleLabel(m))
                        : tr("Loop check of %1: fail.").arg(ModuleLabel(m)));
    // Printed before the save, so the result is seen even if the record cannot be written.
    print(lines.join(QLatin1Char('\n')));

    lc.time = QDateTime::currentDateTime();
    scope.record.loopChecks << lc;
    scope.record.events << client::LoopCheckedEvent(lc);
    if (const client::Error e = scope.save(); !e.ok())
        return fail(AfterSending(e));
    return lc.passed ? ExitDone : ExitVerify;
}

// Opens no port: it reads the line file, adds one entry to the record and saves it. It reads the
// file itself and does not use lineFile. args must hold a name and a role before at() is called.
int Session::signOff()
{
    if (!has(Opt::Line))
        return usage(tr("signoff needs --line FILE."));
    const QString linePath = value(Opt::Line);
    const auto line = client::ReadLineFile(linePath);
    if (!line.ok())
        return usage(line.error.message());
    const QString name = args.at(0).trimmed();
    const QString role = args.at(1).trimmed();
    if (name.isEmpty() || role.isEmpty())
        return usage(tr("signoff needs a name and a role, neither empty."));
    RecordScope scope;
    if (const QString problem = scope.load(linePath, line.value); !problem.isEmpty())
        return badFile(problem);
    const client::SignOff signOff { name, role, QDateTime::currentDateTime() };
    scope.record.signOffs << signOff;
    if (const client::Error e = scope.save(); !e.ok())
        return fail(e);
    print(tr("%1 signed the record of %2 as %3 at %4.")
                  .arg(name, line.value.name.isEmpty() ? linePath : line.value.name, role,
                       client::ReadableLocalTime(signOff.time)));
    return ExitDone;
}

} // namespace cli
