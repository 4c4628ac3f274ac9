// What the board should make of a byte stream, computed here the slow and obvious way from the
// frame and packet definitions, so the fuzzers compare two independent readings of the bytes.
#ifndef FUZZ_ORACLE_H
#define FUZZ_ORACLE_H

#include "wire_reference.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace oracle {

constexpr std::size_t kFrameSize = 340;
constexpr std::size_t kPacketSize = 339;
constexpr uint8_t kHeader0 = 0x9F;
constexpr uint8_t kHeader1 = 0xE4;

using Codes = std::array<uint16_t, 256>;

using wireref::crcA;
using wireref::sum;

// 320 bytes, most significant bit first, into 256 ten-bit codes: one bit at a time.
inline Codes unpack(const uint8_t *packed)
{
    Codes codes {};
    wireref::unpackCodes(packed, codes.data());
    return codes;
}

inline bool frameIsGood(const uint8_t *f)
{
    if (f[0] != kHeader0 || f[1] != kHeader1 || sum(f, 15) != f[15])
        return false;
    const uint16_t crc = crcA(f + 17, 320);
    return f[337] == (crc & 0xFF) && f[338] == (crc >> 8) && sum(f, 339) == f[339];
}

// Sets header sum, CRC and frame sum of the 340 bytes at f so the frame is good.
inline void repairFrame(uint8_t *f)
{
    f[15] = sum(f, 15);
    const uint16_t crc = crcA(f + 17, 320);
    f[337] = static_cast<uint8_t>(crc & 0xFF);
    f[338] = static_cast<uint8_t>(crc >> 8);
    f[339] = sum(f, 339);
}

inline bool packetIsGood(const uint8_t *p, std::size_t n)
{
    return n == kPacketSize && p[0] == kHeader0 && p[1] == kHeader1 && sum(p, 15) == p[15]
        && sum(p, 338) == p[338];
}

inline void repairPacket(uint8_t *p)
{
    p[0] = kHeader0;
    p[1] = kHeader1;
    p[15] = sum(p, 15);
    p[338] = sum(p, 338);
}

// What the board keeps from a UART stream.
struct UartResult
{
    long good = 0;
    long bad = 0;
    long replyBytes = 0; // 7 for every good register read request
    bool haveLast = false; // the last good frame: type, p0, p1, counter
    int last[4] = {};
    Codes codes {}; // the board's output codes afterwards
};

// The hunt: a candidate starts at 9F E4 and needs 340 bytes; a good one is consumed whole, a bad
// one gives way to a hunt from the byte after its first header byte. A candidate still short of
// 340 bytes at the end of the stream is neither.
inline UartResult hunt(const std::vector<uint8_t> &s)
{
    UartResult r;
    std::size_t pos = 0;
    while (pos + 1 < s.size()) {
        if (s[pos] != kHeader0 || s[pos + 1] != kHeader1) {
            ++pos;
            continue;
        }
        if (s.size() - pos < kFrameSize)
            break;
        const uint8_t *f = &s[pos];
        if (!frameIsGood(f)) {
            ++r.bad;
            ++pos;
            continue;
        }
        ++r.good;
        r.haveLast = true;
        r.last[0] = f[2];
        r.last[1] = f[3];
        r.last[2] = f[4];
        r.last[3] = f[14];
        if (f[2] == 1)
            r.codes.fill(0);
        else if (f[2] == 2 || f[2] == 3)
            r.codes = unpack(f + 17);
        else if (f[2] == 5)
            r.replyBytes += 7;
        pos += kFrameSize;
    }
    return r;
}

} // namespace oracle

#endif
