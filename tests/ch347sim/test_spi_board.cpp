// The emulated board's SPI side: every write-read is one packet, checked and applied.
#include "board_frames.h"
#include "sim_fixture.h"
#include "workedframes.h"

#include <string>

namespace {

using frames::Bytes;

// Runs with bridge 0 open and its SPI side set up. The helpers read the board's counts of good and
// bad packets, which ch347sim_default() puts back to zero.
class SpiBoard : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        openSpi();
    }

    // Takes the packet by value because the vendor call writes the read-back into the same buffer;
    // the caller's bytes stay as they were.
    static int transfer(Bytes packet)
    {
        return CH347SPI_WriteRead(0, 0x80, static_cast<uint32_t>(packet.size()), packet.data());
    }
    static int good() { return ch347sim_packets(0, 1); }
    static int bad() { return ch347sim_packets(0, 0); }
};

TEST_F(SpiBoard, TestBuilderReproducesTheWorkedPackets)
{
    // The 320 bytes hold 256 codes of 10 bits. Code 512 is 0x0200, so its low byte 0x00 comes
    // first and 0x02 follows at index 1.
    Bytes single(320, 0);
    single[1] = 0x02; // code 512, low byte first, starts at byte 18
    EXPECT_EQ(frames::spiPacket(2, frames::params({ 0xAA, 0xAA }), 0, 1, single),
        worked::spiPacketOneCode());
    EXPECT_EQ(frames::spiPacket(
                  3, frames::params({ 3, 5 }), 1, 0x0140, frames::pack(frames::allCodes(1023))),
        worked::spiPacketAllCodes());
}

TEST_F(SpiBoard, WorkedPacketsCountGoodAndTheLastIsKept)
{
    unsigned char last[339];
    EXPECT_EQ(ch347sim_last_packet(0, last), 0);

    ASSERT_NE(transfer(worked::spiPacketOneCode()), 0);
    EXPECT_EQ(good(), 1);
    EXPECT_EQ(ch347sim_code(0, 1), 0) << "a single code does not set the table";

    ASSERT_NE(transfer(worked::spiPacketAllCodes()), 0);
    EXPECT_EQ(good(), 2);
    EXPECT_EQ(bad(), 0);
    ASSERT_EQ(ch347sim_last_packet(0, last), 1);
    EXPECT_EQ(Bytes(last, last + 339), worked::spiPacketAllCodes());
    // First, middle and last channel, so a table that was unpacked only in part would show.
    for (int ch : { 1, 128, 256 })
        EXPECT_EQ(ch347sim_code(0, ch), 1023) << "channel " << ch;
}

TEST_F(SpiBoard, TransferLeavesZerosInTheBufferAndIsLogged)
{
    Bytes packet = worked::spiPacketAllCodes();
    // Called directly, since transfer() works on a copy and would hide what happens to the buffer.
    ASSERT_NE(CH347SPI_WriteRead(0, 0x80, 339, packet.data()), 0);
    EXPECT_EQ(packet, Bytes(339, 0));

    Bytes log(339);
    EXPECT_EQ(ch347sim_spi_written(0, log.data(), 339), 339);
    EXPECT_EQ(log, worked::spiPacketAllCodes());
}

TEST_F(SpiBoard, AnySingleChangedByteMakesThePacketBad)
{
    for (uint8_t delta : { uint8_t { 0x01 }, uint8_t { 0xFF } }) {
        for (std::size_t pos = 0; pos < 339; ++pos) {
            SCOPED_TRACE("byte " + std::to_string(pos) + " xor " + std::to_string(delta));
            // A fresh world for every case keeps the counts at exactly one bad and no good packet.
            // It also undoes the SPI set-up, which is why openSpi() follows.
            ch347sim_default();
            openSpi();
            Bytes broken = worked::spiPacketAllCodes();
            broken[pos] ^= delta;
            ASSERT_NE(transfer(broken), 0) << "the bridge still clocks it out";
            EXPECT_EQ(bad(), 1);
            EXPECT_EQ(good(), 0);
            EXPECT_EQ(ch347sim_code(0, 1), 0);
            EXPECT_EQ(ch347sim_last_packet(0, nullptr), 0);
        }
    }
}

TEST_F(SpiBoard, WrongHeaderIsBadEvenWithMatchingChecksums)
{
    for (std::size_t pos : { 0u, 1u }) {
        SCOPED_TRACE(pos);
        ch347sim_default();
        openSpi();
        Bytes packet = worked::spiPacketAllCodes();
        packet[pos] ^= 0x01;
        // Both checksums are worked out again after the header change, byte 15 first so that the
        // sum for byte 338 is taken over the corrected packet. That leaves the header as the one
        // thing wrong.
        packet[15] = frames::sum(packet, 14);
        packet[338] = frames::sum(packet, 337);
        ASSERT_NE(transfer(packet), 0);
        EXPECT_EQ(bad(), 1);
        EXPECT_EQ(good(), 0);
    }
}

// One transfer is one packet, with no hunting for a header as on the UART side. Lengths 0, 338,
// 340 and 678 therefore count as one bad packet each, even when the 678 bytes are two good packets
// end to end.
TEST_F(SpiBoard, TransfersOfAnotherLengthAreBadPackets)
{
    const Bytes worked = worked::spiPacketAllCodes();
    const struct
    {
        const char *name;
        Bytes bytes;
    } rows[] = {
        { "empty", {} },
        { "one short", Bytes(worked.begin(), worked.end() - 1) },
        { "one long",
            [&] {
                Bytes b = worked;
                b.push_back(0);
                return b;
            }() },
        { "two packets at once",
            [&] {
                Bytes b = worked;
                b.insert(b.end(), worked.begin(), worked.end());
                return b;
            }() },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ch347sim_default();
        openSpi();
        ASSERT_NE(transfer(row.bytes), 0);
        EXPECT_EQ(bad(), 1);
        EXPECT_EQ(good(), 0);
    }
}

TEST_F(SpiBoard, OnlyATableWithCommandTwoOrThreeSetsTheCodes)
{
    frames::Codes ramp;
    // Falls from 1023 to 1023 - 255 * 3 = 258. The codes all differ and none is 0, so a shifted
    // channel or a table wrongly taken over cannot pass for the expected value.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint16_t>(1023 - i * 3);
    const Bytes table = frames::pack(ramp);
    const struct
    {
        const char *name;
        uint8_t command;
        uint16_t length;
        bool sets;
    } rows[] = {
        { "command 2 table", 2, 0x0140, true },
        { "command 3 table", 3, 0x0140, true },
        { "command 1 table", 1, 0x0140, false },
        { "command 4 table", 4, 0x0140, false },
        { "command 2 single", 2, 1, false },
        { "command 2 odd length", 2, 0x0141, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ch347sim_default();
        openSpi();
        ASSERT_NE(transfer(frames::spiPacket(
                      row.command, frames::params({ 0xAA, 0xAA }), 7, row.length, table)),
            0);
        // The packet counts as good in every row; command and length decide only whether its table
        // is applied. A table needs length 0x0140, which is 320, so 0x0141 leaves the codes at 0.
        EXPECT_EQ(good(), 1);
        for (int ch = 1; ch <= 256; ++ch)
            ASSERT_EQ(ch347sim_code(0, ch), row.sets ? ramp[static_cast<std::size_t>(ch - 1)] : 0)
                << "channel " << ch;
    }
}

TEST_F(SpiBoard, SpiAndUartShareTheBoardsCodes)
{
    ASSERT_NE(transfer(worked::spiPacketAllCodes()), 0);
    openUart();
    // A type 1 frame zeroes the codes. Channel 5 falls from the 1023 set over SPI to 0, which it
    // could not do if each side kept its own table.
    const Bytes zero = frames::icdFrame(1, frames::params({ 0xAA, 0xAA }), 1);
    uint32_t n = static_cast<uint32_t>(zero.size());
    Bytes copy = zero;
    ASSERT_NE(CH347Uart_Write(0, copy.data(), &n), 0);
    EXPECT_EQ(ch347sim_code(0, 5), 0);
}

} // namespace
