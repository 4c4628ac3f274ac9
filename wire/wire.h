// The bytes of both wire formats: the 340-byte ICD frame that goes over the UART and the
// 339-byte SPI packet. They share their first 16 bytes (header, command, parameter area,
// counter, header sum) and the packing of the 256 codes; from byte 16 on they differ. No Qt,
// no allocation: the codec, the command service, the recording decoder and spibridge all take
// their layout and checks from here.
#ifndef KR508_WIRE_H
#define KR508_WIRE_H

#include <cstddef>
#include <cstdint>

namespace wire {

// ---- What both formats share.
inline constexpr std::size_t kChannels = 256;
inline constexpr unsigned kCodeBits = 10;
inline constexpr unsigned kMaxCode = (1u << kCodeBits) - 1;
// The 256 codes packed: four codes to five bytes.
inline constexpr std::size_t kPackedSize = kChannels * kCodeBits / 8;

inline constexpr std::uint8_t kHeader0 = 0x9F;
inline constexpr std::uint8_t kHeader1 = 0xE4;
inline constexpr std::size_t kCommandOffset = 2; // the frame type, in a frame
inline constexpr std::size_t kParamsOffset = 3;
inline constexpr std::size_t kParamsSize = 11;
inline constexpr std::size_t kCounterOffset = 14;
inline constexpr std::size_t kHeaderSumOffset = 15; // the sum of every byte before it
// "All DACs", as group and as subgroup selector.
inline constexpr std::uint8_t kSelectAll = 0xAA;

// ---- The ICD frame on the UART.
namespace frame {
inline constexpr std::size_t kModeOffset = 16;
inline constexpr std::size_t kDataOffset = 17; // the packed codes
inline constexpr std::size_t kCrcOffset = 337; // crc16 of the packed codes, low byte first
inline constexpr std::size_t kSumOffset = 339; // the sum of every byte before it
inline constexpr std::size_t kSize = 340;
} // namespace frame

// ---- The SPI packet.
namespace packet {
inline constexpr std::size_t kLengthOffset = 16; // 16 bits, low byte first
inline constexpr std::size_t kDataOffset = 18;
inline constexpr std::size_t kSumOffset = 338; // the sum of every byte before it
inline constexpr std::size_t kSize = 339;
// The data lengths: one code (16 bits, low byte first) or the packed table.
inline constexpr std::uint16_t kSingleLength = 1;
inline constexpr std::uint16_t kTableLength = kPackedSize;
} // namespace packet

static_assert(kPackedSize == 320, "256 codes of 10 bits are 320 bytes");
static_assert(kParamsOffset + kParamsSize == kCounterOffset, "the counter follows the parameters");
static_assert(kHeaderSumOffset == kCounterOffset + 1, "the header sum follows the counter");
static_assert(frame::kModeOffset == kHeaderSumOffset + 1, "the frame goes on after the header");
static_assert(frame::kDataOffset + kPackedSize == frame::kCrcOffset, "the CRC follows the data");
static_assert(frame::kCrcOffset + 2 == frame::kSumOffset, "the frame sum follows the CRC");
static_assert(frame::kSumOffset + 1 == frame::kSize, "the frame sum is the last byte");
static_assert(packet::kLengthOffset == kHeaderSumOffset + 1, "the packet goes on after the header");
static_assert(packet::kLengthOffset + 2 == packet::kDataOffset, "the data follows the length");
static_assert(packet::kDataOffset + kPackedSize == packet::kSumOffset, "the sum follows the data");
static_assert(packet::kSumOffset + 1 == packet::kSize, "the packet sum is the last byte");

// ---- Packing: codes in channel order, the low 10 bits of each, most significant bit first,
// four codes c0..c3 to five bytes: c0 9-2 | c0 1-0, c1 9-4 | c1 3-0, c2 9-6 | c2 5-0, c3 9-8 |
// c3 7-0. The first n codes are packed (at most 256), the others count as 0; out holds 320.
void packCodes(const std::int32_t *codes, std::size_t n, std::uint8_t *out);
void packCodes(const std::uint16_t *codes, std::size_t n, std::uint8_t *out);
// The reverse: 320 bytes to 256 codes.
void unpackCodes(const std::uint8_t *packed, int *codes);

// ---- Checks.
// Sum of n bytes modulo 256.
std::uint8_t byteSum(const std::uint8_t *data, std::size_t n);
// CRC-16/ISO-IEC-14443-3-A (CRC_A): reflected polynomial 0x8408, register starting at 0x6363,
// no final xor. One table, a byte a step: what frame assembly uses.
std::uint16_t crc16(const std::uint8_t *data, std::size_t n);
// The same values from sixteen tables, sixteen bytes a step: for checking many frames.
std::uint16_t crc16Sliced(const std::uint8_t *data, std::size_t n);

} // namespace wire

#endif
