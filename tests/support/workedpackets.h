// The two worked SPI packets of the library, byte for byte: plain C++ with no test framework,
// so the Windows check built with mingw uses them as well as the GoogleTest suites.
#ifndef TESTS_SUPPORT_WORKEDPACKETS_H
#define TESTS_SUPPORT_WORKEDPACKETS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace worked {

constexpr std::size_t kPacketSize = 339;

// Command 2 to all DACs (selectors 0xAA, 0xAA), one code 512, counter 0.
inline std::vector<std::uint8_t> spiPacketOneCode()
{
    std::vector<std::uint8_t> p(kPacketSize, 0x00);
    const std::uint8_t head[] = { 0x9F, 0xE4, 0x02, 0xAA, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0xD9, 0x01, 0x00, 0x00, 0x02 };
    std::copy(std::begin(head), std::end(head), p.begin());
    p[338] = 0xB5;
    return p;
}

// Command 3 to group 1, subgroup 5, all 256 codes 1023, counter 1.
inline std::vector<std::uint8_t> spiPacketAllCodes()
{
    std::vector<std::uint8_t> p(kPacketSize, 0xFF);
    const std::uint8_t head[] = { 0x9F, 0xE4, 0x03, 0x03, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x01, 0x8F, 0x40, 0x01 };
    std::copy(std::begin(head), std::end(head), p.begin());
    p[338] = 0x1F;
    return p;
}

} // namespace worked

#endif
