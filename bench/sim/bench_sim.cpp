// tqm2410-sim's line timing beside what a real line takes, over a
// pseudo-terminal:
//   - what the pseudo-terminal adds on its own: one byte from one end to the
//     other, and a read-all exchange with the simulator's timing off;
//   - 1,000 bytes at 9600 bit/s 8N1: replies back to back (24 requests sent at
//     once whose replies come to 1,000 bytes), first reply byte to last plus
//     the first byte's own character: nominally 1000 characters, 1041.7 ms;
//   - a read-all exchange (8-byte request, 45-byte reply), request written to
//     the last reply byte read: 56.5 characters with the turnaround, 58.85 ms
//     at 9600 bit/s and 6.35 ms at 115200.
//
// Usage: bench_sim [exchanges per rate, default 40]
#include "SimHarness.h"
#include "protocol/RegisterMap.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

struct Stats
{
    double median = 0, min = 0, max = 0;
    std::size_t n = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return { n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back(), n };
}

double characterMs(int baud)
{
    return 10 * 1000.0 / baud; // 8N1
}

// Reads `count` bytes from fd; the times the first and the last came.
bool readBytes(int fd, std::size_t count, Bytes &got, Clock::time_point &first,
               Clock::time_point &last, int timeoutMs = 5000)
{
    got.clear();
    const auto giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t buf[1024];
    while (got.size() < count) {
        const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        pollfd p { fd, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count()) + 1) <= 0)
            return false;
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0)
            continue;
        const auto now = Clock::now();
        if (got.empty())
            first = now;
        last = now;
        got.insert(got.end(), buf, buf + n);
    }
    return true;
}

Bytes readRequest(std::uint16_t first, int count)
{
    return sealed(QString::asprintf("01 03 %02X %02X 00 %02X", first >> 8, first & 0xFF, count)
                          .toLatin1()
                          .constData());
}

// One byte through a bare pseudo-terminal pair, written at one end and read
// at the other.
Stats ptyLatencyUs(int runs)
{
    int master = -1, slave = -1;
    std::vector<double> us;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    termios tio {};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    for (int i = 0; i < runs; ++i) {
        const std::uint8_t b = 0x55;
        const auto t0 = Clock::now();
        if (::write(master, &b, 1) != 1)
            break;
        Bytes got;
        Clock::time_point first, last;
        if (!readBytes(slave, 1, got, first, last))
            break;
        us.push_back(msSince(t0, last) * 1000);
    }
    ::close(master);
    ::close(slave);
    return stats(us);
}

// Request written to the last byte of the 45-byte reply read.
Stats exchangeMs(const QStringList &args, int baud, int runs)
{
    SimProcess sim(QStringList { "--freeze", "--baud", QString::number(baud) } + args);
    Port port;
    if (!sim.started() || !port.open(sim.link(), baud))
        return {};
    const Bytes request = readRequest(regmap::Temperature1, 20);
    std::vector<double> ms;
    for (int i = -2; i < runs; ++i) { // two to warm up
        const auto t0 = Clock::now();
        if (!port.write(request))
            break;
        Bytes reply;
        Clock::time_point first, last;
        if (!readBytes(port.fd(), 45, reply, first, last) || !crcFits(reply))
            break;
        if (i >= 0)
            ms.push_back(msSince(t0, last));
        ::usleep(2000);
    }
    return stats(ms);
}

// 24 requests at once; their replies, back to back, come to 1,000 bytes.
// First reply byte read to the last.
Stats thousandBytesMs(int runs)
{
    SimProcess sim({ "--freeze" });
    Port port;
    if (!sim.started() || !port.open(sim.link(), 9600))
        return {};
    Bytes requests;
    std::size_t replyBytes = 0;
    const auto add = [&](std::uint16_t first, int count) {
        const Bytes r = readRequest(first, count);
        requests.insert(requests.end(), r.begin(), r.end());
        replyBytes += 5 + 2 * std::size_t(count);
    };
    const std::uint16_t blocks[]
            = { regmap::Temperature1, regmap::InputType1, regmap::Offset1, regmap::ErrorOutput1 };
    for (int i = 0; i < 21; ++i)
        add(blocks[i % 4], 20);
    add(regmap::Temperature1, 10);
    add(regmap::Offset1, 5);
    add(regmap::ErrorOutput1, 5);
    if (replyBytes != 1000)
        return {};
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (!port.write(requests))
            break;
        Bytes got;
        Clock::time_point first, last;
        if (!readBytes(port.fd(), replyBytes, got, first, last, 10000))
            break;
        ms.push_back(msSince(first, last));
        ::usleep(20000);
    }
    return stats(ms);
}

void row(const char *what, const Stats &s, double nominal, double tolerancePercent,
         const char *unit = "ms")
{
    std::printf("  %-46s %9.3f %9.3f %9.3f %s", what, s.median, s.min, s.max, unit);
    if (nominal > 0) {
        const double off = 100 * (s.median - nominal) / nominal;
        std::printf("   nominal %8.3f, median %+6.2f%%", nominal, off);
        if (tolerancePercent > 0)
            std::printf(" (limit %.0f%%: %s)", tolerancePercent,
                        std::abs(off) <= tolerancePercent ? "within" : "OUTSIDE");
    }
    std::printf("  [%zu runs]\n", s.n);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 40;

    std::printf("tqm2410-sim on a pseudo-terminal, line timing against a real line\n");
    // Paced bytes wait for the CPU: on a busy machine every late wake-up
    // lengthens a reply (a byte never goes sooner than a character after the last).
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        double load = 0;
        if (std::fscanf(f, "%lf", &load) == 1)
            std::printf("(load average %.1f on %ld processors)\n", load,
                        ::sysconf(_SC_NPROCESSORS_ONLN));
        std::fclose(f);
    }
    std::printf("  %-46s %9s %9s %9s\n", "", "median", "min", "max");

    std::printf("The pseudo-terminal's own latency:\n");
    row("one byte, bare pty pair", ptyLatencyUs(200), 0, 0, "us");
    row("read-all, --no-line-timing, 9600", exchangeMs({ "--no-line-timing" }, 9600, runs), 0, 0);

    std::printf("1,000 bytes at 9600 8N1 (replies back to back):\n");
    const Stats thousand = thousandBytesMs(5);
    const double c9600 = characterMs(9600);
    row("first reply byte to last (999 characters)", thousand, 999 * c9600, 0);
    Stats line = thousand;
    line.median += c9600;
    line.min += c9600;
    line.max += c9600;
    row("with the first byte's own character", line, 1000 * c9600, 1);

    std::printf("Read-all exchange, 8 + 45 bytes, request written to last byte read:\n");
    row("9600 bit/s", exchangeMs({}, 9600, runs), 56.5 * c9600, 2);
    row("115200 bit/s", exchangeMs({}, 115200, runs), 53 * characterMs(115200) + 1.75, 10);
    return 0;
}
