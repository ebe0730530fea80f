/*
 * Runs the simulator as a child process and plays both its operator and the Modbus master at the
 * far end of its line. SimProcess starts the program, keeps the first line it prints as the
 * address to connect to, and then trades one command line for one answer line over stdin and
 * stdout. Port works apart from that on a tty descriptor: it writes request bytes and gathers the
 * reply against a deadline, with the CRC telling where a frame ends. The process has to be up,
 * which started() tells, before a Port can open its link.
 */
#include "SimHarness.h"

#include "modbus/ModbusFrame.h"
#include "sim/Line.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

QStringList simArgs(QStringList extra)
{
    extra.prepend(QStringLiteral("--no-line-timing"));
    return extra;
}

// Asks for "get 0x001e" and expects the register echoed before its value, as in "0x001E 1". The
// value comes in signed decimal, so -128 turns into 0xFF80 here; an error line or a timeout gives
// nullopt.
std::optional<quint16> simReg(SimProcess &sim, int station, quint16 reg)
{
    const QString hex = QStringLiteral("0x%1").arg(reg, 4, 16, QLatin1Char('0'));
    const QString get = QStringLiteral("get ") + hex;
    const QStringList answer = (station > 0 ? sim.stationCommand(station, get) : sim.command(get))
                                       .split(QLatin1Char(' '));
    bool ok = false;
    const int value = answer.size() == 2 && answer[0].compare(hex, Qt::CaseInsensitive) == 0
            ? answer[1].toInt(&ok)
            : 0;
    return ok ? std::optional<quint16>(quint16(value)) : std::nullopt;
}

bool crcFits(const Bytes &frame)
{
    return frame.size() >= 4 && modbus::CheckCRC(frame, static_cast<std::int16_t>(frame.size()));
}

SimProcess::SimProcess(const QStringList &args)
{
    QStringList all = args;
    if (const qsizetype i = args.indexOf(QStringLiteral("--link")); i >= 0 && i + 1 < args.size()) {
        m_link = args[i + 1]; // a link of the caller's: a module plugged in again
    } else if (!args.contains(QStringLiteral("--device")) && !args.contains(QStringLiteral("--tcp"))
               && !args.contains(QStringLiteral("--rtu-tcp"))) {
        m_link = m_dir.filePath(QStringLiteral("tty"));
        all << QStringLiteral("--link") << m_link;
    }
    m_process.setProgram(QStringLiteral(TQM_SIM_EXECUTABLE));
    m_process.setArguments(all);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return;
    // If the start failed or no line came in time, m_device stays empty, and that is what
    // started() reports.
    m_device = readLine(10000);
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // A polite stop gets five seconds before the kill, and the second wait reaps the killed
        // process before QProcess is destroyed.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

quint16 SimProcess::tcpPort() const
{
    return m_device.section(QLatin1Char(':'), -1).toUShort();
}

QString SimProcess::readLine(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Output can arrive in pieces, so the wait goes on until a whole line is buffered; the time
    // left shrinks with each round, which keeps timeoutMs the limit for the total.
    while (!m_process.canReadLine()) {
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0 || m_process.state() != QProcess::Running
            || !m_process.waitForReadyRead(left))
            break;
    }
    if (!m_process.canReadLine())
        return {};
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

QString SimProcess::command(const QString &line, int timeoutMs)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(timeoutMs);
    return readLine(timeoutMs);
}

QString SimProcess::stationCommand(int address, const QString &line, bool duplicate, int timeoutMs)
{
    return command(QStringLiteral("%1 %2 %3")
                           .arg(duplicate ? QStringLiteral("duplicate") : QStringLiteral("station"))
                           .arg(address)
                           .arg(line),
                   timeoutMs);
}

int SimProcess::waitForExit(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return -1;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QByteArray SimProcess::standardError()
{
    // Reading drains the channel, so the text is collected in m_stderr and each call returns all
    // of it since the start.
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

namespace {

// Waits up to waitMs for bytes on fd and appends what came, at most `most` bytes.
void readSome(int fd, int waitMs, std::size_t most, Bytes &got)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, waitMs) <= 0)
        return;
    std::uint8_t buf[512];
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, most));
    if (n > 0)
        got.insert(got.end(), buf, buf + n);
}

} // namespace

Port::~Port()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Port::open(const QString &path, int baud, bool twoStopBits)
{
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return m_fd >= 0 && setLine(baud, twoStopBits);
}

bool Port::setLine(int baud, bool twoStopBits)
{
    // The simulator's own: any of the module's rates, the classic ones by their codes.
    return sim::configureRawLine(m_fd, baud, 0, twoStopBits, nullptr);
}

bool Port::write(const Bytes &bytes)
{
    std::size_t done = 0;
    QElapsedTimer timer;
    timer.start();
    // A non-blocking descriptor may take only part of the bytes. The loop goes on from done, and
    // the ten-second limit is looked at only when a write made no progress.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (timer.elapsed() > 10000)
            return false;
        pollfd p { m_fd, POLLOUT, 0 };
        ::poll(&p, 1, 100);
    }
    return true;
}

Bytes Port::readFrame(int timeoutMs, std::size_t count)
{
    Bytes got;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // With a count the CRC is not looked at. Without one, five bytes is the least accepted,
        // the length of an exception reply: address, function, code and two CRC bytes.
        if (count > 0 ? got.size() >= count : got.size() >= 5 && crcFits(got))
            return got;
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0)
            return got;
        // The limit of count minus what is here leaves later bytes in the tty for the next read.
        readSome(m_fd, left, count > 0 ? count - got.size() : SIZE_MAX, got);
    }
}

Bytes Port::readFor(int ms)
{
    Bytes got;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int left = ms - static_cast<int>(timer.elapsed());
        if (left <= 0)
            return got;
        readSome(m_fd, left, SIZE_MAX, got);
    }
}

Bytes Port::transact(const Bytes &request, int timeoutMs)
{
    if (!write(request))
        return {};
    return readFrame(timeoutMs);
}

Bytes Port::transactWithRetry(const Bytes &request, int attempts, int attemptMs)
{
    for (int i = 0; i < attempts; ++i) {
        const Bytes reply = transact(request, attemptMs);
        // readFrame returns whatever came before its deadline, so the CRC decides whether this
        // counts as a reply or the request goes out again.
        if (crcFits(reply))
            return reply;
    }
    return {};
}
