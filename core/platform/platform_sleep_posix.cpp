#include "platform_sleep_os.h"

#include <cerrno>
#include <ctime>

namespace platform {

void osSleepMs(unsigned ms)
{
    timespec left { static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L };
    // A signal must not cut the settle time short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

} // namespace platform
