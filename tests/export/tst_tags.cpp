// The tag list a control system imports: every channel of the chosen modules,
// its register as the register map places it (and as an independent Modbus
// master reads it at that number), its type, scale, unit, failed-sensor value and
// limits, in CSV and JSON.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"
#include "protocol/RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Two modules; the first with a tag holding a comma and a quote (a CSV cell
// that must be quoted) and limits, the second without tags.
QString writeLine(const QTemporaryDir &dir, const QString &port)
{
    client::Line line;
    line.name = QStringLiteral("二号炉");
    line.link.port = port;
    client::LineModule a;
    a.name = QStringLiteral("K2-A");
    a.address = 11;
    // Index 0 is CH1. The limits are in degrees, not in register tenths, and cover a whole number,
    // a fraction and, on the last channel, a negative one.
    a.channels[0].tag = QStringLiteral("炉温-204");
    a.channels[0].low = 20;
    a.channels[0].high = 80.5;
    a.channels[2].tag = QStringLiteral("TT,\"3\"");
    a.channels[19].high = -5;
    client::LineModule b;
    b.name = QStringLiteral("K2-B");
    b.address = 2;
    line.modules << a << b;
    const QString path = dir.filePath(QStringLiteral("line.json"));
    QFile f(path);
    // On failure the path is empty, and the tests pass it on to --line without looking at it.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The file is flushed and closed when f goes out of scope on return, before a caller can use
    // the path.
    f.write(client::LineFileBytes(line));
    return path;
}

// mbpoll reads one holding register by its number counted from 1 (its default).
std::optional<int> mbpollRead(const QString &link, int station, int holdingRegister)
{
    // Without mbpoll on the path there is no reading, and the caller's check then fails the test;
    // it is not skipped.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Type 4 asks for 16-bit holding registers and -1 for a single poll. Without the latter mbpoll
    // would keep polling and the wait below would run out.
    p.start(program, { "-m", "rtu", "-b", "9600", "-P", "none", "-a", QString::number(station),
                       "-t", "4", "-1", "-o", "2", "-r", QString::number(holdingRegister),
                       "-c", "1", link });
    // This is also false when the program did not start. If it is still running after 20 seconds,
    // the QProcess destructor kills it.
    if (!p.waitForFinished(20000))
        return std::nullopt;
    // "[41]: 	234" or, for a negative value, "[41]: 	63488 (-2048)".
    static const QRegularExpression line(R"(^\[(\d+)\]:\s+(\d+)(?: \((-?\d+)\))?\s*$)",
                                         QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromLocal8Bit(p.readAll()));
    // The number in brackets must be the register asked for, so a value from another register is
    // never taken for this one.
    if (!m.hasMatch() || m.captured(1).toInt() != holdingRegister)
        return std::nullopt;
    // mbpoll prints the register unsigned and adds the signed value in parentheses when it is
    // negative. Without the parentheses the cast does the same: 63488 becomes 63488 - 65536 =
    // -2048.
    return m.captured(3).isEmpty() ? int(std::int16_t(m.captured(2).toInt()))
                                   : m.captured(3).toInt();
}

} // namespace

class TestTags : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;
    // The tests here that need a line file all write the same line.json in this directory, each
    // with its own port, so each must write it before running the command.
    QTemporaryDir dir;

private slots:
    void csvFollowsTheRegisterMap()
    {
        // No simulator is started for this port: the list has to come from the line file and the
        // register map alone.
        const QString file = writeLine(dir, QStringLiteral("COM7"));
        const CliResult r = runCli({ "tags", "--line", file, "--format", "csv" });
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
        QVERIFY2(r.out.contains("\r\n"), "records end with CRLF");
        const QList<QStringList> rows = parseCsv(r.out);
        QCOMPARE(rows.size(), 1 + 2 * regmap::Channels);
        const QStringList header = rows[0];
        QCOMPARE(header,
                 QStringList({ "line", "module", "station", "port", "channel", "tag", "address",
                               "holding_register", "modicon", "data_type", "scale", "unit",
                               "failed_value", "low", "high" }));
        // Cells are found by column name, which is why the header is compared first. For an
        // unknown name indexOf() gives -1 and value() an empty string, so a misspelt column fails
        // a comparison and does not crash.
        const auto cell = [&](const QStringList &row, const char *name) {
            return row.value(header.indexOf(QLatin1String(name))).trimmed();
        };
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList &row = rows[i];
            // Row 0 is the header, rows 1 to 20 are K2-A and 21 to 40 K2-B. Row 21 gives (21 - 1)
            // % 20 + 1 = 1, the second module's CH1.
            const bool first = i <= regmap::Channels;
            const int channel = (i - 1) % regmap::Channels + 1;
            const int reg = regmap::Temperature1 + channel - 1;
            QCOMPARE(cell(row, "line"), QStringLiteral("二号炉"));
            QCOMPARE(cell(row, "module"), first ? QStringLiteral("K2-A") : QStringLiteral("K2-B"));
            QCOMPARE(cell(row, "station"), first ? QStringLiteral("11") : QStringLiteral("2"));
            QCOMPARE(cell(row, "port"), QStringLiteral("COM7"));
            QCOMPARE(cell(row, "channel").toInt(), channel);
            QCOMPARE(cell(row, "address").toInt(), reg);
            // The same register under three ways of counting: the address starts at 0, the holding
            // register at 1 and the Modicon number at 40001. Address 0 would be listed as 0, 1 and
            // 40001.
            QCOMPARE(cell(row, "holding_register").toInt(), reg + 1);
            QCOMPARE(cell(row, "modicon").toInt(), 40001 + reg);
            QCOMPARE(cell(row, "data_type"), QStringLiteral("INT16"));
            QCOMPARE(cell(row, "scale"), QStringLiteral("0.1"));
            QCOMPARE(cell(row, "unit"), QStringLiteral("°C"));
            QCOMPARE(cell(row, "failed_value").toInt(), int(regmap::SensorError));
        }
        QCOMPARE(cell(rows[1], "tag"), QStringLiteral("炉温-204"));
        QCOMPARE(cell(rows[1], "low"), QStringLiteral("20"));
        QCOMPARE(cell(rows[1], "high"), QStringLiteral("80.5"));
        // A tag or limit that is not set is an empty cell; a 0 would read as a real limit of 0
        // degrees.
        QCOMPARE(cell(rows[2], "tag"), QString());
        QCOMPARE(cell(rows[2], "low"), QString());
        // The comma and both quotes must come back from the quoted cell unchanged.
        QCOMPARE(cell(rows[3], "tag"), QStringLiteral("TT,\"3\""));
        QCOMPARE(cell(rows[20], "high"), QStringLiteral("-5"));
    }

    void jsonOfTheChosenModule()
    {
        const QString file = writeLine(dir, QStringLiteral("tcp://10.0.0.7:502"));
        const CliResult r = runCli({ "tags", "--line", file, "--module", "K2-A", "--format", "json" });
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
        const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(rows.size(), regmap::Channels);
        for (int c = 1; c <= regmap::Channels; ++c) {
            const QJsonObject o = rows[c - 1].toObject();
            QCOMPARE(o["module"].toString(), QStringLiteral("K2-A"));
            // toInt() gives 0 for a JSON string, so this also requires a number and not "11" in
            // quotes.
            QCOMPARE(o["station"].toInt(), 11);
            QCOMPARE(o["port"].toString(), QStringLiteral("tcp://10.0.0.7:502"));
            QCOMPARE(o["channel"].toInt(), c);
            QCOMPARE(o["address"].toInt(), regmap::Temperature1 + c - 1);
            QCOMPARE(o["modicon"].toInt(), 40001 + regmap::Temperature1 + c - 1);
            QCOMPARE(o["scale"].toDouble(), 0.1);
            QCOMPARE(o["failed_value"].toInt(), int(regmap::SensorError));
        }
        QCOMPARE(rows[0].toObject()["tag"].toString(), QStringLiteral("炉温-204"));
        QCOMPARE(rows[0].toObject()["low"].toDouble(), 20.0);
        // What is not set is null here, neither an empty string nor 0.
        QVERIFY(rows[1].toObject()["tag"].isNull());
        QVERIFY(rows[1].toObject()["high"].isNull());
    }

    // The numbers a control system is given read the channel at them, as an
    // independent master counts registers.
    void anIndependentMasterReadsTheListedRegisters()
    {
        // The stations are given in the other order than in the line file, so the rows below can
        // only be matched if the output follows the file.
        SimProcess sim(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("2,11") }));
        QVERIFY(sim.started());
        // CH3 of station 11 is failed before anything is read, so that the tool and mbpoll both
        // meet the failed value.
        QVERIFY(sim.stationCommand(11, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        const QString file = writeLine(dir, sim.link());
        const CliResult tags = runCli({ "tags", "--line", file, "--format", "json" });
        QVERIFY2(tags.exitCode == 0, qPrintable(diagnostics(tags)));
        const QJsonArray rows = QJsonDocument::fromJson(tags.out).array();
        const CliResult read = runCli({ "read", "--line", file, "--format", "json" });
        const QJsonArray modules = QJsonDocument::fromJson(read.out).array();
        QCOMPARE(modules.size(), 2);
        // The rows run module by module: 0, 2 and 6 are CH1, CH3 and CH7 of K2-A, and 20 + 19 = 39
        // is CH20 of K2-B.
        for (int i : { 0, 2, 6, regmap::Channels + 19 }) {
            const QJsonObject tag = rows[i].toObject();
            const int station = tag["station"].toInt();
            const int channel = tag["channel"].toInt();
            // The listed number goes to mbpoll as it is. Both count from 1, so any correction here
            // would hide an error in the list.
            const auto raw = mbpollRead(sim.link(), station, tag["holding_register"].toInt());
            QVERIFY2(raw, qPrintable(QStringLiteral("mbpoll at %1").arg(i)));
            const QJsonObject reading
                    = modules[station == 11 ? 0 : 1].toObject()["channels"].toArray()[channel - 1]
                              .toObject();
            if (station == 11 && channel == 3) {
                QCOMPARE(*raw, tag["failed_value"].toInt());
                QCOMPARE(reading["ok"].toBool(), false);
            } else {
                // A raw 234 times 0.1 is 23.4 only up to rounding; QCOMPARE compares doubles with
                // a tolerance, which this relies on.
                QCOMPARE(*raw * tag["scale"].toDouble(), reading["celsius"].toDouble());
            }
        }
    }

    void needsALineFile()
    {
        const CliResult r = runCli({ "tags", "--format", "csv" });
        QCOMPARE(r.exitCode, 1);
        // Nothing may reach stdout on a refusal, or a redirected file would look like a tag list.
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("--line"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestTags)
#include "tst_tags.moc"
