// Which reply counts for a request: ModuleClient against tqm2410-sim answering
// later than the timeout or twice, and a client that opens the line while the
// late replies of the one before it still come. No value reported is another
// request's; a request without a reply of its own fails with a typed error.
#include "ClientRig.h"
#include "TestSettings.h"
#include "protocol/RegisterMap.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

enum class Command { Config, OneByOne, Writes };

// Channels the per-channel commands go over.
constexpr int Checked = 6;
// Later than the timeouts below, earlier than twice them.
constexpr int DelayMs = 150;
constexpr int ShortTimeoutMs = 100;
constexpr int LongTimeoutMs = 600;

struct Outcome
{
    int right = 0;
    QStringList wrong; // "what: reported, the module's"
    QList<Error> errors;
};

void judge(Outcome &o, const QString &what, int reported, int held)
{
    if (reported == held)
        ++o.right;
    else
        o.wrong << QStringLiteral("%1: %2, the module's %3").arg(what).arg(reported).arg(held);
}

// Distinct values in every register the commands read, so that one register's
// answer taken for another's shows. Set from the simulator's side: quick at any
// line pace.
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
            if (!sim.command(QStringLiteral("hold 0x%1 %2")
                                     .arg(RegisterOf(h.item, c), 4, 16, QLatin1Char('0'))
                                     .arg(h.value))
                         .startsWith(QLatin1String("ok")))
                return false;
        }
    }
    return true;
}

Outcome carryOut(Command command, ModuleClient &client, SimProcess &sim, int round)
{
    Outcome o;
    switch (command) {
    case Command::Config: {
        const auto r = run<ModuleConfig>([&](auto cb) { client.readConfig(cb); });
        if (!r.ok()) {
            o.errors << r.error;
            break;
        }
        const ModuleConfig &c = r.value;
        judge(o, QStringLiteral("address"), c.address, simRegister(sim, regmap::StationAddress));
        judge(o, QStringLiteral("id"), c.hardwareId, simRegister(sim, regmap::HardwareId));
        judge(o, QStringLiteral("parity"), c.parityCode, simRegister(sim, regmap::Parity));
        for (int ch = 1; ch <= Channels; ++ch) {
            const auto &v = c.channels[ch - 1];
            judge(o, QStringLiteral("input type %1").arg(ch), v.inputType,
                  simRegister(sim, RegisterOf(Item::InputType, ch)));
            judge(o, QStringLiteral("offset %1").arg(ch), v.offset,
                  simRegister(sim, RegisterOf(Item::Offset, ch)));
            judge(o, QStringLiteral("error output %1").arg(ch), v.errorOutput,
                  simRegister(sim, RegisterOf(Item::ErrorOutput, ch)));
        }
        break;
    }
    case Command::OneByOne:
        for (int ch = 1; ch <= Checked; ++ch) {
            const auto r = run<quint16>([&](auto cb) { client.read(Item::Offset, ch, cb); });
            if (r.ok())
                judge(o, QStringLiteral("offset %1").arg(ch), qint16(r.value),
                      simRegister(sim, RegisterOf(Item::Offset, ch)));
            else
                o.errors << r.error;
        }
        break;
    case Command::Writes:
        for (int ch = 1; ch <= Checked; ++ch) {
            const quint16 value = quint16(1000 * round + ch);
            const auto r = run<Done>(
                    [&](auto cb) { client.write(Item::ErrorOutput, ch, value, cb); });
            if (r.ok())
                judge(o, QStringLiteral("error output %1 written").arg(ch), value,
                      simRegister(sim, RegisterOf(Item::ErrorOutput, ch)));
            else
                o.errors << r.error;
        }
        break;
    }
    return o;
}

QString described(const Outcome &o)
{
    QStringList errors;
    for (const Error &e : o.errors)
        errors << e.message();
    return QStringLiteral("%1 right; wrong: %2; errors: %3")
            .arg(o.right)
            .arg(o.wrong.join(QStringLiteral("; ")), errors.join(QStringLiteral("; ")));
}

} // namespace

Q_DECLARE_METATYPE(Command)

class tst_Replies : public QObject
{
    Q_OBJECT
private slots:
    void noValueOfAnotherRequest_data() { faultTable(false); }
    void noValueOfAnotherRequest();
    // The same, for a module whose every reply comes again later.
    void copiesOfEveryReply_data() { faultTable(true); }
    void copiesOfEveryReply() { noValueOfAnotherRequest(); }
    void newClientAfterLateReplies();

private:
    static void faultTable(bool copies);
};

void tst_Replies::faultTable(bool copies)
{
    QTest::addColumn<QString>("fault"); // a command of the simulator
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("baud"); // 0: without line timing
    QTest::addColumn<Command>("command");
    // For a module that answers twice: what ends the fault.
    QTest::addColumn<QString>("repair");

    const QString late = QStringLiteral("delay %1").arg(DelayMs);
    const QString twiceOff = QStringLiteral("twice off");
    const QString againOff = QStringLiteral("again off");
    const struct
    {
        const char *name;
        QString fault;
        int timeoutMs;
        int retries;
        int baud;
        QString repair;
    } faults[] = {
        { "late", late, ShortTimeoutMs, 0, 0, {} },
        { "late, 2 retries", late, ShortTimeoutMs, 2, 0, {} },
        { "late, 1 retry, line timing", late, ShortTimeoutMs, 1, 115200, {} },
        { "twice", QStringLiteral("twice on"), AnswerTimeoutMs, 0, 0, twiceOff },
        { "twice, line timing", QStringLiteral("twice on"), AnswerTimeoutMs, 0, 115200, twiceOff },
        { "copy after 5 ms", QStringLiteral("again 5"), AnswerTimeoutMs, 0, 0, againOff },
        { "copy after 15 ms", QStringLiteral("again 15"), AnswerTimeoutMs, 0, 0, againOff },
        { "copy after 40 ms", QStringLiteral("again 40"), AnswerTimeoutMs, 0, 0, againOff },
        { "copy after 5 ms, 1 retry, at 9600", QStringLiteral("again 5"), AnswerTimeoutMs, 1,
          9600, againOff },
        { "copy after 15 ms, at 9600", QStringLiteral("again 15"), AnswerTimeoutMs, 0, 9600,
          againOff },
        { "copy after 40 ms, at 9600", QStringLiteral("again 40"), AnswerTimeoutMs, 0, 9600,
          againOff },
        { "copy after 5 ms, at 115200", QStringLiteral("again 5"), AnswerTimeoutMs, 0, 115200,
          againOff },
        { "copy after 40 ms, at 115200", QStringLiteral("again 40"), AnswerTimeoutMs, 0, 115200,
          againOff },
    };
    const struct
    {
        const char *name;
        Command command;
    } commands[] = {
        { "config", Command::Config },
        { "offsets one by one", Command::OneByOne },
        { "writes", Command::Writes },
    };
    for (const auto &f : faults) {
        if (QByteArray(f.name).startsWith("copy") != copies)
            continue;
        for (const auto &c : commands)
            QTest::addRow("%s: %s", f.name, c.name)
                    << f.fault << f.timeoutMs << f.retries << f.baud << c.command << f.repair;
    }
}

// Every value reported is the module's for that request, or the request fails
// typed; a timeout longer than the module's delay makes every request succeed.
// A module that answers right behind its own reply is told as two answers at
// every request; one whose copy comes later, wherever the copy lands; once the
// copies stop, every request succeeds.
void tst_Replies::noValueOfAnotherRequest()
{
    QFETCH(QString, fault);
    QFETCH(int, timeoutMs);
    QFETCH(int, retries);
    QFETCH(int, baud);
    QFETCH(Command, command);
    QFETCH(QString, repair);
    SimProcess sim(baud ? QStringList { QStringLiteral("--baud"), QString::number(baud) }
                        : simArgs());
    QVERIFY(sim.started());
    ModuleClient client;
    LineSettings line = lineTo(sim.link(), AnswerTimeoutMs);
    line.retries = retries;
    if (baud)
        line.baud = baud;
    QVERIFY(client.open(line).ok());
    QVERIFY(prime(sim));

    QVERIFY(sim.command(fault).startsWith(QLatin1String("ok")));
    client.setTimeoutMs(timeoutMs);
    const Outcome faulty = carryOut(command, client, sim, 1);
    QVERIFY2(faulty.wrong.isEmpty(), qPrintable(described(faulty)));
    for (const Error &e : faulty.errors)
        QVERIFY2(e.kind == ErrorKind::Timeout || e.kind == ErrorKind::Damaged,
                 qPrintable(described(faulty)));
    if (!repair.isEmpty()) {
        if (fault.startsWith(QLatin1String("twice"))) {
            QVERIFY2(!faulty.errors.isEmpty(), qPrintable(described(faulty)));
            for (const Error &e : faulty.errors)
                QVERIFY2(e.damage == Damage::SecondAnswer, qPrintable(described(faulty)));
        }
        QVERIFY(sim.command(repair).startsWith(QLatin1String("ok")));
        // The last copies are due within 100 ms; each exchange that hears one
        // is told, until one goes without.
        QTest::qWait(100);
        for (int i = 0; i < 10; ++i) {
            if (run<quint16>([&](auto cb) { client.read(Item::HardwareId, 0, cb); }).ok())
                break;
        }
        const Outcome repaired = carryOut(command, client, sim, 2);
        QVERIFY2(repaired.wrong.isEmpty() && repaired.errors.isEmpty(),
                 qPrintable(described(repaired)));
        QVERIFY(repaired.right > 0);
        return;
    }
    QVERIFY2(!faulty.errors.isEmpty(), qPrintable(described(faulty)));

    client.setTimeoutMs(LongTimeoutMs);
    const Outcome patient = carryOut(command, client, sim, 2);
    QVERIFY2(patient.wrong.isEmpty() && patient.errors.isEmpty(), qPrintable(described(patient)));
    QVERIFY(patient.right > 0);
}

// A client that opens the line while the late replies of the one before it still
// come waits for its own reply, and takes only that.
void tst_Replies::newClientAfterLateReplies()
{
    SimProcess sim(simArgs({ QStringLiteral("--delay-ms"), QString::number(DelayMs) }));
    QVERIFY(sim.started());
    {
        // The temperatures' late reply comes while the configuration's first
        // block waits; that block's own comes once the client has gone.
        ModuleClient before;
        QVERIFY(before.open(lineTo(sim.link(), 60)).ok());
        const auto all = run<Temperatures>([&](auto cb) { before.readTemperatures(cb); });
        QCOMPARE(all.error.kind, ErrorKind::Timeout);
        const auto config = run<ModuleConfig>([&](auto cb) { before.readConfig(cb); });
        QVERIFY2(config.error.kind == ErrorKind::Timeout || config.error.kind == ErrorKind::Damaged,
                 qPrintable(config.error.message()));
    }
    ModuleClient after;
    QVERIFY(after.open(lineTo(sim.link(), LongTimeoutMs)).ok());
    QSignalSpy received(&after, &ModuleClient::frameReceived);
    const auto id = run<quint16>([&](auto cb) { after.read(Item::HardwareId, 0, cb); });
    QVERIFY2(id.ok(), qPrintable(id.error.message()));
    QCOMPARE(int(id.value), simRegister(sim, regmap::HardwareId));
    // The late replies (of the temperatures, 45 bytes, or of the block, 17) were
    // shown and set aside, however the machine's load spread them; then the
    // client's own came.
    QVERIFY(received.size() >= 2);
    qsizetype setAside = 0;
    for (qsizetype i = 0; i + 1 < received.size(); ++i)
        setAside += received.at(i).at(0).toByteArray().size();
    QVERIFY2(setAside == 5 + 2 * 6 || setAside == 5 + 2 * Channels
                     || setAside == 10 + 2 * 6 + 2 * Channels,
             qPrintable(QString::number(setAside)));
    QCOMPARE(received.last().at(0).toByteArray().size(), 7);
}

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    if (!config.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    tst_Replies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replies.moc"
