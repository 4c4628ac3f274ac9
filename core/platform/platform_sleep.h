#ifndef PLATFORM_SLEEP_H
#define PLATFORM_SLEEP_H

#include <functional>

// A blocking sleep of the calling thread, for the settle times the hardware needs.
namespace platform {

void sleepMs(unsigned ms);
// The same sleep, cut short once stop() holds (asked every 50 ms): a wait the operator may end
// with Ctrl-C. A replaced sleep gets the whole wait at once, as sleepMs gives it.
void sleepMsUnless(unsigned ms, const std::function<bool()> &stop);

// Replaces the sleep (tests record the wait instead of spending it); empty restores the OS one.
void setSleeper(std::function<void(unsigned)> sleeper);

} // namespace platform

#endif
