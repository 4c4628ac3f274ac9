// The ICD frame's checks computed the slow, obvious way: the yardstick that the stand-in's
// tests, the fuzzers' oracle and the benchmarks hold the product and the stand-in to. It shares
// no code with either, so a fault in one is not copied into the other.
#ifndef WIRE_REFERENCE_H
#define WIRE_REFERENCE_H

#include <cstddef>
#include <cstdint>

namespace wireref {

// Byte sum modulo 256 of n bytes.
inline uint8_t sum(const uint8_t *data, std::size_t n)
{
    unsigned s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += data[i];
    return static_cast<uint8_t>(s);
}

// CRC_A of ISO/IEC 14443-3 (reflected polynomial 0x8408, register starts at 0x6363, no final
// xor), one bit at a time.
inline uint16_t crcA(const uint8_t *data, std::size_t n)
{
    uint16_t crc = 0x6363;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc & 1u) ? (crc >> 1) ^ 0x8408u : crc >> 1);
    }
    return crc;
}

} // namespace wireref

#endif
