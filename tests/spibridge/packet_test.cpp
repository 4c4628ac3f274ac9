// The SPI packet as the stand-in's bridge receives it, sent through the exported interface.
#include "spibridge_test_support.h"
#include "workedframes.h"

#include <numeric>
#include <spibridge/spiapi.h>

using namespace spibridge_test;

namespace {

// Sends codes through SpiApi::applyArg() to one simulated bridge and checks the bytes that arrive.
// A packet holds the command in byte 2, parameters from byte 3, the counter in 14, the header sum
// in 15, a length in 16 and 17, data from 18 and the full sum at 338. The fixture scans once and
// send() reuses that device. Many tests rely on what api carries from one send to the next: the
// counter, the packet buffer and the last error text.
constexpr std::uint8_t kCounter = 14;
// Covers bytes 0 to 14, the counter among them, so it differs between two otherwise equal sends.
constexpr std::uint8_t kHeaderSum = 15;
// Covers bytes 0 to 337 and so includes the header sum.
constexpr std::size_t kSum = 338;

// Adds the half-open range from..to and keeps the low eight bits, so a total of 729 gives 0xD9.
std::uint8_t sumOf(const Bytes &bytes, std::size_t from, std::size_t to)
{
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin() + from, bytes.begin() + to, 0u));
}

SetVotegeArg codes(std::size_t n, std::uint16_t value)
{
    return SetVotegeArg { std::vector<std::uint16_t>(n, value) };
}

class PacketTest : public SpiBridgeTest
{
protected:
    void SetUp() override
    {
        SpiBridgeTest::SetUp();
        // Has to precede initUsbDevice(), whose scan would otherwise list nothing.
        ch347sim_attach(0, 1, nullptr);
        const auto list = api.initUsbDevice();
        // A fatal failure in SetUp() keeps the test body from running with an unset device.
        ASSERT_EQ(list.size(), 1u);
        device = list.front();
    }

    bool send(SetCommandArg command, SetVotegeArg values)
    {
        return api.applyArg(device, command, std::move(values));
    }

    // Every test gets a new fixture and with it a new object, so its first packet carries counter
    // 0.
    SpiApi api;
    DevSimple device {};
};

TEST_F(PacketTest, WorkedPacketsByteForByte)
{
    ASSERT_TRUE(send({ 2, 0xAA, 0xAA }, codes(1, 512)));
    EXPECT_EQ(spiPacket(0), worked::spiPacketOneCode());

    ASSERT_TRUE(send({ 3, 1, 5 }, codes(256, 1023)));
    EXPECT_EQ(spiPacket(0), worked::spiPacketAllCodes());

    // Two sends put exactly two packets on the wire, with no bytes before, between or after them.
    EXPECT_EQ(spiWritten(0).size(), 2 * kPacket);
    EXPECT_EQ(ch347sim_packets(0, 1), 2);
    EXPECT_EQ(ch347sim_packets(0, 0), 0);
}

struct SelectorCase
{
    const char *name;
    SetCommandArg command;
    std::uint8_t p0;
    std::uint8_t p1;
};

class SelectorTest : public PacketTest, public ::testing::WithParamInterface<SelectorCase>
{
};

TEST_P(SelectorTest, ParameterArea)
{
    const SelectorCase &c = GetParam();
    ASSERT_TRUE(send(c.command, codes(1, 7)));
    const Bytes p = spiPacket(0);
    ASSERT_EQ(p.size(), kPacket);
    EXPECT_EQ(p[2], static_cast<std::uint8_t>(c.command.command));
    EXPECT_EQ(p[3], c.p0);
    EXPECT_EQ(p[4], c.p1);
    // Bytes 5 to 13 are parameters that these commands leave at zero.
    for (std::size_t i = 5; i < kCounter; ++i)
        EXPECT_EQ(p[i], 0) << "parameter byte " << i;
}

// Command 3 puts 3 in byte 3 whatever group is asked for, while command 2 passes the group on. In
// the last case 0x102, 0x1AA and 0x203 go out as 02, AA and 03.
INSTANTIATE_TEST_SUITE_P(Commands, SelectorTest,
    ::testing::Values(SelectorCase { "command3_group1_sends_3", { 3, 1, 2 }, 3, 2 },
        SelectorCase { "command3_group_all_sends_3", { 3, 0xAA, 0xAA }, 3, 0xAA },
        SelectorCase { "command2_group1_sends_1", { 2, 1, 2 }, 1, 2 },
        SelectorCase { "command2_group_opa", { 2, 2, 5 }, 2, 5 },
        SelectorCase { "only_low_bytes_used", { 0x102, 0x1AA, 0x203 }, 0xAA, 0x03 }),
    [](const auto &info) { return std::string(info.param.name); });

struct SingleCase
{
    const char *name;
    std::uint16_t code;
    std::uint8_t low;
    std::uint8_t high;
};

class SingleCodeTest : public PacketTest, public ::testing::WithParamInterface<SingleCase>
{
};

TEST_P(SingleCodeTest, SentWithAllSixteenBits)
{
    const SingleCase &c = GetParam();
    ASSERT_TRUE(send({ 2, 3, 9 }, codes(1, c.code)));
    const Bytes p = spiPacket(0);
    ASSERT_EQ(p.size(), kPacket);
    // A single code is announced as 1, although it fills the two bytes 18 and 19.
    EXPECT_EQ(p[16], 0x01);
    EXPECT_EQ(p[17], 0x00);
    // Low byte first and without the ten-bit mask that a table gets: 0xBEEF goes out as EF BE.
    EXPECT_EQ(p[18], c.low);
    EXPECT_EQ(p[19], c.high);
    EXPECT_EQ(p[kHeaderSum], sumOf(p, 0, 15));
    EXPECT_EQ(p[kSum], sumOf(p, 0, 338));
}

INSTANTIATE_TEST_SUITE_P(Codes, SingleCodeTest,
    ::testing::Values(SingleCase { "zero", 0, 0x00, 0x00 },
        SingleCase { "code_1023", 1023, 0xFF, 0x03 },
        SingleCase { "code_1024_above_range", 1024, 0x00, 0x04 },
        SingleCase { "code_0xBEEF_above_range", 0xBEEF, 0xEF, 0xBE }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PacketTest, TableKeepsOnlyLowTenBits)
{
    // 1, 2, 3, 4 pack to 00 40 20 0C 04 and 512 to 80 20 08 02 00; the extra high bits must
    // not leak into the neighbouring codes.
    SetVotegeArg table = codes(256, 512 | 0xFC00);
    table.values[0] = 1 | 0xFC00;
    table.values[1] = 2 | 0x0400;
    table.values[2] = 3 | 0x8000;
    table.values[3] = 4 | 0xF000;
    ASSERT_TRUE(send({ 2, 0xAA, 0xAA }, table));

    const Bytes p = spiPacket(0);
    ASSERT_EQ(p.size(), kPacket);
    // Low byte first, 0x0140 is 320: 256 codes of 10 bits packed into bytes.
    EXPECT_EQ(p[16], 0x40);
    EXPECT_EQ(p[17], 0x01);
    Bytes expected = { 0x00, 0x40, 0x20, 0x0C, 0x04 };
    // Four codes fill five bytes, so 256 codes make 64 groups; the first is the mixed one above
    // and 63 equal ones follow.
    for (int k = 1; k < 64; ++k)
        expected.insert(expected.end(), { 0x80, 0x20, 0x08, 0x02, 0x00 });
    EXPECT_EQ(Bytes(p.begin() + 18, p.begin() + 338), expected);
    EXPECT_EQ(p[kSum], sumOf(p, 0, 338));
    // Codes are numbered from 1 here, so 1, 4 and 256 are table entries 0, 3 and 255.
    EXPECT_EQ(ch347sim_code(0, 1), 1);
    EXPECT_EQ(ch347sim_code(0, 4), 4);
    EXPECT_EQ(ch347sim_code(0, 256), 512);
}

TEST_F(PacketTest, SingleCodeAfterTableClearsDataArea)
{
    // The table is built into the packet but never transferred, so nothing overwrote it.
    ch347sim_fail("CH347SPI_SetChipSelect", 1);
    ASSERT_FALSE(send({ 2, 0xAA, 0xAA }, codes(256, 1023)));
    ASSERT_TRUE(send({ 2, 3, 1 }, codes(1, 0x0155)));
    const Bytes p = spiPacket(0);
    ASSERT_EQ(p.size(), kPacket);
    EXPECT_EQ(p[18], 0x55);
    EXPECT_EQ(p[19], 0x01);
    // A leftover of the 1023 table would show as 0xFF bytes in this range.
    EXPECT_EQ(Bytes(p.begin() + 20, p.begin() + 338), Bytes(318, 0x00));
    EXPECT_EQ(p[kSum], sumOf(p, 0, 338));
}

class RefusedCountTest : public PacketTest, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(RefusedCountTest, NoDeviceCall)
{
    // Taken after SetUp(), whose scan and set-up have already made calls.
    const int callsBefore = totalVendorCalls();
    EXPECT_FALSE(send({ 2, 0xAA, 0xAA }, codes(GetParam(), 5)));
    EXPECT_EQ(api.getLastError(), "param is unavailable");
    EXPECT_EQ(totalVendorCalls(), callsBefore);
    EXPECT_TRUE(spiWritten(0).empty());

    // A refusal does not consume a counter value.
    ASSERT_TRUE(send({ 2, 0xAA, 0xAA }, codes(1, 5)));
    EXPECT_EQ(spiPacket(0)[kCounter], 0);
    // A successful send does not clear the text of the earlier refusal.
    EXPECT_EQ(api.getLastError(), "param is unavailable");
}

// The neighbours of the two accepted counts, 1 and 256, and the empty list.
INSTANTIATE_TEST_SUITE_P(Counts, RefusedCountTest, ::testing::Values(0, 2, 255, 257),
    [](const auto &info) { return "codes_" + std::to_string(info.param); });

TEST_F(PacketTest, CounterWrapsAtThe257thSend)
{
    constexpr int kSends = 300;
    for (int i = 0; i < kSends; ++i)
        ASSERT_TRUE(send({ 2, 0xAA, 0xAA }, codes(1, 1)));
    const Bytes all = spiWritten(0);
    ASSERT_EQ(all.size(), kSends * kPacket);
    // With i counted from 0, send 257 has i = 256 and carries 0 again.
    for (int i = 0; i < kSends; ++i)
        ASSERT_EQ(all[i * kPacket + kCounter], i % 256) << "send " << i + 1;
    EXPECT_EQ(ch347sim_packets(0, 1), kSends);
}

TEST_F(PacketTest, FailedChipSelectChangesNothing)
{
    // With the dump on, an attempt that got as far as dumping would lengthen the log compared
    // below.
    api.debug(true);
    ASSERT_TRUE(send({ 2, 0xAA, 0xAA }, codes(1, 1)));
    const std::string logBefore = logText();
    const int transfers = ch347sim_calls("CH347SPI_WriteRead", -1);

    ch347sim_fail("CH347SPI_SetChipSelect", 1);
    EXPECT_FALSE(send({ 2, 0xAA, 0xAA }, codes(1, 2)));
    EXPECT_EQ(api.getLastError(), "Chip select error");
    // Without chip select no transfer is tried, so the bridge still holds just the first packet.
    EXPECT_EQ(ch347sim_calls("CH347SPI_WriteRead", -1), transfers);
    EXPECT_EQ(spiWritten(0).size(), kPacket);
    EXPECT_EQ(logText(), logBefore);

    ASSERT_TRUE(send({ 2, 0xAA, 0xAA }, codes(1, 3)));
    // 1 and not 2: the counter moves only once chip select has succeeded.
    EXPECT_EQ(spiPacket(0)[kCounter], 1);
}

TEST_F(PacketTest, FailedTransferStillAdvancesCounterAndDumps)
{
    api.debug(true);
    ch347sim_fail("CH347SPI_WriteRead", 1);
    EXPECT_FALSE(send({ 2, 0xAA, 0xAA }, codes(1, 512)));
    // The dump does not depend on the transfer's result, so the lost packet can still be read in
    // the log.
    EXPECT_EQ(countOf(logText(), "send message is :"), 1u);
    EXPECT_NE(logText().find("9f e4 02 aa aa 00 00 00 00 00 00 00 00 00 00 d9 01 00 00 02 00 "),
        std::string::npos);

    ASSERT_TRUE(send({ 2, 0xAA, 0xAA }, codes(1, 512)));
    // The failed transfer used up counter 0, unlike a failed chip select.
    EXPECT_EQ(spiPacket(0)[kCounter], 1);
    EXPECT_EQ(countOf(logText(), "send message is :"), 2u);
}

TEST_F(PacketTest, UnopenedIndexStillTriesChipSelect)
{
    DevSimple other {};
    other.index = 5;
    EXPECT_FALSE(api.applyArg(other, { 2, 0xAA, 0xAA }, codes(1, 1)));
    // applyArg() does not check the index against the scan; the refusal comes from the chip select
    // call itself.
    EXPECT_EQ(ch347sim_calls("CH347SPI_SetChipSelect", 5), 1);
    EXPECT_EQ(ch347sim_calls("CH347SPI_WriteRead", 5), 0);
    EXPECT_EQ(api.getLastError(), "Chip select error");
}

TEST_F(PacketTest, OnlyTheIndexOfTheDeviceIsRead)
{
    DevSimple scribbled {};
    // The path and product are filled to the end without a NUL, so code that read them as text
    // would run past the fields.
    std::fill(std::begin(scribbled.devicePath), std::end(scribbled.devicePath), 0xEE);
    std::fill(std::begin(scribbled.product), std::end(scribbled.product), 'x');
    scribbled.index = device.index;
    EXPECT_TRUE(api.applyArg(scribbled, { 2, 0xAA, 0xAA }, codes(1, 1)));
}

} // namespace
