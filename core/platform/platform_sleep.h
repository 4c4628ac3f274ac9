#ifndef PLATFORM_SLEEP_H
#define PLATFORM_SLEEP_H

#include <functional>

// A blocking sleep of the calling thread, for the settle times the hardware needs.
namespace platform {

void sleepMs(unsigned ms);
// Replaces the sleep (tests record the wait instead of spending it); empty restores the OS one.
void setSleeper(std::function<void(unsigned)> sleeper);

// A wait that wake() ends early: the pause between two steps of queued work (a ramp's frames may
// be minutes apart), which a stop must never sit out. Blocks without spinning; a signal alone
// does not end it. Returns the milliseconds waited: ms, or fewer when woken. A wake while
// nothing waits ends the next wait at once, so a stop that comes just before a wait is not lost.
unsigned waitMs(unsigned ms);

// Ends the wait in progress, or else the next one. Safe in a signal handler and from any thread.
void wake();

// Replaces the wait: waiter(ms) returns what it spent (tests on a pinned clock). Empty: the
// sleeper of setSleeper when one is set (it spends the whole ms), else the OS wait.
void setWaiter(std::function<unsigned(unsigned)> waiter);

} // namespace platform

#endif
