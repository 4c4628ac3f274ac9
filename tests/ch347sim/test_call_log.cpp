// The ordered log of vendor calls, the instant-transfer switch and the SPI read-back byte.
#include "sim_fixture.h"

#include <string>

namespace {

// The first call, with no buffer, returns the text's length without its terminator, so one extra
// byte is reserved. The second call fills the string, terminator included, and pop_back takes that
// zero off again. An empty log gives a one-byte string that shrinks to "".
std::string callLog()
{
    std::string text(static_cast<std::size_t>(ch347sim_call_log(nullptr, 0)) + 1, '\0');
    ch347sim_call_log(&text[0], static_cast<long>(text.size()));
    text.pop_back();
    return text;
}

using CallLog = SimTest;

TEST_F(CallLog, NamesEveryCallInOrderWithItsIndex)
{
    ch347sim_reset();
    EXPECT_EQ(callLog(), "");
    ch347sim_attach(3, 1, nullptr);
    // Control calls such as attach and fail leave no line in the log; the expected text holds
    // vendor calls alone. The index is printed unsigned, so 0xFFFFFFFF appears as 4294967295.
    ch347sim_fail("CH347SetTimeout", 1);
    CH347OpenDevice(3);
    CH347SetTimeout(3, 500, 500); // failed calls are logged too
    CH347CloseDevice(7); // and calls of empty slots
    CH347CloseDevice(0xFFFFFFFFu);
    CH347Uart_Open(3);
    EXPECT_EQ(callLog(),
        "CH347OpenDevice 3\nCH347SetTimeout 3\nCH347CloseDevice 7\n"
        "CH347CloseDevice 4294967295\nCH347Uart_Open 3\n");

    ch347sim_reset();
    EXPECT_EQ(callLog(), "");
}

TEST_F(CallLog, CopyIsCutToTheRoomGiven)
{
    ch347sim_reset();
    CH347CloseDevice(1);
    CH347CloseDevice(2);
    char buf[8];
    std::fill(std::begin(buf), std::end(buf), 'x');
    // Each line is 19 characters with its newline, so the result is 2 * 19 = 38 whatever the room.
    // Eight bytes take seven characters and the terminator; one byte takes the terminator alone.
    EXPECT_EQ(ch347sim_call_log(buf, sizeof buf), 38);
    EXPECT_STREQ(buf, "CH347Cl");
    EXPECT_EQ(ch347sim_call_log(buf, 1), 38);
    EXPECT_STREQ(buf, "");
}

TEST_F(CallLog, KeepsTheLatest65536Calls)
{
    ch347sim_reset();
    // With 65538 calls the entries for i = 0 and i = 1 drop out, so the oldest line left is the
    // one for index 2.
    for (uint32_t i = 0; i < 65536 + 2; ++i)
        CH347CloseDevice(i % 16);
    const std::string text = callLog();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 65536);
    EXPECT_EQ(text.rfind("CH347CloseDevice 2\n", 0), 0u) << "the first two are gone";
    EXPECT_EQ(ch347sim_calls("CH347CloseDevice", -1), 65536 + 2) << "counters keep counting";
}

TEST_F(CallLog, InstantTransfersTouchNothing)
{
    openUart();
    openSpi();
    const int callsBefore = ch347sim_calls(nullptr, -1);
    const std::string logBefore = callLog();
    EXPECT_EQ(ch347sim_instant_transfers(1), 1);

    // A normal transfer would overwrite this pattern, so finding it unchanged shows the exchange
    // was skipped.
    std::vector<uint8_t> packet(339, 0x11);
    EXPECT_EQ(CH347SPI_SetChipSelect(0, 0x80, 0, 0, 0, 0), 1);
    EXPECT_EQ(CH347SPI_WriteRead(0, 0x80, 339, packet.data()), 1);
    EXPECT_EQ(packet, std::vector<uint8_t>(339, 0x11)) << "the buffer is left alone";
    EXPECT_EQ(write({ 0xEB, 0x90 }), 1);
    EXPECT_EQ(CH347SPI_WriteRead(9, 0x80, 0, nullptr), 1) << "even for an empty slot";

    EXPECT_EQ(ch347sim_calls(nullptr, -1), callsBefore);
    EXPECT_EQ(callLog(), logBefore);
    EXPECT_EQ(ch347sim_spi_written(0, nullptr, 0), 0);
    EXPECT_EQ(ch347sim_uart_written(0, nullptr, 0), 0);

    ch347sim_instant_transfers(0);
    EXPECT_EQ(write({ 0xEB, 0x90 }), 1);
    EXPECT_EQ(ch347sim_uart_written(0, nullptr, 0), 2);

    // Switched on again so that the reset has something to turn off.
    ch347sim_instant_transfers(1);
    ch347sim_reset();
    EXPECT_EQ(CH347SPI_WriteRead(0, 0x80, 0, nullptr), 0) << "reset turns it off";
}

// A set of -1 goes back to zeros and 0 to 0xFF picks a byte. The -2 is the test's own marker and
// is not passed to the simulator.
struct ReadBackCase
{
    const char *name;
    int set; // -2: not set
    int accepted; // result of ch347sim_spi_readback
    uint8_t clocked;
};

class ReadBack : public SimTest, public ::testing::WithParamInterface<ReadBackCase>
{
};

TEST_P(ReadBack, FillsTheBufferAfterTheBoardHasIt)
{
    const ReadBackCase &c = GetParam();
    openSpi();
    if (c.set != -2) {
        EXPECT_EQ(ch347sim_spi_readback(0, c.set), c.accepted);
    }
    std::vector<uint8_t> buffer(4, 0x33);
    ASSERT_EQ(CH347SPI_WriteRead(0, 0x80, 4, buffer.data()), 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, c.clocked));
    // The buffer now holds what was clocked in, so the bytes sent must come from the simulator's
    // own record.
    std::vector<uint8_t> written(4);
    ch347sim_spi_written(0, written.data(), 4);
    EXPECT_EQ(written, std::vector<uint8_t>(4, 0x33)) << "the host's bytes as sent";
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReadBack,
    ::testing::Values(ReadBackCase { "power_on", -2, 0, 0x00 },
        ReadBackCase { "noise", 0x5A, 1, 0x5A }, ReadBackCase { "all_ones", 0xFF, 1, 0xFF },
        ReadBackCase { "back_to_zeros", -1, 1, 0x00 },
        ReadBackCase { "out_of_range", 0x100, 0, 0x00 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallLog, ReadBackIsPerSlotAndClearedByAttach)
{
    EXPECT_EQ(ch347sim_spi_readback(16, 0x5A), 0);
    EXPECT_EQ(ch347sim_spi_readback(-1, 0x5A), 0);
    ASSERT_EQ(ch347sim_spi_readback(0, 0x5A), 1);
    // Attaching to slot 0 again drops the 0x5A set just before, so the transfer reads zeros.
    ch347sim_attach(0, 1, nullptr);
    openSpi();
    std::vector<uint8_t> buffer(2, 0x33);
    ASSERT_EQ(CH347SPI_WriteRead(0, 0x80, 2, buffer.data()), 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(2, 0x00));
}

} // namespace
