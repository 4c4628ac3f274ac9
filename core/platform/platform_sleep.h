#ifndef PLATFORM_SLEEP_H
#define PLATFORM_SLEEP_H

#include <functional>

// A blocking sleep of the calling thread, for the settle times the hardware needs.
namespace platform {

void sleepMs(unsigned ms);

// Replaces the sleep (tests record the wait instead of spending it); empty restores the OS one.
void setSleeper(std::function<void(unsigned)> sleeper);

} // namespace platform

#endif
