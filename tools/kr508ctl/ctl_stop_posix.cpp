/*
 * Turns SIGINT and SIGTERM into a call on the event loop by way of a pipe: the signal handler
 * writes one byte, and a socket notifier on the read end empties the pipe and runs stop.
 */
#include "ctl_stop.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ctl {

namespace {

int g_pipe[2] = { -1, -1 };

extern "C" void onStopSignal(int)
{
    // Only the write is safe here; the event loop reads the byte.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

struct StopSignals::Impl
{
    QSocketNotifier *notifier = nullptr;
    struct sigaction oldInt
    {
    };
    struct sigaction oldTerm
    {
    };
};

StopSignals::StopSignals(std::function<void()> stop)
    : m_impl(new Impl)
{
    if (::pipe(g_pipe) != 0)
        return;
    // Both ends are non-blocking: a full pipe cannot hang the signal handler, and the draining
    // loop ends once no byte is left.
    for (const int fd : g_pipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_impl->notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_impl->notifier, &QSocketNotifier::activated, [stop] {
        char bytes[16];
        // Signals that arrive before the loop turns are drained together and give one stop().
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) { }
        stop();
    });
    struct sigaction sa
    {
    };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &m_impl->oldInt);
    ::sigaction(SIGTERM, &sa, &m_impl->oldTerm);
}

StopSignals::~StopSignals()
{
    // A null notifier means pipe() failed and no handler was installed, so nothing is undone.
    // Otherwise the old handlers go back first, so that no later signal writes to a closed
    // descriptor.
    if (m_impl->notifier) {
        ::sigaction(SIGINT, &m_impl->oldInt, nullptr);
        ::sigaction(SIGTERM, &m_impl->oldTerm, nullptr);
        delete m_impl->notifier;
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
    delete m_impl;
}

} // namespace ctl
