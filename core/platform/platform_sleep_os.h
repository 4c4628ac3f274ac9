// Inside the platform library only: the operating system's own sleep, one file per platform.
#ifndef PLATFORM_SLEEP_OS_H
#define PLATFORM_SLEEP_OS_H

namespace platform {

void osSleepMs(unsigned ms);

// Waits ms or until osWake(); returns the milliseconds waited.
unsigned osWaitMs(unsigned ms);
void osWake();

} // namespace platform

#endif
