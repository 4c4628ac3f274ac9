// What the control calls hand out of the bytes the host wrote: nothing before anything was
// written, and a ring of the newest 16 MiB per side with the exact total once more was written.
#include "sim_fixture.h"

#include <cstring>

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
constexpr std::size_t kKept = 16 * kMiB;

enum class Side { Uart, Spi };

struct SideCase
{
    const char *name;
    Side side;
};

long writtenOf(Side side, int index, unsigned char *buf, long cap)
{
    return side == Side::Uart ? ch347sim_uart_written(index, buf, cap)
                              : ch347sim_spi_written(index, buf, cap);
}

// Byte pos of the whole stream written in a test; 251 is prime, so no chunk size lines up with it.
uint8_t streamByte(uint64_t pos)
{
    return static_cast<uint8_t>(pos % 251);
}

class Written : public SimTest, public ::testing::WithParamInterface<SideCase>
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        if (GetParam().side == Side::Uart) {
            openUart();
        } else {
            openSpi();
        }
    }

    // Writes n stream bytes starting at stream position from; returns the vendor call's result.
    int writeStream(uint64_t from, std::size_t n)
    {
        std::vector<uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = streamByte(from + i);
        if (GetParam().side == Side::Uart) {
            uint32_t length = static_cast<uint32_t>(n);
            return CH347Uart_Write(0, bytes.data(), &length);
        }
        return CH347SPI_WriteRead(0, 0x80, static_cast<uint32_t>(n), bytes.data());
    }

    // The kept bytes must be the newest ones of a stream of total bytes, oldest first.
    void expectNewestKept(uint64_t total)
    {
        const Side side = GetParam().side;
        ASSERT_EQ(writtenOf(side, 0, nullptr, 0), static_cast<long>(total));
        const std::size_t kept = static_cast<std::size_t>(std::min<uint64_t>(total, kKept));
        std::vector<uint8_t> out(kept + 8, 0xEE);
        writtenOf(side, 0, out.data(), static_cast<long>(out.size()));
        const uint64_t first = total - kept;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kept; ++i)
            wrong += out[i] != streamByte(first + i);
        EXPECT_EQ(wrong, 0u) << "bytes differing from the newest " << kept;
        for (std::size_t i = kept; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "written past the kept bytes at " << i;
    }
};

TEST_P(Written, NothingWrittenYetCopiesNothing)
{
    unsigned char buf[16];
    std::memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(writtenOf(GetParam().side, 0, buf, sizeof buf), 0);
    for (unsigned char c : buf)
        EXPECT_EQ(c, 0x5A);
    // A slot without a bridge, and one outside the sixteen.
    EXPECT_EQ(writtenOf(GetParam().side, 3, buf, sizeof buf), 0);
    EXPECT_EQ(writtenOf(GetParam().side, 16, buf, sizeof buf), 0);
}

TEST_P(Written, BelowTheRingEverythingIsKept)
{
    ASSERT_NE(writeStream(0, 1000), 0);
    ASSERT_NE(writeStream(1000, 339), 0);
    expectNewestKept(1339);
    // A smaller buffer gets the oldest bytes, and the total all the same.
    unsigned char first[4] = {};
    EXPECT_EQ(writtenOf(GetParam().side, 0, first, 4), 1339);
    EXPECT_EQ(first[3], streamByte(3));
}

TEST_P(Written, ManyWritesKeepTheNewestSixteenMiB)
{
    // Six writes of 3 MiB and a byte: the ring wraps in the middle of a write, twice.
    const std::size_t chunk = 3 * kMiB + 1;
    uint64_t pos = 0;
    for (int i = 0; i < 6; ++i, pos += chunk)
        ASSERT_NE(writeStream(pos, chunk), 0);
    expectNewestKept(pos);
}

TEST_P(Written, OneWriteLargerThanTheRingKeepsItsTail)
{
    ASSERT_NE(writeStream(0, 5), 0);
    ASSERT_NE(writeStream(5, 17 * kMiB + 3), 0);
    expectNewestKept(17 * kMiB + 8);
}

TEST_P(Written, ResetForgetsEverything)
{
    ASSERT_NE(writeStream(0, 64), 0);
    ch347sim_default();
    EXPECT_EQ(writtenOf(GetParam().side, 0, nullptr, 0), 0);
}

const SideCase kSides[] = { { "uart", Side::Uart }, { "spi", Side::Spi } };

INSTANTIATE_TEST_SUITE_P(Sides, Written, ::testing::ValuesIn(kSides),
    [](const ::testing::TestParamInfo<SideCase> &info) { return std::string(info.param.name); });

} // namespace
