// Inside the platform library only: the operating system's own sleep, one file per platform.
#ifndef PLATFORM_SLEEP_OS_H
#define PLATFORM_SLEEP_OS_H

namespace platform {

void osSleepMs(unsigned ms);

} // namespace platform

#endif
