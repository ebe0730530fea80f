#include "SignalQuit.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

// The self-pipe: the handler may only write(2); the notifier reads in the loop.
int pipeFds[2] = { -1, -1 };
const int handled[] = { SIGINT, SIGTERM, SIGHUP };
struct sigaction previous[3];

extern "C" void onSignal(int number)
{
    // The next one of the same kind gets the default action: a second Ctrl-C
    // ends a program that is stuck.
    std::signal(number, SIG_DFL);
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
}

} // namespace

SignalQuit::SignalQuit(QObject *parent)
    : QObject(parent)
{
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalQuit::readPipe);
    for (int i = 0; i < 3; ++i) {
        ::sigaction(handled[i], nullptr, &previous[i]);
        // A signal the caller ignores stays ignored: nohup's SIGHUP must not end
        // an overnight watch.
        if (previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(handled[i], &action, nullptr);
    }
}

SignalQuit::~SignalQuit()
{
    if (!m_notifier)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(handled[i], &previous[i], nullptr);
}

void SignalQuit::readPipe()
{
    unsigned char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) {
        m_requested = true;
        emit requested(byte);
    }
}

} // namespace cli
