// The worked examples of the wire, byte for byte: the four ICD frames the program sends over
// the UART and the two SPI packets of the library. Plain C++ with no test framework, so every
// suite, the benchmarks and the Windows check built with mingw use the same bytes.
#ifndef TESTS_SUPPORT_WORKEDFRAMES_H
#define TESTS_SUPPORT_WORKEDFRAMES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace worked {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFrameSize = 340;
constexpr std::size_t kPacketSize = 339;

// A frame from the three parts the worked examples give: bytes 0..16, the 320 data bytes (all
// zero, or 256 codes of 512 packed), bytes 337..339.
inline Bytes icdFrame(std::initializer_list<std::uint8_t> head17, bool halfScale,
    std::initializer_list<std::uint8_t> tail3)
{
    Bytes f(head17);
    const std::uint8_t half[] = { 0x80, 0x20, 0x08, 0x02, 0x00 };
    for (int group = 0; group < 64; ++group) {
        for (std::uint8_t b : half)
            f.push_back(halfScale ? b : 0x00);
    }
    f.insert(f.end(), tail3);
    return f;
}

// 1: zero-parameters command for all DACs (type 1, selectors 0xAA 0xAA), counter 1, codes 0.
inline Bytes icdZeroParameters()
{
    return icdFrame({ 0x9F, 0xE4, 0x01, 0xAA, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xD9, 0x00 },
        false, { 0xD5, 0x80, 0x07 });
}

// 2: register configuration 01 10 03 21, counter 2, codes 0.
inline Bytes icdRegisterConfig()
{
    return icdFrame(
        { 0x9F, 0xE4, 0x04, 0x01, 0x10, 0x03, 0x21, 0, 0, 0, 0, 0, 0, 0, 0x02, 0xBE, 0x00 }, false,
        { 0xD5, 0x80, 0xD1 });
}

// 3: same value 512 for the B group (type 2, 01 02 03 21), counter 3.
inline Bytes icdSameValueGroupB()
{
    return icdFrame(
        { 0x9F, 0xE4, 0x02, 0x01, 0x02, 0x03, 0x21, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xAF, 0x01 }, true,
        { 0x83, 0x6B, 0xCD });
}

// 4: register read of DAC 3, counter 4, the codes of 512 still in the table.
inline Bytes icdRegisterRead3()
{
    return icdFrame({ 0x9F, 0xE4, 0x05, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x8F, 0x00 },
        true, { 0x83, 0x6B, 0x8C });
}

// SPI: command 2 to all DACs (selectors 0xAA, 0xAA), one code 512, counter 0.
inline Bytes spiPacketOneCode()
{
    Bytes p(kPacketSize, 0x00);
    const std::uint8_t head[] = { 0x9F, 0xE4, 0x02, 0xAA, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0xD9, 0x01, 0x00, 0x00, 0x02 };
    std::copy(std::begin(head), std::end(head), p.begin());
    p[338] = 0xB5;
    return p;
}

// SPI: command 3 to group 1 (sent as 3), subgroup 5, all 256 codes 1023, counter 1.
inline Bytes spiPacketAllCodes()
{
    Bytes p(kPacketSize, 0xFF);
    const std::uint8_t head[] = { 0x9F, 0xE4, 0x03, 0x03, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x01, 0x8F, 0x40, 0x01 };
    std::copy(std::begin(head), std::end(head), p.begin());
    p[338] = 0x1F;
    return p;
}

} // namespace worked

#endif
