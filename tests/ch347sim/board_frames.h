// What a host sends the board and what the board answers, built and read here from the frame
// definitions; the builders are pinned to the worked frames in test_uart_board.cpp.
#ifndef TESTS_CH347SIM_BOARD_FRAMES_H
#define TESTS_CH347SIM_BOARD_FRAMES_H

#include "wire_reference.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace frames {

using Bytes = std::vector<uint8_t>;
using Codes = std::array<uint16_t, 256>;
using Params = std::array<uint8_t, 11>;

inline uint8_t sum(const Bytes &b, std::size_t lastIndex)
{
    unsigned s = 0;
    for (std::size_t i = 0; i <= lastIndex; ++i)
        s += b[i];
    return static_cast<uint8_t>(s);
}

using wireref::crcA;

// Four codes to five bytes: b0 = c0 9..2; b1 = c0 1..0, c1 9..4; b2 = c1 3..0, c2 9..6;
// b3 = c2 5..0, c3 9..8; b4 = c3 7..0.
inline Bytes pack(const Codes &c)
{
    Bytes out;
    for (std::size_t k = 0; k < 256; k += 4) {
        const unsigned c0 = c[k] & 0x3FFu, c1 = c[k + 1] & 0x3FFu, c2 = c[k + 2] & 0x3FFu,
                       c3 = c[k + 3] & 0x3FFu;
        out.push_back(static_cast<uint8_t>(c0 >> 2));
        out.push_back(static_cast<uint8_t>(((c0 & 3u) << 6) | (c1 >> 4)));
        out.push_back(static_cast<uint8_t>(((c1 & 0xFu) << 4) | (c2 >> 6)));
        out.push_back(static_cast<uint8_t>(((c2 & 0x3Fu) << 2) | (c3 >> 8)));
        out.push_back(static_cast<uint8_t>(c3 & 0xFFu));
    }
    return out;
}

inline Codes allCodes(uint16_t value)
{
    Codes c;
    c.fill(value);
    return c;
}

inline Params params(std::initializer_list<uint8_t> first)
{
    Params p {};
    std::size_t i = 0;
    for (uint8_t b : first)
        p[i++] = b;
    return p;
}

// The 340-byte ICD frame.
inline Bytes icdFrame(uint8_t type, const Params &p, uint8_t counter, const Codes &codes = {})
{
    Bytes f(340, 0);
    f[0] = 0x9F;
    f[1] = 0xE4;
    f[2] = type;
    for (std::size_t i = 0; i < 11; ++i)
        f[3 + i] = p[i];
    f[14] = counter;
    f[15] = sum(f, 14);
    f[16] = (type == 2 || type == 3) ? static_cast<uint8_t>(type - 1) : 0;
    const Bytes data = pack(codes);
    std::copy(data.begin(), data.end(), f.begin() + 17);
    const uint16_t crc = crcA(&f[17], 320);
    f[337] = static_cast<uint8_t>(crc & 0xFF);
    f[338] = static_cast<uint8_t>(crc >> 8);
    f[339] = sum(f, 338);
    return f;
}

// The 339-byte SPI packet with the given 320-byte data area.
inline Bytes spiPacket(
    uint8_t command, const Params &p, uint8_t counter, uint16_t length, const Bytes &data320)
{
    Bytes s(339, 0);
    s[0] = 0x9F;
    s[1] = 0xE4;
    s[2] = command;
    for (std::size_t i = 0; i < 11; ++i)
        s[3 + i] = p[i];
    s[14] = counter;
    s[15] = sum(s, 14);
    s[16] = static_cast<uint8_t>(length & 0xFF);
    s[17] = static_cast<uint8_t>(length >> 8);
    std::copy(data320.begin(), data320.end(), s.begin() + 18);
    s[338] = sum(s, 337);
    return s;
}

// The register reply (REG7 first) read field by field.
struct Registers
{
    unsigned enTadc, nClkDiv18, vcon, chTest, fbkEn, tempTestEn, trigTadc, testTadc, icon18, adcOut,
        eoc, dFb;
    bool operator==(const Registers &o) const
    {
        return enTadc == o.enTadc && nClkDiv18 == o.nClkDiv18 && vcon == o.vcon
            && chTest == o.chTest && fbkEn == o.fbkEn && tempTestEn == o.tempTestEn
            && trigTadc == o.trigTadc && testTadc == o.testTadc && icon18 == o.icon18
            && adcOut == o.adcOut && eoc == o.eoc && dFb == o.dFb;
    }
};

inline Registers decode(const Bytes &r)
{
    Registers f {};
    f.enTadc = (r[5] >> 7) & 1u;
    f.nClkDiv18 = (r[5] >> 5) & 3u;
    f.vcon = (r[5] >> 2) & 3u;
    f.chTest = (((r[5] >> 1) & 1u) << 8) | r[3];
    f.fbkEn = r[5] & 1u;
    f.tempTestEn = (r[4] >> 7) & 1u;
    f.trigTadc = (r[4] >> 6) & 1u;
    f.testTadc = (r[4] >> 5) & 1u;
    f.icon18 = r[4] & 0xFu;
    f.adcOut = ((r[1] & 3u) << 8) | r[2];
    f.eoc = (r[1] >> 7) & 1u;
    f.dFb = (((r[1] >> 2) & 3u) << 8) | r[0];
    return f;
}

} // namespace frames

#endif
