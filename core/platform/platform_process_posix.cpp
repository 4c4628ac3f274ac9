/*
 * Process and thread settings for POSIX systems, using Linux calls where available.
 */
#include "platform_process.h"

#include <QThread>
#include <algorithm>
#include <csignal>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace platform {

void keepRunningPastFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int usableCores()
{
#ifdef __linux__
    // The call fails if the kernel's CPU mask is larger than cpu_set_t; Qt's count is used then.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return std::max(1, QThread::idealThreadCount());
}

void nameThisThread(const char *name)
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

} // namespace platform
