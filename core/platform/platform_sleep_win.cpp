#include "platform_sleep_os.h"

#include <windows.h>

namespace platform {

namespace {

// An auto-reset event: a wake ends one wait, the one in progress or the next.
HANDLE wakeEvent()
{
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

[[maybe_unused]] const HANDLE g_madeEarly = wakeEvent();

} // namespace

void osSleepMs(unsigned ms)
{
    Sleep(ms);
}

unsigned osWaitMs(unsigned ms)
{
    const ULONGLONG start = GetTickCount64();
    if (!wakeEvent()) {
        Sleep(ms);
        return ms;
    }
    if (WaitForSingleObject(wakeEvent(), ms) == WAIT_OBJECT_0) {
        const ULONGLONG waited = GetTickCount64() - start;
        return waited < ms ? static_cast<unsigned>(waited) : ms;
    }
    return ms;
}

void osWake()
{
    if (wakeEvent())
        SetEvent(wakeEvent());
}

} // namespace platform
