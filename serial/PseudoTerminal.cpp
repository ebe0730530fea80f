#include "PseudoTerminal.h"

#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

bool IsPseudoTerminal(const QString &device)
{
#ifdef Q_OS_LINUX
    struct stat st
    {
    };
    const QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty() || ::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Unix98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143.
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
#else
    Q_UNUSED(device);
    return false;
#endif
}
