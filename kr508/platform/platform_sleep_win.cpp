/*
 * Blocks the calling thread for ms milliseconds through the Win32 Sleep.
 */
#include "platform_sleep.h"

#include <windows.h>

namespace platform {

void osSleepMs(unsigned ms)
{
    Sleep(ms);
}

} // namespace platform
