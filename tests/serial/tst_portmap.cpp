// Port numbers to devices: the settings key first, then the usual Linux names;
// the settings scope named after the program; settings paths that hold no
// regular file; one reading of the file per port listing.
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "serial/cComm.h"
#ifdef Q_OS_LINUX
#include "HostileFile.h"
#include "PtyPair.h"
#endif

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// Checks how port numbers become device names, using real settings files in temporary directories.
// The environment variable XDG_CONFIG_HOME and the application name together decide which file is
// used, and initTestCase sets both before it stores the keys that the later tests look up. Both
// are process-wide, so a test that changes one of them, or the COM5 key, puts it back before the
// next test relies on it. The Linux tests add settings paths that are links, devices, FIFOs or
// sockets, and count how often a port listing opens the settings.
class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsFile();
    void deviceForPort_data();
    void deviceForPort();
    void snapshotAnswersLikeTheFile();
    void scopeForExecutable_data();
    void scopeForExecutable();
    void renamedProgramHasItsOwnScope();
#ifdef Q_OS_LINUX
    void notARegularFile_data();
    void notARegularFile();
    void linkToRegularFileIsUsed();
    void portListingReadsSettingsOnce();
#endif

private:
    QTemporaryDir m_config;
};

void TestPortMap::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set before the first settings object is made, so that the store lands in the temporary
    // directory and not in the user's own configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // As the tool's main() names it for its executable.
    QCoreApplication::setApplicationName(ScopeForExecutable("/usr/bin/tqm2410"));
    // Written the way any part of the tool opens the store.
    QSettings store(QString::fromLatin1(SettingsName), QString::fromLatin1(SettingsName));
    store.setValue("Ports/COM5", "/tmp/tqm-sim-5");
    store.setValue("Ports/COM40", "/dev/serial/by-id/usb-adapter");
    store.setValue("Ports/COM99", "/dev/ttyUSB9");
    // An empty value must count as no mapping: COM2 is still expected to give its default,
    // /dev/ttyS1.
    store.setValue("Ports/COM2", "");
    // This key and the COM0 one lie just outside the range 1 to 100. They name a plausible device,
    // so an empty answer shows that the range is checked before the key is used.
    store.setValue("Ports/COM101", "/dev/ttyS0");
    store.setValue("Ports/COM0", "/dev/ttyS0");
    // Serves as a marker for this scope: settingsFile reads it back, and
    // renamedProgramHasItsOwnScope expects it to be absent from the other program's file.
    store.setValue("Config/ComPort", "4");
    // Writes the keys out now, so that a failed write shows up in the status here and not as a
    // puzzling look-up in a later test.
    store.sync();
    QCOMPARE(store.status(), QSettings::NoError);
}

void TestPortMap::settingsFile()
{
    const QString expected = m_config.path() + "/tqm2410/tqm2410.conf";
    QCOMPARE(SettingsFilePath(), expected);
#ifndef Q_OS_WIN
    // A store opened directly by the two names must be the same file that SettingsFilePath()
    // reports. Windows is left out because QSettings keeps such a store in the registry there.
    QCOMPARE(QSettings(QString::fromLatin1(SettingsName), QString::fromLatin1(SettingsName))
                     .fileName(),
             expected);
    QVERIFY(QFile::exists(expected));
#endif
    QVERIFY(SettingsFileUsable());
    QCOMPARE(OpenSettings()->value("Config/ComPort").toString(), QStringLiteral("4"));
}

void TestPortMap::deviceForPort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
#ifdef Q_OS_WIN
    // On Windows the number itself gives the name, and COM5 is expected unchanged although
    // initTestCase stored another device for it.
    QTest::newRow("COM1") << 1 << "COM1";
    QTest::newRow("COM5") << 5 << "COM5";
    QTest::newRow("COM100") << 100 << "COM100";
    QTest::newRow("COM0") << 0 << "";
    QTest::newRow("COM101") << 101 << "";
#else
    QTest::newRow("COM5 from the settings") << 5 << "/tmp/tqm-sim-5";
    // The key wins over the default, which for COM40 would be /dev/ttyUSB7 (40 - 33).
    QTest::newRow("COM40 from the settings") << 40 << "/dev/serial/by-id/usb-adapter";
    QTest::newRow("COM99 from the settings") << 99 << "/dev/ttyUSB9";
    QTest::newRow("COM2 empty in the settings") << 2 << "/dev/ttyS1";
    // The rows from here to COM97 sit at the edges of the default blocks: 1 to 32 give ttyS(n-1),
    // 33 to 64 ttyUSB(n-33), 65 to 96 ttyACM(n-65), and 97 to 100 have no default.
    QTest::newRow("COM1") << 1 << "/dev/ttyS0";
    QTest::newRow("COM32") << 32 << "/dev/ttyS31";
    QTest::newRow("COM33") << 33 << "/dev/ttyUSB0";
    QTest::newRow("COM64") << 64 << "/dev/ttyUSB31";
    QTest::newRow("COM65") << 65 << "/dev/ttyACM0";
    QTest::newRow("COM96") << 96 << "/dev/ttyACM31";
    QTest::newRow("COM97") << 97 << "";
    QTest::newRow("COM100") << 100 << "";
    QTest::newRow("COM0 despite a key") << 0 << "";
    QTest::newRow("COM101 despite a key") << 101 << "";
    QTest::newRow("COM-1") << -1 << "";
#endif
}

void TestPortMap::deviceForPort()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(DeviceForPort(port), device);
    // An explicit reading of the file must give the same answer as the direct look-up.
    QCOMPARE(PortMap::Read().device(port), device);
}

// Inside a scope the numbers come from the reading taken when it began, so a
// change of the file shows only after the scope.
void TestPortMap::snapshotAnswersLikeTheFile()
{
    {
        const PortMapScope scope;
        QCOMPARE(DeviceForPort(5), QStringLiteral("/tmp/tqm-sim-5"));
        OpenSettings()->setValue("Ports/COM5", "/tmp/tqm-sim-5b");
        const PortMapScope nested; // shares the outer reading
        QCOMPARE(DeviceForPort(5), QStringLiteral("/tmp/tqm-sim-5"));
    }
    QCOMPARE(DeviceForPort(5), QStringLiteral("/tmp/tqm-sim-5b"));
    // Later tests expect the value stored by initTestCase, so it is put back.
    OpenSettings()->setValue("Ports/COM5", "/tmp/tqm-sim-5");
    QCOMPARE(DeviceForPort(5), QStringLiteral("/tmp/tqm-sim-5"));
}

void TestPortMap::scopeForExecutable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("scope");
    QTest::newRow("installed") << "/usr/bin/tqm2410"
                               << "tqm2410";
    QTest::newRow("windows") << "C:/Tools/TQM2410.exe"
                             << "TQM2410";
    QTest::newRow("renamed") << "/opt/lab/tqm-lab"
                             << "tqm-lab";
    QTest::newRow("renamed with extension") << "/home/u/site-b.bin"
                                            << "site-b";
    // Just the last suffix is dropped: ".run" goes, while the dot in "1.2" stays.
    QTest::newRow("dots in the name") << "/opt/tqm2410-1.2.run"
                                      << "tqm2410-1.2";
    // With no path to take a name from, the standard scope is the fallback.
    QTest::newRow("no path") << ""
                             << "tqm2410";
}

void TestPortMap::scopeForExecutable()
{
    QFETCH(QString, path);
    QFETCH(QString, scope);
    QCOMPARE(ScopeForExecutable(path), scope);
}

// A renamed copy of the tool reads and writes its own file: its ports, its
// remembered selections.
void TestPortMap::renamedProgramHasItsOwnScope()
{
    QCoreApplication::setApplicationName(ScopeForExecutable("/opt/lab/tqm-lab"));
    const QString path = SettingsFilePath();
    QCOMPARE(path, m_config.path() + "/tqm-lab/tqm-lab.conf");
    OpenSettings()->setValue("Ports/COM5", "/dev/ttyUSB7");
    QVERIFY(QFile::exists(path));
    QCOMPARE(DeviceForPort(5), QStringLiteral("/dev/ttyUSB7"));
    // The key exists in the tqm2410 file, so its absence here shows that a renamed copy does not
    // fall back to that file.
    QVERIFY(!OpenSettings()->contains("Config/ComPort"));

    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsName));
    QCOMPARE(DeviceForPort(5), QStringLiteral("/tmp/tqm-sim-5"));
}

#ifdef Q_OS_LINUX
void TestPortMap::notARegularFile_data()
{
    QTest::addColumn<HostileKind>("kind");
    QTest::addColumn<bool>("atLockFile"); // at tqm2410.conf.lock beside a sound file
    // What NodeKind() must still report afterwards; for both link rows that is the link itself,
    // not its target.
    QTest::addColumn<QString>("node");
    QTest::newRow("fifo") << HostileKind::Fifo << false << "fifo";
    QTest::newRow("directory") << HostileKind::Directory << false << "directory";
    QTest::newRow("link to a device") << HostileKind::DeviceLink << false << "link";
    QTest::newRow("socket") << HostileKind::Socket << false << "socket";
    QTest::newRow("dangling link") << HostileKind::DanglingLink << false << "link";
    QTest::newRow("fifo as the lock file") << HostileKind::Fifo << true << "fifo";
}

// Anything but a regular file counts as absent: defaults are used, and neither
// reading nor writing opens or replaces it (a FIFO would block the start).
void TestPortMap::notARegularFile()
{
    QFETCH(HostileKind, kind);
    QFETCH(bool, atLockFile);
    QFETCH(QString, node);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    // A failed check returns from the test at once; the guard restores the variable on that path
    // too.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", savedHome); });

    const QString conf = SettingsFilePath();
    QCOMPARE(conf, home.path() + "/tqm2410/tqm2410.conf");
    QByteArray sound;
    if (atLockFile) {
        // The mapping is valid, yet the default is expected below: a bad node at the lock path
        // makes the whole store count as absent.
        sound = "[Ports]\nCOM5=/tmp/elsewhere\n";
        QDir().mkpath(home.path() + "/tqm2410");
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(sound);
    }
    const QString hostile = atLockFile ? conf + ".lock" : conf;
    // A device of the test's own; a reader of it gets an end of file at once.
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.write({ 4, 4, 4, 4 }));
    QVERIFY(MakeHostile(kind, hostile, pty.slavePath()));
    // Filled for the FIFO rows alone, once the node exists and before the first look-up, so that
    // any opening of it is noticed.
    std::optional<FifoWatch> watch;
    if (kind == HostileKind::Fifo)
        watch.emplace(hostile);

    QCOMPARE(DeviceForPort(5), QStringLiteral("/dev/ttyS4"));
    {
        const auto store = OpenSettings();
        QVERIFY(!store->contains("Ports/COM5"));
        // The write is accepted without an error but must leave no trace: a store opened
        // afterwards does not have the key.
        store->setValue("Config/ComPort", "3");
        store->sync();
    }
    QVERIFY(!OpenSettings()->contains("Config/ComPort"));

    QVERIFY(!watch || !watch->opened());
    QCOMPARE(NodeKind(hostile), node);
    // The sound file beside the bad lock must be unchanged, byte for byte.
    if (atLockFile) {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), sound);
    }
    QVERIFY(!SettingsFileUsable());
}

// The counterpart of the dangling link and device link rows: a link is judged by what it leads to,
// so one that ends at a regular file is used.
void TestPortMap::linkToRegularFileIsUsed()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", savedHome); });

    const QString target = home.path() + "/elsewhere.conf";
    {
        // The block closes the file, so its content is on disk before the look-up reads it.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Ports]\nCOM5=/dev/ttyUSB5\n");
    }
    QDir().mkpath(home.path() + "/tqm2410");
    QVERIFY(QFile::link(target, SettingsFilePath()));
    QVERIFY(SettingsFileUsable());
    QCOMPARE(DeviceForPort(5), QStringLiteral("/dev/ttyUSB5"));
}

// The serial object's port listing reads the settings file once for its 100
// numbers, on the serial library that consults the port map.
void TestPortMap::portListingReadsSettingsOnce()
{
    QtSerialBackend library;
    cComm comm(library);
    std::vector<std::int32_t> ports;
    // Taken after both objects are built, so that the difference covers the listing alone.
    const std::uint64_t before = SettingsOpenCount();
    comm.GetComPortList(ports);
    QCOMPARE(SettingsOpenCount() - before, std::uint64_t(1));
    QCOMPARE(ports.size(), std::size_t(100));
}
#endif

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
