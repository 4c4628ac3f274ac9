/*
 * Tells the current local time, from the system clock unless a replacement function is set.
 */
#include "platform_clock.h"

namespace platform {
namespace {
std::function<QDateTime()> &clockOverride()
{
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

QDateTime now()
{
    const auto &fn = clockOverride();
    return fn ? fn() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock)
{
    // An empty function restores the system clock.
    clockOverride() = std::move(clock);
}

} // namespace platform
