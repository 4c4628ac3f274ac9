#ifndef SPIBRIDGE_SPIPACKET_H
#define SPIBRIDGE_SPIPACKET_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr std::size_t kPacketSize = 339;
constexpr std::size_t kParamsSize = 11;
constexpr std::size_t kDataSize = 320;
constexpr std::size_t kTableCodes = 256;
constexpr std::uint8_t kHeader0 = 0x9F;
constexpr std::uint8_t kHeader1 = 0xE4;
constexpr std::uint8_t kAllSelector = 0xAA;
// Command 3 addresses one DAC with its own value, so its packets carry the single-DAC group.
constexpr std::uint8_t kCommandDifferentValues = 3;
constexpr std::uint8_t kSingleDacGroup = 3;
constexpr std::uint16_t kSingleLength = 1;
constexpr std::uint16_t kTableLength = kDataSize;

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
static_assert(offsetof(SpiPacket, command) == 2, "command at 2");
static_assert(offsetof(SpiPacket, params) == 3, "parameters at 3");
static_assert(offsetof(SpiPacket, counter) == 14, "counter at 14");
static_assert(offsetof(SpiPacket, headerChecksum) == 15, "header checksum at 15");
static_assert(offsetof(SpiPacket, length) == 16, "length at 16");
static_assert(offsetof(SpiPacket, data) == 18, "data at 18");
static_assert(offsetof(SpiPacket, checksum) == 338, "checksum at 338");

#endif // SPIBRIDGE_SPIPACKET_H
