/*
 * Recognises pseudo-terminals by the major number of their device node, taken from a path or from
 * an open port's descriptor, and sets parity with an allowance for them. On systems other than
 * Linux no device is recognised, so every refused parity is a failure there.
 */
#include "serial/PseudoTerminal.h"

#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Unix98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143; 3 is the
// legacy slave side.
bool pseudoTerminalNode(const struct stat &st)
{
    // Block devices number their majors separately, so only character devices may be compared.
    if (!S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}
#endif

} // namespace

bool IsPseudoTerminal(const QString &device)
{
#ifdef Q_OS_LINUX
    struct stat st
    {
    };
    const QString path = QFileInfo(device).canonicalFilePath();
    return !path.isEmpty() && ::stat(path.toLocal8Bit().constData(), &st) == 0
            && pseudoTerminalNode(st);
#else
    Q_UNUSED(device);
    return false;
#endif
}

bool IsPseudoTerminal(const QSerialPort &port)
{
#ifdef Q_OS_LINUX
    struct stat st
    {
    };
    // The descriptor shows the device actually held, whatever its path names by now.
    return port.isOpen() && ::fstat(static_cast<int>(port.handle()), &st) == 0
            && pseudoTerminalNode(st);
#else
    Q_UNUSED(port);
    return false;
#endif
}

bool SetParity(QSerialPort &port, QSerialPort::Parity parity)
{
    // Cleared first so that the error tested below comes from this call.
    port.clearError();
    if (port.setParity(parity))
        return true;
    if (parity != QSerialPort::NoParity && port.error() == QSerialPort::UnsupportedOperationError
        && IsPseudoTerminal(port)) {
        // The port must not keep an error when the result is true.
        port.clearError();
        return true;
    }
    return false;
}
