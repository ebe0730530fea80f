// Port numbers to devices: the settings key first, then the usual Linux names.
#include "PortMap.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsFile();
    void deviceForPort_data();
    void deviceForPort();

private:
    QTemporaryDir m_config;
};

void TestPortMap::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // Written the way any part of the tool opens the store.
    QSettings store(QString::fromLatin1(SettingsName), QString::fromLatin1(SettingsName));
    store.setValue("Ports/COM5", "/tmp/tqm-sim-5");
    store.setValue("Ports/COM40", "/dev/serial/by-id/usb-adapter");
    store.setValue("Ports/COM99", "/dev/ttyUSB9");
    store.setValue("Ports/COM2", "");
    store.setValue("Ports/COM101", "/dev/ttyS0");
    store.setValue("Ports/COM0", "/dev/ttyS0");
    store.setValue("Config/ComPort", "4");
    store.sync();
    QCOMPARE(store.status(), QSettings::NoError);
}

void TestPortMap::settingsFile()
{
    const QString expected = m_config.path() + "/tqm2410/tqm2410.conf";
    QCOMPARE(SettingsFilePath(), expected);
#ifndef Q_OS_WIN
    QCOMPARE(QSettings(QString::fromLatin1(SettingsName), QString::fromLatin1(SettingsName))
                     .fileName(),
             expected);
    QVERIFY(QFile::exists(expected));
#endif
    QCOMPARE(OpenSettings()->value("Config/ComPort").toString(), QStringLiteral("4"));
}

void TestPortMap::deviceForPort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
#ifdef Q_OS_WIN
    QTest::newRow("COM1") << 1 << "COM1";
    QTest::newRow("COM5") << 5 << "COM5";
    QTest::newRow("COM100") << 100 << "COM100";
    QTest::newRow("COM0") << 0 << "";
    QTest::newRow("COM101") << 101 << "";
#else
    QTest::newRow("COM5 from the settings") << 5 << "/tmp/tqm-sim-5";
    QTest::newRow("COM40 from the settings") << 40 << "/dev/serial/by-id/usb-adapter";
    QTest::newRow("COM99 from the settings") << 99 << "/dev/ttyUSB9";
    QTest::newRow("COM2 empty in the settings") << 2 << "/dev/ttyS1";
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
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
