// The board's own checks of what arrives: the bit-at-a-time forms of reference/, independent of
// the program's byte layer, so that a fault in one is not mirrored by the other.
#ifndef CH347SIM_FRAME_CHECKS_H
#define CH347SIM_FRAME_CHECKS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <wire_reference.h>

namespace ch347sim {

constexpr int kChannels = 256;
constexpr std::size_t kPackedCodesSize = 320;

using Codes = std::array<uint16_t, kChannels>;

// Sum of the bytes modulo 256.
inline uint8_t byteSum(const uint8_t *data, std::size_t n)
{
    return wireref::sum(data, n);
}

// CRC-16 as used on the ICD frame: reflected polynomial 0x8408, initial value 0x6363, no final
// xor ("123456789" gives 0xBF05).
inline uint16_t crc16(const uint8_t *data, std::size_t n)
{
    return wireref::crcA(data, n);
}

// 256 ten-bit codes from 320 bytes, most significant bit first, four codes to five bytes.
inline Codes unpackCodes(const uint8_t *packed320)
{
    Codes codes {};
    wireref::unpackCodes(packed320, codes.data());
    return codes;
}

} // namespace ch347sim

#endif
