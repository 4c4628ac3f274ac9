/*
 * Turns one CH347 device record into the DevSimple that clients receive, field by field.
 */
#include "devsimple.h"

#include <cstring>

namespace {

template <std::size_t N> void copyText(char (&to)[N], const std::uint8_t (&from)[N])
{
    static_assert(N > 0, "text field");
    const void *nul = std::memchr(from, 0, N);
    const std::size_t length
        = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - from) : N - 1;
    // With no NUL among the N bytes, length is N - 1, so the memset still writes a closing zero.
    // For N = 64 and "abc", 3 bytes are copied and 61 cleared.
    std::memcpy(to, from, length);
    std::memset(to + length, 0, N - length);
}

} // namespace

DevSimple toDevSimple(const _DEV_INFOR &record)
{
    static_assert(sizeof(DevSimple::devicePath) == sizeof(record.devicePath), "device path");
    DevSimple device {};
    device.index = record.index;
    std::memcpy(device.devicePath, record.devicePath, sizeof device.devicePath);
    copyText(device.deviceId, record.deviceId);
    device.interfaceNumber = record.interfaceNumber;
    copyText(device.product, record.product);
    copyText(device.manufacturer, record.manufacturer);
    return device;
}
