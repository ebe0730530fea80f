// What the port lists say about a device: whether it exists, whether this user
// may open it, and the group that owns it; the real check is run as a user
// without rights (the suite itself runs as root, who may open anything).
#include "AsNobody.h"
#include "PtyPair.h"
#include "serial/PortInfo.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestPortInfo : public QObject
{
    Q_OBJECT
private slots:
    void missingDevice();
    void pseudoTerminal();
    void accessCheckSeam();
    void rightsOfAnotherUser_data();
    void rightsOfAnotherUser();
    void permissionAdvice_data();
    void permissionAdvice();
};

void TestPortInfo::missingDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dangling = dir.filePath("gone");
    QVERIFY(QFile::link(dir.filePath("never-there"), dangling));
    for (const QString &device : { QStringLiteral("/dev/ttyUSB31-not-here"), dangling }) {
        const DeviceInfo info = DescribeDevice(device);
        QCOMPARE(info.device, device);
        QVERIFY(!info.exists);
        QVERIFY(!info.accessible);
        QVERIFY(info.group.isEmpty());
    }
}

void TestPortInfo::pseudoTerminal()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QTemporaryDir dir;
    QVERIFY(pty.createLink(dir.filePath("tty-link")));
    const DeviceInfo info = DescribeDevice(pty.linkPath());
    QCOMPARE(info.device, pty.linkPath());
    QVERIFY(info.exists);
    QCOMPARE(info.accessible, ::access(qPrintable(pty.slavePath()), R_OK | W_OK) == 0);
    // Qt's own look-up of the node's group, through the link.
    QCOMPARE(info.group, QFileInfo(pty.slavePath()).group());
    // Not an adapter: no description and no stable name.
    QVERIFY(info.byId.isEmpty());
    QVERIFY(info.description.isEmpty());

    // Several at once, in the order asked.
    const auto infos
            = DescribeDevices({ QStringLiteral("/dev/ttyUSB31-not-here"), pty.linkPath() });
    QCOMPARE(infos.size(), std::size_t(2));
    QVERIFY(!infos[0].exists);
    QCOMPARE(infos[1].device, pty.linkPath());
    QVERIFY(infos[1].exists);
    QCOMPARE(infos[1].group, info.group);
    QCOMPARE(infos[1].accessible, info.accessible);
}

void TestPortInfo::accessCheckSeam()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QStringList asked;
    SetAccessCheckForTests([&asked](const QString &device) {
        asked << device;
        return false;
    });
    const DeviceInfo refused = DescribeDevice(pty.slavePath());
    SetAccessCheckForTests({});
    QVERIFY(refused.exists);
    QVERIFY(!refused.accessible);
    QCOMPARE(asked, QStringList { pty.slavePath() });
    // Without the seam the real check answers again.
    QCOMPARE(DescribeDevice(pty.slavePath()).accessible,
             ::access(qPrintable(pty.slavePath()), R_OK | W_OK) == 0);
}

void TestPortInfo::rightsOfAnotherUser_data()
{
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<bool>("accessible");
    QTest::newRow("nobody, not in dialout") << false << false;
    QTest::newRow("nobody, in dialout") << true << true;
}

void TestPortInfo::rightsOfAnotherUser()
{
    QFETCH(bool, inGroup);
    QFETCH(bool, accessible);
    const AsNobody as = PrepareAsNobody();
    if (!as.skipReason.isEmpty())
        QSKIP(qPrintable(as.skipReason));

    // The pty's slave made like a USB adapter's node: crw-rw---- root dialout.
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QVERIFY(MakeDialoutNode(pty.slavePath(), as.dialout));

    QProcess probe;
    probe.start(as.setpriv,
                as.arguments(inGroup, { QStringLiteral(PORTINFO_PROBE), pty.slavePath() }));
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == 0, probe.readAllStandardError().constData());
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    QVERIFY2(out.contains("exists=1\n"), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("accessible=%1\n").arg(int(accessible))), qPrintable(out));
    QVERIFY2(out.contains("group=dialout\n"), qPrintable(out));
}

void TestPortInfo::permissionAdvice_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("command");
    QTest::newRow("dialout") << "dialout"
                             << "sudo usermod -aG dialout $USER";
    QTest::newRow("uucp") << "uucp"
                          << "sudo usermod -aG uucp $USER";
    // Joining root would be worse advice than none.
    QTest::newRow("root") << "root"
                          << "";
    QTest::newRow("unknown") << ""
                             << "";
}

void TestPortInfo::permissionAdvice()
{
    QFETCH(QString, group);
    QFETCH(QString, command);
    DeviceInfo info;
    info.device = QStringLiteral("/dev/ttyUSB0");
    info.exists = true;
    info.group = group;
    const QString advice = PermissionAdvice(info);
    QVERIFY2(advice.contains(info.device), qPrintable(advice));
    if (command.isEmpty()) {
        QVERIFY2(!advice.contains("usermod"), qPrintable(advice));
    } else {
        QVERIFY2(advice.contains(command), qPrintable(advice));
        QVERIFY2(advice.contains(QStringLiteral("\"%1\"").arg(group)), qPrintable(advice));
        QVERIFY2(advice.contains("log out and in again"), qPrintable(advice));
    }
}

QTEST_GUILESS_MAIN(TestPortInfo)
#include "tst_portinfo.moc"
