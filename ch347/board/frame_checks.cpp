/*
 * Computes the checksum and CRC of received bytes and unpacks the DAC codes bit by bit, with no
 * state kept between calls.
 */
#include "frame_checks.h"

namespace ch347sim {

uint8_t byteSum(const uint8_t *data, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum);
}

uint16_t crc16(const uint8_t *data, std::size_t n)
{
    uint16_t crc = 0x6363;
    for (std::size_t i = 0; i < n; ++i) {
        // The byte enters at the low end and bits leave there, which matches the reflected
        // polynomial.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408u)
                             : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

Codes unpackCodes(const uint8_t *packed320)
{
    Codes codes {};
    for (int ch = 0; ch < kChannels; ++ch) {
        // Code ch occupies bits 10*ch .. 10*ch+9 of the stream, most significant first.
        unsigned value = 0;
        // Channel 1 starts at bit 10: the low six bits of byte 1, then the top four of byte 2.
        for (int b = 0; b < 10; ++b) {
            const unsigned bitPos = static_cast<unsigned>(ch) * 10u + static_cast<unsigned>(b);
            const unsigned byte = packed320[bitPos / 8u];
            value = (value << 1) | ((byte >> (7u - bitPos % 8u)) & 1u);
        }
        codes[static_cast<std::size_t>(ch)] = static_cast<uint16_t>(value);
    }
    return codes;
}

} // namespace ch347sim
