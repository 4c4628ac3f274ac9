// The ICD frame's checks and the packing of the codes computed the slow, obvious way, a bit at a
// time: the yardstick that tests, the fuzzers' oracle and the benchmarks hold the product to,
// and the form the emulated board checks what arrives with. It shares no code with the
// product's byte layer (wire/), so a fault there is not copied here.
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

// 320 bytes, most significant bit first, into 256 ten-bit codes: code k is bits 10k to 10k + 9
// of the stream.
inline void unpackCodes(const uint8_t *packed, uint16_t *codes)
{
    for (std::size_t k = 0; k < 256; ++k) {
        unsigned value = 0;
        for (std::size_t bit = 10 * k; bit < 10 * k + 10; ++bit)
            value = (value << 1) | ((packed[bit / 8] >> (7 - bit % 8)) & 1u);
        codes[k] = static_cast<uint16_t>(value);
    }
}

// The reverse: the low 10 bits of each of 256 codes into 320 bytes.
inline void packCodes(const uint16_t *codes, uint8_t *packed)
{
    for (std::size_t i = 0; i < 320; ++i)
        packed[i] = 0;
    for (std::size_t bit = 0; bit < 2560; ++bit) {
        const unsigned value = (codes[bit / 10] >> (9 - bit % 10)) & 1u;
        packed[bit / 8] = static_cast<uint8_t>(packed[bit / 8] | value << (7 - bit % 8));
    }
}

} // namespace wireref

#endif
