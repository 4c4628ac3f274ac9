/*
 * Blocks the calling thread through the Win32 Sleep call.
 */
#include "platform_sleep_os.h"

#include <windows.h>

namespace platform {

void osSleepMs(unsigned ms)
{
    Sleep(ms);
}

} // namespace platform
