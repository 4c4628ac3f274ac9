#ifndef SPIBRIDGE_LOCALTIME_H
#define SPIBRIDGE_LOCALTIME_H

#include <ctime>

// Thread-safe conversion of a calendar time to local time; the C library's localtime() shares
// one buffer between callers. Returns false when the time cannot be converted.
bool spibridgeLocalTime(std::time_t time, std::tm &out);

#endif // SPIBRIDGE_LOCALTIME_H
