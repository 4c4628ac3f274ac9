// The byte layer checked against the reference's bit-at-a-time forms on many random inputs and
// against the worked frames and packets, byte for byte.
#include "wire.h"
#include "wire_reference.h"
#include "workedframes.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::mt19937 &rng, std::size_t n)
{
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<std::uint8_t>(byte(rng));
    return b;
}

// Both CRC forms against the reference: every length up to three frames' worth, so every tail
// after the sixteen-byte steps of the sliced form is taken, and every alignment of the start.
TEST(Crc, BothFormsMatchTheReferenceAtEveryLengthAndOffset)
{
    std::mt19937 rng(508);
    const Bytes data = randomBytes(rng, 1100);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t n = 0; n + offset <= data.size(); n += (n < 80 ? 1 : 37)) {
            const std::uint16_t expected = wireref::crcA(data.data() + offset, n);
            ASSERT_EQ(wire::crc16(data.data() + offset, n), expected) << offset << " " << n;
            ASSERT_EQ(wire::crc16Sliced(data.data() + offset, n), expected) << offset << " " << n;
        }
    }
}

// The check values of CRC_A and the data areas of the worked frames.
TEST(Crc, CheckValuesAndWorkedFrames)
{
    struct Case
    {
        const char *what;
        Bytes data;
        std::uint16_t crc;
    };
    const std::uint8_t digits[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    const Bytes half = worked::icdSameValueGroupB();
    const Case cases[] = {
        { "123456789", Bytes(digits, digits + 9), 0xBF05 },
        { "320 zero bytes", Bytes(320, 0), 0x80D5 },
        { "no bytes: the start value", Bytes(), 0x6363 },
        { "the data of worked frame 3", Bytes(half.begin() + 17, half.begin() + 337), 0x6B83 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(wire::crc16(c.data.data(), c.data.size()), c.crc) << c.what;
        EXPECT_EQ(wire::crc16Sliced(c.data.data(), c.data.size()), c.crc) << c.what;
    }
}

TEST(ByteSum, MatchesTheReferenceAndTheWorkedSums)
{
    std::mt19937 rng(7);
    for (std::size_t n : { 0, 1, 15, 255, 256, 339, 4096 }) {
        const Bytes b = randomBytes(rng, n);
        EXPECT_EQ(wire::byteSum(b.data(), n), wireref::sum(b.data(), n)) << n;
    }
    // Frames: header sum at 15, the CRC of bytes 17 to 336 at 337 (low byte first), the frame
    // sum at 339; packets: header sum at 15, packet sum at 338.
    for (const Bytes &f : { worked::icdZeroParameters(), worked::icdRegisterConfig(),
             worked::icdSameValueGroupB(), worked::icdRegisterRead3() }) {
        EXPECT_EQ(wire::byteSum(f.data(), 15), f[15]);
        EXPECT_EQ(wire::byteSum(f.data(), 339), f[339]);
        const std::uint16_t crc = wire::crc16(f.data() + 17, 320);
        EXPECT_EQ(f[337], crc & 0xFF);
        EXPECT_EQ(f[338], crc >> 8);
    }
    for (const Bytes &p : { worked::spiPacketOneCode(), worked::spiPacketAllCodes() }) {
        EXPECT_EQ(wire::byteSum(p.data(), 15), p[15]);
        EXPECT_EQ(wire::byteSum(p.data(), 338), p[338]);
    }
}

// Random tables, codes past 10 bits included (only the low 10 bits count), against the
// reference; the packed bytes go back to the same codes.
TEST(Packing, RandomTablesMatchTheReferenceBothWays)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::int32_t> anyCode(-70000, 70000);
    for (int round = 0; round < 200; ++round) {
        std::int32_t codes[256];
        std::uint16_t low[256];
        std::uint16_t wide[256];
        for (int i = 0; i < 256; ++i) {
            codes[i] = round == 0 ? 1023 : anyCode(rng);
            low[i] = static_cast<std::uint16_t>(codes[i] & 0x3FF);
            wide[i] = static_cast<std::uint16_t>(codes[i]);
        }
        std::uint8_t expected[320];
        wireref::packCodes(low, expected);

        std::uint8_t fromInt[320];
        std::uint8_t fromShort[320];
        wire::packCodes(codes, 256, fromInt);
        wire::packCodes(wide, 256, fromShort);
        ASSERT_EQ(Bytes(fromInt, fromInt + 320), Bytes(expected, expected + 320)) << round;
        ASSERT_EQ(Bytes(fromShort, fromShort + 320), Bytes(expected, expected + 320)) << round;

        int back[256];
        wire::unpackCodes(fromInt, back);
        std::uint16_t reference[256];
        wireref::unpackCodes(fromInt, reference);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(back[i], low[i]) << round << " channel " << i + 1;
            ASSERT_EQ(reference[i], low[i]) << round << " channel " << i + 1;
        }
    }
}

struct PackCase
{
    const char *what;
    std::vector<std::uint16_t> codes; // fewer than 256: the rest count as 0
    Bytes head; // the first packed bytes
    std::uint8_t rest; // every packed byte after them
};

TEST(Packing, WorkedTablesAndShortLists)
{
    const PackCase cases[] = {
        { "codes 1, 2, 3, 4 then zeros", { 1, 2, 3, 4 }, { 0x00, 0x40, 0x20, 0x0C, 0x04 }, 0x00 },
        { "256 codes of 1023", std::vector<std::uint16_t>(256, 1023), {}, 0xFF },
        { "no codes at all", {}, {}, 0x00 },
        { "one code above 10 bits keeps its low bits", { 0x7FF }, { 0xFF, 0xC0 }, 0x00 },
    };
    for (const PackCase &c : cases) {
        Bytes out(320, 0x5A);
        wire::packCodes(c.codes.data(), c.codes.size(), out.data());
        Bytes expected = c.head;
        expected.resize(320, c.rest);
        EXPECT_EQ(out, expected) << c.what;
    }
    // 256 codes of 512 are the data area (bytes 17 to 336) of worked frame 3.
    const std::vector<std::int32_t> half(256, 512);
    Bytes out(320);
    wire::packCodes(half.data(), half.size(), out.data());
    const Bytes frame = worked::icdSameValueGroupB();
    EXPECT_EQ(out, Bytes(frame.begin() + 17, frame.begin() + 337));
}

} // namespace
