#include "platform_sleep_os.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

// The self-pipe of wake(): a byte in it ends the wait. Made before main(), so a signal handler
// never meets it half made.
struct WakePipe
{
    int fd[2] = { -1, -1 };
    WakePipe()
    {
        if (::pipe(fd) != 0) {
            fd[0] = fd[1] = -1;
            return;
        }
        for (const int f : fd) {
            ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) | O_NONBLOCK);
            ::fcntl(f, F_SETFD, FD_CLOEXEC);
        }
    }
};

WakePipe g_wake;

long long steadyMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

void osSleepMs(unsigned ms)
{
    timespec left { static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L };
    // A signal must not cut the settle time short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

unsigned osWaitMs(unsigned ms)
{
    if (g_wake.fd[0] < 0) {
        osSleepMs(ms);
        return ms;
    }
    const long long start = steadyMs();
    for (;;) {
        const long long spent = steadyMs() - start;
        if (spent >= ms)
            return ms;
        pollfd p { g_wake.fd[0], POLLIN, 0 };
        // A wait over INT_MAX ms is cut into waits poll() takes.
        const long long left = static_cast<long long>(ms) - spent;
        const int r = ::poll(&p, 1, left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left));
        if (r > 0) {
            char bytes[64];
            while (::read(g_wake.fd[0], bytes, sizeof bytes) > 0) { }
            const long long waited = steadyMs() - start;
            return static_cast<unsigned>(waited < ms ? waited : ms);
        }
        if (r < 0 && errno != EINTR) {
            osSleepMs(static_cast<unsigned>(left));
            return ms;
        }
        // A signal: the handler that matters has written its byte, seen on the next turn.
    }
}

void osWake()
{
    if (g_wake.fd[1] < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake.
    [[maybe_unused]] const ssize_t n = ::write(g_wake.fd[1], &byte, 1);
}

} // namespace platform
