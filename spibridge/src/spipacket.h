#ifndef SPIBRIDGE_SPIPACKET_H
#define SPIBRIDGE_SPIPACKET_H

#include "wire.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The layout is wire's; these are the names the handler uses for it.
constexpr std::size_t kPacketSize = wire::packet::kSize;
constexpr std::size_t kParamsSize = wire::kParamsSize;
constexpr std::size_t kDataSize = wire::kPackedSize;
constexpr std::size_t kTableCodes = wire::kChannels;
constexpr std::uint8_t kHeader0 = wire::kHeader0;
constexpr std::uint8_t kHeader1 = wire::kHeader1;
constexpr std::uint8_t kAllSelector = wire::kSelectAll;
// Command 3 addresses one DAC with its own value, so its packets carry the single-DAC group.
constexpr std::uint8_t kCommandDifferentValues = 3;
constexpr std::uint8_t kSingleDacGroup = 3;
constexpr std::uint16_t kSingleLength = wire::packet::kSingleLength;
constexpr std::uint16_t kTableLength = wire::packet::kTableLength;

// The 11-byte parameter area: p0 group selector, p1 subgroup selector, p2 to p10 zero.
struct CommandParams
{
    std::uint8_t p[kParamsSize] = { kAllSelector };
};

// The packet exactly as it goes over the wire; every field is bytes, so no padding and no
// dependence on the host's byte order. Multi-byte fields are little-endian.
struct SpiPacket
{
    std::uint8_t header[2] = { kHeader0, kHeader1 };
    std::uint8_t command = 0;
    CommandParams params;
    std::uint8_t counter = 0;
    std::uint8_t headerChecksum = 0;
    std::uint8_t length[2] = { kSingleLength & 0xFF, kSingleLength >> 8 };
    std::uint8_t data[kDataSize] = {};
    std::uint8_t checksum = 0;

    std::uint8_t *bytes() { return reinterpret_cast<std::uint8_t *>(this); }
    const std::uint8_t *bytes() const { return reinterpret_cast<const std::uint8_t *>(this); }
};

static_assert(std::is_standard_layout<SpiPacket>::value, "packet is a plain byte record");
static_assert(sizeof(SpiPacket) == kPacketSize, "packet is 339 bytes");
static_assert(offsetof(SpiPacket, command) == wire::kCommandOffset, "command at 2");
static_assert(offsetof(SpiPacket, params) == wire::kParamsOffset, "parameters at 3");
static_assert(offsetof(SpiPacket, counter) == wire::kCounterOffset, "counter at 14");
static_assert(offsetof(SpiPacket, headerChecksum) == wire::kHeaderSumOffset, "header sum at 15");
static_assert(offsetof(SpiPacket, length) == wire::packet::kLengthOffset, "length at 16");
static_assert(offsetof(SpiPacket, data) == wire::packet::kDataOffset, "data at 18");
static_assert(offsetof(SpiPacket, checksum) == wire::packet::kSumOffset, "checksum at 338");

#endif // SPIBRIDGE_SPIPACKET_H
