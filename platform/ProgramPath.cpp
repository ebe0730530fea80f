// Implements platform/ProgramPath.h: the running program's file, found without a
// QCoreApplication.
#include "platform/ProgramPath.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString RunningProgramPath()
{
#if defined(Q_OS_WIN)
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    // A path too long for the buffer comes back cut, with n equal to the buffer's size; it is
    // given up rather than returned.
    return n > 0 && n < std::size(buffer) ? QString::fromWCharArray(buffer, int(n)) : QString();
#elif defined(Q_OS_LINUX)
    // The kernel's link to the running executable.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
#else
    return {};
#endif
}
