// Implements platform/CleanExit.h: ending a program by SIGTERM, SIGINT or SIGHUP the way
// a normal close ends it.
#include "platform/CleanExit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<int> g_lastSignal { 0 };
std::function<void()> g_onSignal;

void deliver(int signal)
{
    g_lastSignal = signal;
    if (g_onSignal)
        g_onSignal();
    else
        QCoreApplication::quit();
}

#ifdef Q_OS_UNIX
// The self-pipe: a handler may only write(); the notifier reads on the loop.
int g_pipe[2] = { -1, -1 };

extern "C" void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
#endif

} // namespace

void InstallCleanExit(std::function<void()> onSignal)
{
    g_onSignal = std::move(onSignal);
#ifdef Q_OS_UNIX
    if (g_pipe[0] >= 0)
        return; // installed; only the function changed
    if (::pipe(g_pipe) != 0)
        return;
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto *notifier
            = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            deliver(byte);
    });
    struct sigaction sa = {};
    sa.sa_handler = ::onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        // A signal the caller ignores stays ignored (nohup's SIGHUP).
        struct sigaction previous = {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &sa, nullptr);
    }
#endif
}

int LastCleanExitSignal()
{
    return g_lastSignal;
}
