/*
 * Packs and unpacks the 256 ten-bit codes and computes the byte sum and CRC that protect them.
 * Both packCodes overloads share one template, and both CRC functions read tables built at compile
 * time. crc16 takes one byte a step and crc16Sliced sixteen, and they must give the same value for
 * the same bytes.
 */
#include "wire.h"

namespace wire {

namespace {

constexpr std::uint16_t kCrcPolynomial = 0x8408; // 0x1021 reflected
constexpr std::uint16_t kCrcInit = 0x6363;
constexpr std::size_t kSlices = 16;

// table[0][b]: the register after byte b from 0; table[k][b]: the same followed by k zero
// bytes, so that sixteen bytes are taken in one step.
struct CrcTables
{
    std::uint16_t table[kSlices][256] {};
};

constexpr CrcTables makeCrcTables()
{
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned x = i;
        // Eight shifts take one byte through the reflected register, lowest bit first.
        for (int bit = 0; bit < 8; ++bit)
            x = (x & 1u) ? (x >> 1) ^ kCrcPolynomial : x >> 1;
        t.table[0][i] = static_cast<std::uint16_t>(x);
    }
    for (std::size_t k = 1; k < kSlices; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned previous = t.table[k - 1][i];
            // Adds one zero byte to the entry of the table before, so the tables must be filled in
            // rising k, with table 0 complete first.
            t.table[k][i]
                = static_cast<std::uint16_t>((previous >> 8) ^ t.table[0][previous & 0xFF]);
        }
    }
    return t;
}

// Made by the compiler: nothing to build at run time, nothing to guard.
constexpr CrcTables kCrc = makeCrcTables();

template <typename Code> void packAll(const Code *codes, std::size_t n, std::uint8_t *out)
{
    const auto code = [&](std::size_t i) {
        // Codes past n are not read and count as 0, so 320 bytes are always written. The mask
        // keeps the low ten bits: 1024 becomes 0 and -1 becomes 1023.
        return i < n ? static_cast<std::uint32_t>(codes[i]) & kMaxCode : 0u;
    };
    for (std::size_t group = 0; group < kChannels / 4; ++group) {
        const std::size_t i = group * 4;
        const std::uint32_t c0 = code(i), c1 = code(i + 1), c2 = code(i + 2), c3 = code(i + 3);
        std::uint8_t *o = out + group * 5;
        o[0] = static_cast<std::uint8_t>(c0 >> 2);
        // The cast drops the bits already stored in the byte before. With c0 = 1023 and c1 = 0,
        // o[0] is 0xFF and o[1] is 0xC0.
        o[1] = static_cast<std::uint8_t>(c0 << 6 | c1 >> 4);
        o[2] = static_cast<std::uint8_t>(c1 << 4 | c2 >> 6);
        o[3] = static_cast<std::uint8_t>(c2 << 2 | c3 >> 8);
        o[4] = static_cast<std::uint8_t>(c3);
    }
}

} // namespace

void packCodes(const std::int32_t *codes, std::size_t n, std::uint8_t *out)
{
    packAll(codes, n, out);
}

void packCodes(const std::uint16_t *codes, std::size_t n, std::uint8_t *out)
{
    packAll(codes, n, out);
}

void unpackCodes(const std::uint8_t *packed, int *codes)
{
    for (std::size_t group = 0; group < kChannels / 4; ++group) {
        const std::uint8_t *d = packed + group * 5;
        // Five bytes are 40 bits, too many for a 32-bit integer. The first code is then taken with
        // a shift of 30 and the last with a shift of 0.
        std::uint64_t bits = 0;
        for (int k = 0; k < 5; ++k)
            bits = (bits << 8) | d[k];
        int *c = codes + group * 4;
        for (unsigned k = 0; k < 4; ++k)
            c[k] = static_cast<int>((bits >> (kCodeBits * (3 - k))) & kMaxCode);
    }
}

std::uint8_t byteSum(const std::uint8_t *data, std::size_t n)
{
    // Overflow does no harm: unsigned arithmetic wraps at a multiple of 256, so the low byte stays
    // right for any length.
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>(sum);
}

std::uint16_t crc16(const std::uint8_t *data, std::size_t n)
{
    const std::uint16_t *table = kCrc.table[0];
    // With n = 0 this start value is returned unchanged.
    unsigned crc = kCrcInit;
    for (std::size_t i = 0; i < n; ++i)
        crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}

std::uint16_t crc16Sliced(const std::uint8_t *data, std::size_t n)
{
    const auto &t = kCrc.table;
    unsigned crc = kCrcInit;
    for (; n >= kSlices; n -= kSlices, data += kSlices) {
        // The register meets the first two bytes; every byte then owes the steps still after it.
        const unsigned first = crc ^ (data[0] | unsigned(data[1]) << 8);
        // The table index is the number of bytes still to come in the block: data[0] has fifteen
        // after it and uses t[15], data[15] has none and uses t[0]. The CRC step is linear under
        // xor, so the sixteen lookups can be made separately and combined.
        crc = t[15][first & 0xFF] ^ t[14][first >> 8] ^ t[13][data[2]] ^ t[12][data[3]]
            ^ t[11][data[4]] ^ t[10][data[5]] ^ t[9][data[6]] ^ t[8][data[7]] ^ t[7][data[8]]
            ^ t[6][data[9]] ^ t[5][data[10]] ^ t[4][data[11]] ^ t[3][data[12]] ^ t[2][data[13]]
            ^ t[1][data[14]] ^ t[0][data[15]];
    }
    // The remainder goes a byte at a time from the same register: 35 bytes take two blocks and
    // three single steps, while 320 bytes leave nothing here.
    for (; n > 0; --n, ++data)
        crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}

} // namespace wire
