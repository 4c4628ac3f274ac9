/*
 * Sends each sleep and wait to its replacement if set, else to the operating system; replacements
 * are held without a lock, so set them while no other thread sleeps or waits.
 */
#include "platform_sleep.h"

#include "platform_sleep_os.h"

namespace platform {
namespace {
std::function<void(unsigned)> &sleeperOverride()
{
    static std::function<void(unsigned)> fn;
    return fn;
}

std::function<unsigned(unsigned)> &waiterOverride()
{
    static std::function<unsigned(unsigned)> fn;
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

unsigned waitMs(unsigned ms)
{
    if (const auto &fn = waiterOverride())
        return fn(ms);
    // With only a sleeper set, waitMs(500) returns 500 even if wake() came meanwhile.
    if (const auto &fn = sleeperOverride()) {
        fn(ms);
        return ms;
    }
    return osWaitMs(ms);
}

void wake()
{
    // Reaches no replacement; the wake stays pending for the next OS wait.
    osWake();
}

void setWaiter(std::function<unsigned(unsigned)> waiter)
{
    waiterOverride() = std::move(waiter);
}

} // namespace platform
