/*
 * Turns the fixed-size text fields of a device record into bounded text, with listName relying on
 * textLength for the limit.
 */
#include "bridge_record.h"

#include <cstdio>
#include <cstring>

namespace bridgerecord {

int textLength(const uint8_t *field, size_t size)
{
    const void *nul = std::memchr(field, 0, size);
    return static_cast<int>(nul ? static_cast<const uint8_t *>(nul) - field : size);
}

void listName(char *out, size_t size, uint32_t index, const _DEV_INFOR &record)
{
    // The precision stops the read at the field's end even without a NUL.
    std::snprintf(out, size, "%d# %.*s", int(index),
        textLength(record.interfaceDescription, sizeof record.interfaceDescription),
        reinterpret_cast<const char *>(record.interfaceDescription));
}

} // namespace bridgerecord
