// One owner per device: a pseudo-terminal opened by its link and by /dev/pts/N is
// one device, across openers (root included, whom a terminal's exclusive mode
// lets through), and within the tool a port is claimed only once it is open.
#include "PtyPair.h"
#include "serial/ExclusiveOpen.h"
#include "serial/PortOwnership.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using PortOwnership::OpenResult;

class TestExclusive : public QObject
{
    Q_OBJECT

private slots:
    void realDeviceResolvesLinks();
    void twoNamesOneOwner_data();
    void twoNamesOneOwner();
    void claimedOnlyOnceOpen_data();
    void claimedOnlyOnceOpen();
    void holderNamed_data();
    void holderNamed();
};

void TestExclusive::realDeviceResolvesLinks()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QTemporaryDir dir;
    QVERIFY(pty.createLink(dir.filePath("link")));
    QTemporaryDir other;
    // A link to the link is the same device too.
    QVERIFY(QFile::link(pty.linkPath(), other.filePath("second")));
    QCOMPARE(RealDevice(pty.linkPath()), pty.slavePath());
    QCOMPARE(RealDevice(other.filePath("second")), pty.slavePath());
    QCOMPARE(RealDevice(pty.slavePath()), pty.slavePath());
}

void TestExclusive::twoNamesOneOwner_data()
{
    QTest::addColumn<bool>("linkFirst");
    QTest::newRow("link, then /dev/pts/N") << true;
    QTest::newRow("/dev/pts/N, then link") << false;
}

// The second opener, by the other name, finds the device busy until the first
// closes it.
void TestExclusive::twoNamesOneOwner()
{
    QFETCH(bool, linkFirst);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QTemporaryDir dir;
    QVERIFY(pty.createLink(dir.filePath("tqm2410")));
    QSerialPort first(linkFirst ? pty.linkPath() : pty.slavePath());
    QSerialPort second(linkFirst ? pty.slavePath() : pty.linkPath());
    QCOMPARE(OpenExclusive(first, QIODevice::ReadWrite), QSerialPort::NoError);
    QCOMPARE(OpenExclusive(second, QIODevice::ReadWrite), QSerialPort::PermissionError);
    QVERIFY(!second.isOpen());
    first.close();
    QCOMPARE(OpenExclusive(second, QIODevice::ReadWrite), QSerialPort::NoError);
}

void TestExclusive::claimedOnlyOnceOpen_data()
{
    QTest::addColumn<QList<int>>("results"); // what the tries give, in order
    QTest::addColumn<bool>("held"); // another window holds the device
    QTest::addColumn<int>("tries");
    QTest::addColumn<bool>("released"); // the other window had to let go
    QTest::addColumn<bool>("claimed");

    const int opened = int(OpenResult::Opened), busy = int(OpenResult::Busy),
              failed = int(OpenResult::Failed);
    QTest::newRow("free, opens") << QList<int> { opened } << false << 1 << false << true;
    QTest::newRow("held, settings refused") << QList<int> { failed } << true << 1 << false << false;
    QTest::newRow("held, busy, then opens")
            << QList<int> { busy, opened } << true << 2 << true << true;
    QTest::newRow("held, busy twice") << QList<int> { busy, busy } << true << 2 << true << false;
    QTest::newRow("busy by another program") << QList<int> { busy } << false << 1 << false << false;
}

void TestExclusive::claimedOnlyOnceOpen()
{
    QFETCH(QList<int>, results);
    QFETCH(bool, held);
    QFETCH(int, tries);
    QFETCH(bool, released);
    QFETCH(bool, claimed);
    QTemporaryDir dir;
    const QString device = dir.filePath("ttyX");
    int window = 0, other = 0;
    bool otherReleased = false;
    if (held)
        PortOwnership::Claim(&other, device, [&] { otherReleased = true; });

    int calls = 0;
    const bool ok = PortOwnership::OpenAndClaim(
            &window, device,
            [&] { return OpenResult(results.value(calls++, int(OpenResult::Failed))); }, [] {});
    QCOMPARE(ok, claimed);
    QCOMPARE(calls, tries);
    QCOMPARE(otherReleased, released);
    const void *owner = PortOwnership::OwnerOf(device);
    QCOMPARE(owner,
             claimed                     ? static_cast<const void *>(&window)
                     : held && !released ? static_cast<const void *>(&other)
                                         : nullptr);
    PortOwnership::Release(&window);
    PortOwnership::Release(&other);
}

QTEST_GUILESS_MAIN(TestExclusive)
#include "tst_exclusive.moc"

void TestExclusive::holderNamed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    // Another program's lock on the device, as this tool takes one; a program
    // that only has it open.
    QTest::newRow("lock") << QStringLiteral("exec flock -n \"$0\" sleep 30") << "flock";
    QTest::newRow("open") << QStringLiteral("exec sleep 30 <\"$0\"") << "sleep";
}

// A busy device names its holder: the program and its process id.
void TestExclusive::holderNamed()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QTemporaryDir dir;
    QVERIFY(pty.createLink(dir.filePath("tqm2410")));
    QCOMPARE(PortHolder(pty.linkPath()), QString());
    QProcess holder;
    holder.start(QStringLiteral("sh"), { QStringLiteral("-c"), command, pty.slavePath() });
    QVERIFY(holder.waitForStarted());
    const auto stop = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    const QString expected = QStringLiteral("%1 (PID %2)").arg(name).arg(holder.processId());
    QTRY_COMPARE(PortHolder(pty.linkPath()), expected);
    if (name == QLatin1String("flock")) {
        QSerialPort port(pty.linkPath());
        QCOMPARE(OpenExclusive(port, QIODevice::ReadWrite), QSerialPort::PermissionError);
    }
}
