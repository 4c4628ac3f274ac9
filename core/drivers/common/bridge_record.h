#ifndef BRIDGE_RECORD_H
#define BRIDGE_RECORD_H

#include "ch347.h"

#include <cstddef>
#include <cstdint>

// Reading the vendor's device-information record the same way in both drivers.
namespace bridgerecord {

// A record text ends at its first NUL or at the end of its field: the bridge does not promise
// the NUL.
int textLength(const uint8_t *field, size_t size);

// The list name "%d# %s" of a bridge (CH347 index, interface description), NUL-terminated and
// cut to fit size bytes.
void listName(char *out, size_t size, uint32_t index, const _DEV_INFOR &record);

inline bool validHandle(CH347_HANDLE handle)
{
    return handle != CH347_INVALID_HANDLE;
}

// How the drivers' messages report a vendor call's result.
inline const char *resultWord(int ok)
{
    return ok ? "succ" : "failure";
}

} // namespace bridgerecord

#endif
