// SIGTERM, SIGINT and SIGHUP end the tool as a close does: the signal reaches
// the event loop, the main window's unload closes its port (exclusive flag and
// lock file released); and the tqm2410 executable, renamed, ends with status 0
// after it read the settings of its own name.
#include "PtyPair.h"
#include "TestSettings.h"
#include "app/Startup.h"
#include "platform/CleanExit.h"
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int Port = 7;

// Whether the terminal at path is in exclusive mode (TIOCEXCL), as an open
// QSerialPort leaves it; -1 when that cannot be told.
int exclusive(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY ? 1 : -1;
    int on = 0;
    const int result = ::ioctl(fd, TIOCGEXCL, &on);
    ::close(fd);
    return result == 0 ? (on != 0) : -1;
}

// Whether another opener, within this process, gets the device: not while the
// lock file of an open port is there.
bool anotherOpenerGetsIt(const QString &path)
{
    QSerialPort other(path);
    return other.open(QIODevice::ReadWrite);
}

// Notices every open of a file (inotify), a device node included.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }
    // Opens seen so far.
    int opens()
    {
        alignas(inotify_event) char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
            for (char *p = buf; p < buf + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->mask & IN_OPEN)
                    ++m_opens;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return m_opens;
    }

private:
    int m_fd = -1;
    int m_opens = 0;
};

// The signals this process has a handler for, from /proc.
quint64 caughtSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

quint64 bit(int signal)
{
    return quint64(1) << (signal - 1);
}

} // namespace

class TestSignals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eachSignalReachesTheLoop_data();
    void eachSignalReachesTheLoop();
    void windowClosesItsPort_data();
    void windowClosesItsPort();
    void secondSignalEndsAQuestion();
    void executableEndsCleanly_data();
    void executableEndsCleanly();

private:
    QTemporaryDir m_dir;
};

void TestSignals::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestSignals::eachSignalReachesTheLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Each signal runs the function on the event loop, once, and the process lives.
void TestSignals::eachSignalReachesTheLoop()
{
    QFETCH(int, signal);
    int calls = 0;
    InstallCleanExit([&] { ++calls; });
    QCOMPARE(::raise(signal), 0);
    QCOMPARE(calls, 0); // not inside the handler
    QTRY_COMPARE(calls, 1);
    QCOMPARE(LastCleanExitSignal(), signal);
    QTest::qWait(50);
    QCOMPARE(calls, 1);
}

void TestSignals::windowClosesItsPort_data()
{
    eachSignalReachesTheLoop_data();
}

// The main window on the real serial library with its port open over a pseudo-
// terminal: a signal closes it as the user's close does, and the device is free.
void TestSignals::windowClosesItsPort()
{
    QFETCH(int, signal);
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.createLink(m_dir.filePath(QStringLiteral("com-%1").arg(signal))));
    mapOnlyPort(Port, pty.devicePath(), m_dir.path());

    QtSerialBackend library;
    auto window = std::make_unique<frmMain>(
            library, [](const QString &, QMessageBox::Icon, const QString &) {});
    window->show();
    auto *ports = window->findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QVERIFY(ports);
    QCOMPARE(ports->currentText(), QStringLiteral("COM%1").arg(Port));
    window->findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
    QVERIFY(library.isOpen(Port));
    QCOMPARE(exclusive(pty.slavePath()), 1);
    QVERIFY(!anotherOpenerGetsIt(pty.devicePath()));

    CloseWindowsOnSignals();
    QCOMPARE(::raise(signal), 0);
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(!library.isOpen(Port));
    QCOMPARE(exclusive(pty.slavePath()), 0);
    QVERIFY(anotherOpenerGetsIt(pty.devicePath()));
}

// A window that asks before it closes holds the first signal's close in a loop
// of its own; a second signal ends that loop.
void TestSignals::secondSignalEndsAQuestion()
{
    struct Asking : QWidget
    {
        bool asked = false;
        bool answered = false;
        void closeEvent(QCloseEvent *event) override
        {
            asked = true;
            QEventLoop question; // as a modal message box runs
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            question.exec();
            answered = true;
            event->ignore();
        }
    };
    Asking window;
    window.show();
    CloseWindowsOnSignals();
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_VERIFY(window.asked);
    QTRY_VERIFY(window.answered);
}

void TestSignals::executableEndsCleanly_data()
{
    eachSignalReachesTheLoop_data();
}

// The executable under another name, in a settings scope of that name whose port
// map points COM5 at a pseudo-terminal: its load opens that terminal while it
// lists the ports (and not the one the scope "tqm2410" names), and a signal then
// ends it with status 0.
void TestSignals::executableEndsCleanly()
{
    QFETCH(int, signal);
    const QString exe = m_dir.filePath(QStringLiteral("tqm-site-%1.bin").arg(signal));
    QFile::remove(exe);
    QVERIFY(QFile::copy(QStringLiteral(TQM_EXECUTABLE), exe));
    QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner));

    const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(signal));
    PtyPair ours, others;
    QVERIFY(ours.isValid() && others.isValid());
    auto writeMap = [&](const QString &scope, const QString &device) {
        QDir().mkpath(home + '/' + scope);
        QFile conf(home + '/' + scope + '/' + scope + ".conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Ports]\n");
        for (int n = 1; n <= 100; ++n)
            conf.write(QStringLiteral("COM%1=%2\n")
                               .arg(n)
                               .arg(n == 5 ? device : home + QStringLiteral("/absent"))
                               .toUtf8());
    };
    writeMap(QStringLiteral("tqm-site-%1").arg(signal), ours.slavePath());
    writeMap(QStringLiteral("tqm2410"), others.slavePath());
    OpenWatch oursOpened(ours.slavePath()), othersOpened(others.slavePath());
    QVERIFY(oursOpened.isValid() && othersOpened.isValid());

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(exe, {});
    QVERIFY(tool.waitForStarted());
    const auto stop = qScopeGuard([&] {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
        }
    });
    const quint64 wanted = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
    QTRY_VERIFY_WITH_TIMEOUT((caughtSignals(tool.processId()) & wanted) == wanted, 10000);
    // The main window came up: its port list opened our COM5.
    QTRY_VERIFY_WITH_TIMEOUT(oursOpened.opens() > 0, 15000);
    QCOMPARE(othersOpened.opens(), 0);

    QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QApplication app(argc, argv);
    TestSignals t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_signals.moc"
