/*
 * Sends each sleep through one replaceable function, or to the system's sleep while none is set.
 */
#include "platform_sleep.h"

#include "platform_sleep_os.h"

namespace platform {
namespace {
std::function<void(unsigned)> &sleeperOverride()
{
    // Built on first use, so it is ready whichever caller comes first.
    static std::function<void(unsigned)> fn;
    return fn;
}
} // namespace

void sleepMs(unsigned ms)
{
    const auto &fn = sleeperOverride();
    if (fn)
        fn(ms);
    else
        osSleepMs(ms);
}

void setSleeper(std::function<void(unsigned)> sleeper)
{
    sleeperOverride() = std::move(sleeper);
}

} // namespace platform
