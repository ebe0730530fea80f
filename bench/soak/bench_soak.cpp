// A soak with faults. Prints figures; changes nothing.
//
//   bench_soak [CLIENT_POLLS [WINDOW_POLLS]]     (default 10000 and 1000)
//
// 1. Read-alls (20 temperatures, one request) through the module client against
//    tqm2410-sim, which stands between its frozen registers and a relay of ours.
//    Every few polls the fault switches change at random: late answers, damaged
//    CRCs, silence, exceptions, or a flood burst of noise that the relay puts on
//    the client's line. Every poll must end in the registers' values or in a
//    typed error, never a wrong value; memory and open descriptors after the
//    last poll are compared with those after the first 100.
// 2. Read-alls through the main window (读取全部) against the simulator: every
//    field must show its register's value; memory growth beside the monitor's
//    text.
#include "SimHarness.h"
#include "TestApp.h"
#include "ToolRig.h"
#include "client/module/ModuleClient.h"

#include "PtyPair.h"
#include "Stress.h"
#include "ui/MonitorBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace client;

namespace {

constexpr std::uint16_t FirstTemperature = 0x0028;

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
}

// Moves bytes both ways between the client's pseudo-terminal and the
// simulator's, on a thread of its own; a flood asked for is put on the client's
// side as fast as it takes it.
class Relay
{
public:
    // The descriptors stay owned by the caller and must outlive the relay. The thread starts in
    // the body, once both descriptors are non-blocking and every other member is initialised.
    Relay(int clientSide, int moduleSide)
        : m_client(clientSide)
        , m_module(moduleSide)
    {
        // run() reads each descriptor until it has nothing more to give, so a blocking one would
        // hold the thread in read() and stop the other direction as well.
        for (int fd : { m_client, m_module })
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    // The flag ends the loop at its next turn, at most about 5 ms away when the line is idle.
    // Without the join, destroying a running std::thread would terminate the program.
    ~Relay()
    {
        m_stop = true;
        m_thread.join();
    }
    // Called from the polling thread while run() counts the same number down, hence the atomic.
    // Requests add up: a second burst asked for before the first is spent lengthens it.
    void flood(std::size_t bytes) { m_flood += bytes; }
    void stopFlood() { m_flood = 0; }
    bool flooding() const { return m_flood > 0; }

private:
    void run()
    {
        // Bytes read from one side and not yet accepted by the other. Both strings belong to the
        // thread alone and need no lock.
        std::string toModule, toClient;
        std::array<char, 4096> buf {};
        // A fixed seed gives the same noise bytes in the same order on each run. It must not be
        // zero, because the shifts and xors below turn zero into zero for ever.
        std::uint32_t x = 0x9E3779B9;
        while (!m_stop) {
            // Noise is made only when nothing waits for the client, so toClient gains at most
            // 16384 noise bytes a turn however large the burst. Answers read from the module later
            // in the turn queue behind it.
            if (toClient.empty() && m_flood > 0) {
                const std::size_t n = std::min<std::size_t>(m_flood, 16384);
                for (std::size_t i = 0; i < n; ++i) {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    toClient += char(x);
                }
                m_flood -= n;
            }
            // The 5 ms limit on the wait lets an idle thread notice m_stop and a new flood.
            pollfd fds[2] = { { m_client, POLLIN, 0 }, { m_module, POLLIN, 0 } };
            // POLLOUT is asked for only with bytes waiting. An idle line can nearly always be
            // written, so asking each time would make poll() return at once and the loop spin.
            if (!toClient.empty())
                fds[0].events |= POLLOUT;
            if (!toModule.empty())
                fds[1].events |= POLLOUT;
            ::poll(fds, 2, 5);
            ssize_t n = 0;
            while ((n = ::read(m_client, buf.data(), buf.size())) > 0)
                toModule.append(buf.data(), std::size_t(n));
            while ((n = ::read(m_module, buf.data(), buf.size())) > 0)
                toClient.append(buf.data(), std::size_t(n));
            // A write may take only part of the text or fail with the line full. Just the accepted
            // bytes are erased, and the rest keeps its order for the next turn.
            if (!toModule.empty() && (n = ::write(m_module, toModule.data(), toModule.size())) > 0)
                toModule.erase(0, std::size_t(n));
            if (!toClient.empty() && (n = ::write(m_client, toClient.data(), toClient.size())) > 0)
                toClient.erase(0, std::size_t(n));
        }
    }

    int m_client;
    int m_module;
    std::atomic<bool> m_stop { false };
    std::atomic<std::size_t> m_flood { 0 };
    std::thread m_thread;
};

// The names are the keys of the outcome table. Kinds without a name of their own keep their
// number, so different ones are still counted apart.
QString kindName(ErrorKind k)
{
    switch (k) {
    case ErrorKind::None:
        return QStringLiteral("values");
    case ErrorKind::Timeout:
        return QStringLiteral("timeout");
    case ErrorKind::Damaged:
        return QStringLiteral("damaged");
    case ErrorKind::Exception:
        return QStringLiteral("exception");
    default:
        return QStringLiteral("other error %1").arg(int(k));
    }
}

// Fails only on a wrong value or a setup that did not start. Typed errors are the expected result
// of the faults, and the memory and descriptor figures are printed for a reader to judge.
int soakClient(int polls)
{
    std::printf("1. Module client: %d read-alls, faults switched at random\n", polls);
    // The registers must stay frozen, since they are read once here and every later poll is
    // compared with that reading.
    SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
    if (!sim.started()) {
        std::fprintf(stderr, "bench_soak: the simulator did not start\n");
        return 1;
    }
    Temperatures expected;
    for (int c = 0; c < Channels; ++c) {
        // The second word of the reply is the register in decimal. It passes through quint16 so
        // that it gets the same conversion to tenths as a register off the line.
        const QStringList answer
                = sim.command(QStringLiteral("get 0x%1")
                                      .arg(FirstTemperature + c, 4, 16, QLatin1Char('0')))
                          .split(QLatin1Char(' '));
        expected[std::size_t(c)] = TemperatureTenths(quint16(answer.value(1).toInt()));
    }
    Port module;
    PtyPair line;
    if (!module.open(sim.link()) || !line.isValid()) {
        std::fprintf(stderr, "bench_soak: no line\n");
        return 1;
    }
    // Declared after the port and the pseudo-terminal, so it is destroyed before them and its
    // thread has ended while their descriptors are still open.
    Relay relay(line.masterFd(), module.fd());

    ModuleClient client;
    LineSettings settings;
    settings.port = line.slavePath();
    // Short, so that silent polls cost little, and inside the range of the random delays below:
    // some late answers arrive in time and others miss it.
    settings.timeoutMs = 100;
    if (!client.open(settings).ok()) {
        std::fprintf(stderr, "bench_soak: cannot open %s\n", qPrintable(line.slavePath()));
        return 1;
    }

    auto *random = QRandomGenerator::global();
    std::map<QString, std::map<QString, int>> outcomes; // by phase
    std::map<QString, int> phases;
    int wrong = 0;
    long rss100 = 0;
    int fds100 = 0;
    QString phase = QStringLiteral("none");
    // Zero makes the first poll choose a phase at once.
    int phaseLeft = 0;
    int phaseStart = 1;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= polls; ++i) {
        // A phase lasts exactly the count drawn, 5 to 44 polls. With 5 drawn at poll 1, polls 2 to
        // 5 count down to 1 and poll 6 starts the next phase.
        if (--phaseLeft <= 0) {
            relay.stopFlood();
            // All faults are cleared before one is chosen, so at most one is switched on at a
            // time.
            for (const char *off : { "delay 0", "corrupt off", "silent off", "exception 0" })
                sim.command(QString::fromLatin1(off));
            phaseStart = i;
            phaseLeft = 5 + int(random->bounded(40));
            // Each fault has one chance in ten; the other five values leave the line alone, so
            // about half the phases test recovery.
            switch (random->bounded(10)) {
            case 0:
                phase = QStringLiteral("late");
                sim.command(QStringLiteral("delay %1").arg(20 + random->bounded(200)));
                break;
            case 1:
                phase = QStringLiteral("corrupt");
                sim.command(QStringLiteral("corrupt on"));
                break;
            case 2:
                phase = QStringLiteral("silent");
                sim.command(QStringLiteral("silent on"));
                break;
            case 3:
                phase = QStringLiteral("exception");
                sim.command(QStringLiteral("exception %1").arg(1 + random->bounded(4)));
                break;
            case 4:
                phase = QStringLiteral("flood");
                break;
            default:
                phase = QStringLiteral("none");
            }
            // Counts phases begun, not polls; the polls are counted in outcomes.
            ++phases[phase];
        }
        // About one poll in four of a flood phase asks for 32 KB to just under 288 KB of noise,
        // before its request goes out, so that the answer has to be found among it.
        if (phase == QLatin1String("flood") && random->bounded(4) == 0)
            relay.flood(32768 + random->bounded(256 * 1024));
        const Result<Temperatures> r
                = Await<Temperatures>([&](auto done) { client.readTemperatures(done); });
        // The first polls after a fault may still meet it: a late answer, the end of
        // a flood in transit.
        const QString label = phase == QLatin1String("none") && i - phaseStart < 2
                ? QStringLiteral("none, its first 2 polls")
                : phase;
        ++outcomes[label][kindName(r.error.kind)];
        if (r.ok() && r.value != expected) {
            ++wrong;
            std::fprintf(stderr, "bench_soak: poll %d (%s) gave wrong values\n", i,
                         qPrintable(phase));
        }
        // By now one-off allocations have mostly been made, so later growth points to a leak. A
        // run shorter than 100 polls takes its figures at its last poll.
        if (i == std::min(100, polls)) {
            rss100 = ResidentKB();
            fds100 = openDescriptors();
        }
    }
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("  %d polls in %.1f s; phases:", polls, seconds);
    for (const auto &[name, n] : phases)
        std::printf(" %s %d", qPrintable(name), n);
    std::printf("\n  outcomes of the polls, by the fault in force:\n");
    for (const auto &[name, counts] : outcomes) {
        std::printf("    %-10s", qPrintable(name));
        for (const auto &[outcome, n] : counts)
            std::printf(" %s %d", qPrintable(outcome), n);
        std::printf("\n");
    }
    std::printf("  wrong values: %d\n", wrong);
    std::printf("  resident memory after 100 polls %ld KB, at the end %ld KB (%+ld KB)\n", rss100,
                ResidentKB(), ResidentKB() - rss100);
    std::printf("  open descriptors after 100 polls %d, at the end %d\n", fds100,
                openDescriptors());
    return wrong == 0 ? 0 : 1;
}

int soakWindow(int polls)
{
    std::printf("2. Main window: %d read-alls (读取全部)\n", polls);
    ToolRig rig({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
    if (!rig.start() || !rig.open()) {
        std::fprintf(stderr, "bench_soak: the window did not open its port\n");
        return 1;
    }
    // The expected texts are built with the default locale's decimal point, as the comparison is
    // between strings.
    const QString point = QLocale().decimalPoint();
    QStringList expected;
    for (int c = 0; c < Channels; ++c)
        expected << temperatureText(*rig.reg(quint16(FirstTemperature + c)), point);
    const auto fields = [&] {
        QStringList shown;
        // Field names count from 1 and registers from 0: PT_T1 is compared with register 0x0028,
        // PT_T2 with 0x0029.
        for (int c = 1; c <= Channels; ++c)
            shown << rig.text(QStringLiteral("PT_T%1").arg(c));
        return shown;
    };
    bool filled = false;
    // Qt runs slots in the order they were connected, so whatever the window itself connected to
    // this timer earlier has run when filled turns true.
    QObject::connect(&rig.window().timer1(), &QTimer::timeout, &rig.window(),
                     [&] { filled = true; });

    int misdecodes = 0, unanswered = 0;
    long rss100 = 0;
    qsizetype monitor100 = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= polls; ++i) {
        // Cleared before the click; left over from the last poll, it would end the wait at once
        // and old fields would be compared.
        filled = false;
        rig.click(QStringLiteral("Command45"));
        if (!QTest::qWaitFor([&] { return filled; }, 5000)) {
            ++unanswered;
            continue;
        }
        // The whole list is compared, so a poll counts once however many fields are wrong.
        if (fields() != expected)
            ++misdecodes;
        if (i == std::min(100, polls)) {
            rss100 = ResidentKB();
            monitor100 = rig.monitor().size();
        }
    }
    // Both end figures are taken before the second monitor below exists, as its memory would
    // otherwise count as the window's.
    const qsizetype monitorEnd = rig.monitor().size();
    const long rssEnd = ResidentKB();
    // What the same text costs in a monitor of its own, appended poll by poll.
    long monitorCost = 0;
    if (polls > 100) {
        const QString grown = rig.monitor().mid(monitor100);
        // The average text of one poll: 90,000 characters over 900 polls give pieces of 100. The
        // minimum of 1 keeps the loop below moving when the monitor has hardly grown.
        const qsizetype piece = std::max<qsizetype>(1, grown.size() / (polls - 100));
        MonitorBox box;
        box.resize(400, 300);
        box.show();
        box.append(grown.left(piece)); // the first text costs the fonts and layout
        QCoreApplication::processEvents();
        const long before = ResidentKB();
        for (qsizetype at = piece; at < grown.size(); at += piece) {
            box.append(grown.mid(at, piece));
            QCoreApplication::processEvents();
        }
        monitorCost = ResidentKB() - before;
    }
    std::printf("  %d polls in %.1f s; misdecodes %d, unanswered %d\n", polls,
                double(clock.elapsed()) / 1000.0, misdecodes, unanswered);
    std::printf("  resident memory after 100 polls %ld KB, at the end %ld KB (%+ld KB); the "
                "monitor's text grew by %lld characters (%lld KB as UTF-16)\n",
                rss100, rssEnd, rssEnd - rss100, qint64(monitorEnd - monitor100),
                qint64((monitorEnd - monitor100) * 2 / 1024));
    if (monitorCost)
        std::printf("  the same text appended to a monitor of its own: %+ld KB\n", monitorCost);
    return misdecodes == 0 && unanswered == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    // atoi gives 0 for text that is no number, which becomes one poll here; for the window, 0
    // leaves its part out.
    const int clientPolls = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int windowPolls = argc > 2 ? std::max(0, atoi(argv[2])) : 1000;
    int status = soakClient(clientPolls);
    // Or-ing keeps a failure of the first part while the second still runs.
    if (windowPolls > 0)
        status |= soakWindow(windowPolls);
    return status;
}
