// A command against a module whose every reply comes again later (a second
// module at its address, a repeater, an adapter that echoes), or that answers
// later than the timeout while the command tries again: it exits 0 only with the
// values the module holds for those registers, and otherwise 3, saying what it
// heard, with nothing printed as a value. On the simulator with and without its
// line timing.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/base/Items.h"
#include "client/module/ModuleConfig.h"
#include "protocol/RegisterMap.h"

#include <QtTest>

using namespace client;

namespace {

enum class Command { Backup, Offsets };

// Distinct values in the registers the commands read, so that one register's
// answer taken for another's shows; set from the simulator's side.
bool prime(SimProcess &sim)
{
    for (int c = 1; c <= Channels; ++c) {
        const struct
        {
            Item item;
            int value;
        } held[] = {
            { Item::InputType, regmap::InputTypeCodes[c % regmap::InputTypeCodes.size()] },
            { Item::Offset, 3 * (c - 1) + 1 },
            { Item::ErrorOutput, 500 + c - 1 },
        };
        for (const auto &h : held) {
            if (!sim.command(QStringLiteral("hold %1 %2").arg(RegisterOf(h.item, c)).arg(h.value))
                         .startsWith(QLatin1String("ok")))
                return false;
        }
    }
    return true;
}

int simRegister(SimProcess &sim, quint16 reg)
{
    return sim.command(QStringLiteral("get %1").arg(reg)).section(QLatin1Char(' '), -1).toInt();
}

// What the command printed that the module does not hold.
QStringList wrongValues(Command command, const CliResult &r, SimProcess &sim)
{
    QStringList wrong;
    const auto judge = [&](const QString &what, int printed, int held) {
        if (printed != held)
            wrong << QStringLiteral("%1: %2, the module's %3").arg(what).arg(printed).arg(held);
    };
    if (command == Command::Backup) {
        const Result<Backup> b = FromJson(r.out);
        if (!b.ok())
            return { QStringLiteral("no backup: ") + b.error.message() };
        for (int c = 1; c <= Channels; ++c) {
            const ChannelConfig &ch = b.value.config.channels[c - 1];
            judge(QStringLiteral("input type %1").arg(c), ch.inputType,
                  simRegister(sim, RegisterOf(Item::InputType, c)));
            judge(QStringLiteral("offset %1").arg(c), ch.offset,
                  simRegister(sim, RegisterOf(Item::Offset, c)));
            judge(QStringLiteral("error output %1").arg(c), ch.errorOutput,
                  simRegister(sim, RegisterOf(Item::ErrorOutput, c)));
        }
        return wrong;
    }
    const QList<QStringList> records = parseCsv(r.out);
    if (records.size() != Channels + 1)
        return { QStringLiteral("%1 records").arg(records.size()) };
    for (int c = 1; c <= Channels; ++c)
        judge(QStringLiteral("offset %1").arg(c), records[c][3].toInt(),
              simRegister(sim, RegisterOf(Item::Offset, c)));
    return wrong;
}

} // namespace

Q_DECLARE_METATYPE(Command)

class TestCliAnswers : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheModulesValues_data();
    void onlyTheModulesValues();
};

void TestCliAnswers::onlyTheModulesValues_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QStringList>("options"); // of the command
    QTest::addColumn<Command>("command");
    // A module that answers twice at once is told at once, whatever the command.
    QTest::addColumn<bool>("told");

    const struct
    {
        const char *name;
        QStringList simulator;
        QStringList options;
        bool told;
    } faults[] = {
        { "copy after 5 ms", simArgs({ "--answer-again-ms", "5" }), {}, true },
        { "copy after 15 ms", simArgs({ "--answer-again-ms", "15" }), {}, true },
        { "copy after 40 ms", simArgs({ "--answer-again-ms", "40" }), {}, false },
        { "copy after 5 ms, line timing", { "--answer-again-ms", "5" }, {}, false },
        { "copy after 15 ms, line timing", { "--answer-again-ms", "15" }, {}, false },
        { "copy after 40 ms, line timing", { "--answer-again-ms", "40" }, {}, false },
        { "330 ms late, 1 retry, line timing",
          { "--delay-ms", "330" },
          { "--timeout", "159", "--retries", "1" },
          false },
        { "330 ms late, 1 retry", simArgs({ "--delay-ms", "330" }),
          { "--timeout", "159", "--retries", "1" }, false },
    };
    const struct
    {
        const char *name;
        Command command;
        QStringList args;
    } commands[] = {
        { "backup", Command::Backup, { "backup" } },
        { "offsets", Command::Offsets,
          { "get", "offset", "--channel", "all", "--format", "csv" } },
    };
    for (const auto &f : faults) {
        for (const auto &c : commands)
            QTest::addRow("%s: %s", f.name, c.name)
                    << f.simulator << c.args + f.options << c.command
                    << (f.told && c.command == Command::Backup);
    }
}

void TestCliAnswers::onlyTheModulesValues()
{
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, options);
    QFETCH(Command, command);
    QFETCH(bool, told);
    SimProcess sim(simulator);
    QVERIFY(sim.started());
    QVERIFY(prime(sim));
    const CliResult r = runCli(onSim(sim) + options);
    QVERIFY2(r.exitCode == 0 || r.exitCode == 3, qPrintable(diagnostics(r)));
    if (r.exitCode == 3) {
        // Told, with nothing printed as the module's.
        QVERIFY2(r.out.isEmpty() || command == Command::Offsets, qPrintable(diagnostics(r)));
        QVERIFY2(!r.err.isEmpty(), qPrintable(diagnostics(r)));
        if (told)
            QVERIFY2(r.err.contains("Two answers to one request")
                             && r.err.contains("second module at station 1"),
                     qPrintable(diagnostics(r)));
        if (command == Command::Offsets) {
            // The channels read before the fault was heard are the module's.
            const QList<QStringList> records = parseCsv(r.out);
            for (qsizetype c = 1; c < records.size(); ++c)
                QCOMPARE(records[c][3].toInt(), simRegister(sim, RegisterOf(Item::Offset, int(c))));
        }
        return;
    }
    QVERIFY2(!told, qPrintable(diagnostics(r)));
    const QStringList wrong = wrongValues(command, r, sim);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; ")) + diagnostics(r)));
}

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    if (!config.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    TestCliAnswers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_answers.moc"
