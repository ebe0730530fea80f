// termios2 and <termios.h> cannot meet in one file: this one uses termios2 only.
#include "sim/Line.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sim {

namespace {

// The classic rate codes, so that tools reading the old termios see the rate;
// the others (43000, 56000) go through BOTHER.
unsigned rateCode(std::int32_t baud)
{
    // A rate without a case here gets BOTHER, which tells the kernel to take the number from
    // c_ospeed, so configureRawLine always fills that field in.
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return BOTHER;
    }
}

} // namespace

bool configureRawLine(int fd, std::int32_t baud, int parity, bool twoStopBits,
                      std::string *error)
{
    struct termios2 tio = {};
    // The current settings are read first because the code below changes only the bits it names;
    // the others go back as they were.
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        if (error)
            *error = std::string("cannot read line settings: ") + std::strerror(errno);
        return false;
    }
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                     | IXANY | INPCK | IGNPAR);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The old rate and parity bits must go before new ones are OR-ed in, or two codes would mix.
    // With the input rate field (CBAUD << IBSHIFT) at zero, the input runs at the output rate.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CS8 | CREAD | CLOCAL | rateCode(baud);
    if (parity != 0) {
        tio.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
        // Characters with a parity error are dropped; the frame's CRC then fails.
        tio.c_iflag |= INPCK | IGNPAR;
    }
    if (twoStopBits)
        tio.c_cflag |= CSTOPB;
    tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(baud);
    // A blocking read returns as soon as one byte is there, with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // TCSETS2 takes effect at once, without waiting for output still queued.
    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        if (error)
            *error = std::string("cannot set line settings: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool configureLine(int fd, const SerialSettings &settings, std::string *error)
{
    return configureRawLine(fd, settings.baudRate(), settings.parity, settings.stopBits != 0, error);
}

std::optional<LineParams> readLine(int fd)
{
    struct termios2 tio = {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return std::nullopt;
    return LineParams { static_cast<std::int32_t>(tio.c_ospeed), (tio.c_cflag & CSTOPB) != 0 };
}

bool lineMatches(const LineParams &line, const SerialSettings &module)
{
    // Stop bit codes 1 and 2 both match a line with CSTOPB set, and code 0 only one without it.
    // Parity is not compared, since LineParams carries none.
    return line.baud == module.baudRate() && line.twoStopBits == (module.stopBits != 0);
}

std::optional<Pty> openPty(std::string *error)
{
    const auto fail = [error](const char *what) -> std::optional<Pty> {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        return std::nullopt;
    };
    Pty pty;
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0)
        return fail("cannot create a pseudo-terminal");
    char name[128];
    // The slave side can be opened only after grantpt and unlockpt have succeeded, in this order.
    if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0
        || ::ptsname_r(pty.master, name, sizeof name) != 0) {
        // The message is built before close(), which may overwrite errno.
        const auto r = fail("cannot prepare the pseudo-terminal");
        ::close(pty.master);
        return r;
    }
    pty.path = name;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) {
        const auto r = fail("cannot open the pseudo-terminal");
        ::close(pty.master);
        return r;
    }
    // The caller now owns both descriptors: Pty has no destructor to close them.
    return pty;
}

} // namespace sim
