/*
 * Wraps the Windows localtime_s, which returns zero on success.
 */
#include "localtime.h"

#include <time.h>

bool spibridgeLocalTime(std::time_t time, std::tm &out)
{
    return localtime_s(&out, &time) == 0;
}
