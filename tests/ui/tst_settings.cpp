// The window's remembered selections: stored values out of range stay stored
// until the user chooses, a settings path that holds no regular file is left
// alone, and a program of another name keeps its own settings.
#include "UiRig.h"
#include "serial/cComm.h"
#ifdef Q_OS_LINUX
#include "HostileFile.h"
#endif

#include <QCoreApplication>

#include <optional>

namespace {

QByteArray configFile(const QByteArray &comPort, const QByteArray &baudrate)
{
    return "[Config]\nComPort=" + comPort + "\nBaudrate=" + baudrate + "\n";
}

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void init() { SettingsFile::remove(); }

    void outOfRangeKeptUntilChosen_data()
    {
        QTest::addColumn<QByteArray>("storedRate");
        QTest::newRow("beyond the list") << QByteArray("37");
        QTest::newRow("negative") << QByteArray("-3");
        QTest::newRow("not a number") << QByteArray("fast");
    }

    // "打开" with the rate list left without a selection writes the port but not
    // the rate (never -1); once the user picks a rate, it is written.
    void outOfRangeKeptUntilChosen()
    {
        QFETCH(QByteArray, storedRate);
        SettingsFile::write(configFile("1", storedRate));
        UiRig rig({ 2, 4, 6 });
        rig.start();
        QCOMPARE(rig.list("Combt")->currentIndex(), -1);
        rig.list("ComboPort")->setCurrentIndex(2);
        rig.button("cmdOpenPort")->click();
        QCOMPARE(SettingsFile::value("Config/ComPort").toString(), "2");
        QCOMPARE(SettingsFile::value("Config/Baudrate").toByteArray(), storedRate);

        rig.list("Combt")->setCurrentIndex(5);
        rig.button("cmdOpenPort")->click();
        QCOMPARE(SettingsFile::value("Config/Baudrate").toString(), "5");
    }

    // A program named otherwise reads and writes the settings of its own name.
    void programNameIsTheScope()
    {
        SettingsFile::write(configFile("1", "5"));
        const QString ownName = QCoreApplication::applicationName();
        const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationName(ownName); });
        QCoreApplication::setApplicationName(QStringLiteral("tqm-lab"));
        QVERIFY(SettingsFile::path().endsWith("/tqm-lab/tqm-lab.conf"));
        SettingsFile::write(configFile("2", "7"));
        {
            UiRig rig({ 2, 4, 6 });
            rig.start();
            QCOMPARE(rig.list("ComboPort")->currentIndex(), 2);
            QCOMPARE(rig.list("Combt")->currentIndex(), 7);
            rig.list("Combt")->setCurrentIndex(3);
            rig.button("cmdOpenPort")->click();
            QCOMPARE(SettingsFile::value("Config/Baudrate").toString(), "3");
        }
        QCoreApplication::setApplicationName(ownName);
        QCOMPARE(SettingsFile::value("Config/ComPort").toString(), "1");
        QCOMPARE(SettingsFile::value("Config/Baudrate").toString(), "5");
    }

#ifdef Q_OS_LINUX
    void notARegularFile_data()
    {
        QTest::addColumn<HostileKind>("kind");
        QTest::addColumn<QString>("node");
        QTest::newRow("fifo") << HostileKind::Fifo << "fifo";
        QTest::newRow("directory") << HostileKind::Directory << "directory";
        QTest::newRow("socket") << HostileKind::Socket << "socket";
    }

    // The window starts with its defaults and an open writes nothing over it.
    void notARegularFile()
    {
        QFETCH(HostileKind, kind);
        QFETCH(QString, node);
        QVERIFY(MakeHostile(kind, SettingsFile::path()));
        const auto cleanup = qScopeGuard([] {
            QDir(SettingsFile::path()).removeRecursively();
            QFile::remove(SettingsFile::path());
        });
        std::optional<FifoWatch> watch;
        if (kind == HostileKind::Fifo)
            watch.emplace(SettingsFile::path());
        UiRig rig({ 2, 4 });
        rig.start();
        QCOMPARE(rig.list("ComboPort")->currentText(), "COM2");
        QCOMPARE(rig.list("Combt")->currentIndex(), 0);
        rig.list("Combt")->setCurrentIndex(5);
        rig.button("cmdOpenPort")->click();
        QVERIFY(rig.window->comm()->PortOpen());
        QVERIFY(rig.window->close());
        QVERIFY(!watch || !watch->opened());
        QCOMPARE(NodeKind(SettingsFile::path()), node);
    }
#endif
};

int runSettingsTests(int argc, char **argv)
{
    tst_Settings t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settings.moc"
