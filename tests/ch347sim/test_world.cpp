// The simulated world as the control calls shape it: bridges, faults, call counts, logs.
#include "sim_fixture.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using World = SimTest;

// Fills the record with 0xA5 before the call, so a field the call leaves alone reads as 0xA5 and
// can be told from one set to 0. The record comes back on failure too; pass result when success
// matters.
_DEV_INFOR infoOf(uint32_t index, int *result = nullptr)
{
    _DEV_INFOR info;
    std::memset(&info, 0xA5, sizeof info);
    const int r = CH347GetDeviceInfor(index, &info);
    if (result)
        *result = r;
    return info;
}

TEST_F(World, DefaultBridgeRecordHoldsTheDefaultTexts)
{
    int result = 0;
    const _DEV_INFOR info = infoOf(0, &result);
    ASSERT_NE(result, 0);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(fieldText(info.devicePath), "sim://ch347/0");
    EXPECT_EQ(fieldText(info.deviceId), "SIM-0");
    EXPECT_EQ(info.chipMode, 1);
    EXPECT_EQ(info.interfaceNumber, 0);
    EXPECT_EQ(fieldText(info.product), "KR508 USB bridge (simulated)");
    EXPECT_EQ(fieldText(info.manufacturer), "KR508 stand-in");
    EXPECT_EQ(fieldText(info.interfaceDescription), "Simulated UART/SPI bridge");
}

TEST_F(World, DefaultAfterChangesRestoresOneFreshBridge)
{
    ch347sim_attach(4, 2, "four");
    openUart();
    ASSERT_NE(write({ 1, 2, 3 }), 0);
    // Leaves five failures pending on purpose: if the default kept them, the open of index 0
    // further down would fail.
    ch347sim_fail("CH347OpenDevice", 5);

    ch347sim_default();

    EXPECT_EQ(ch347sim_uart_written(0, nullptr, 0), 0);
    EXPECT_EQ(ch347sim_uart_is_open(0), 0);
    EXPECT_EQ(ch347sim_calls("CH347Uart_Open", -1), 0);
    EXPECT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE) << "fault cleared";
    // Bridge 4 must be gone. The successful open of index 0 just before shows that this failure
    // comes from the empty slot and not from a fault still pending.
    EXPECT_EQ(CH347OpenDevice(4), CH347_INVALID_HANDLE);
}

TEST_F(World, AttachedBridgeCarriesItsIndexModeAndDescription)
{
    // 15 is the highest slot, so this also covers the upper edge of the range; the mode given here
    // comes back unchanged as chipMode.
    ASSERT_EQ(ch347sim_attach(15, 3, "Bench board"), 1);
    int result = 0;
    const _DEV_INFOR info = infoOf(15, &result);
    ASSERT_NE(result, 0);
    EXPECT_EQ(info.index, 15);
    EXPECT_EQ(fieldText(info.devicePath), "sim://ch347/15");
    EXPECT_EQ(fieldText(info.deviceId), "SIM-15");
    EXPECT_EQ(info.chipMode, 3);
    EXPECT_EQ(fieldText(info.product), "KR508 USB bridge (simulated)");
    EXPECT_EQ(fieldText(info.interfaceDescription), "Bench board");

    // A null description is accepted and gives the default text.
    ASSERT_EQ(ch347sim_attach(7, 0, nullptr), 1);
    EXPECT_EQ(fieldText(infoOf(7).interfaceDescription), "Simulated UART/SPI bridge");
}

TEST_F(World, LongDescriptionIsCutToItsField)
{
    const std::string longText(100, 'x');
    ASSERT_EQ(ch347sim_attach(1, 1, longText.c_str()), 1);
    const _DEV_INFOR info = infoOf(1);
    EXPECT_EQ(fieldText(info.interfaceDescription), std::string(64, 'x'));
    // infoOf filled the record with 0xA5, so a 0 here means that the call set the reserved field
    // itself and that the long text did not run into it.
    EXPECT_EQ(info.reserved544, 0) << "nothing written past the field";
}

TEST_F(World, AttachOutsideTheSlotsIsRefused)
{
    // -1 and 16 lie just outside the valid slots 0 to 15, and 1000 lies far outside.
    for (int index : { -1, 16, 1000 })
        EXPECT_EQ(ch347sim_attach(index, 1, nullptr), 0) << index;
    EXPECT_EQ(ch347sim_detach(16), 0);
    EXPECT_EQ(CH347OpenDevice(16), CH347_INVALID_HANDLE);
}

TEST_F(World, DetachedSlotIsEmptyAlsoForHandlesOpenedBefore)
{
    // Both sides are opened before the detach, so the checks below meet a bridge that vanishes
    // while in use, not one that was never opened.
    openUart();
    ASSERT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
    ASSERT_EQ(ch347sim_detach(0), 1);

    EXPECT_EQ(ch347sim_uart_is_open(0), 0);
    EXPECT_EQ(write({ 0x55 }), 0);
    // Starts at 1 so that the 0 expected below can only come from the call.
    int result = 1;
    const _DEV_INFOR info = infoOf(0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(info.index, 0xA5) << "record left as it was";
    EXPECT_EQ(CH347Uart_Open(0), CH347_INVALID_HANDLE);
    EXPECT_NE(CH347CloseDevice(0), 0) << "close succeeds on an empty slot";
}

TEST_F(World, ReattachGivesAClosedPowerOnBridge)
{
    openUart();
    ASSERT_NE(write({ 0x55, 0x66 }), 0);
    ch347sim_reply_delay(0, 5);
    // The slot is still occupied: attach needs no detach first, and it replaces the bridge
    // together with its open state, written bytes and serial settings.
    ASSERT_EQ(ch347sim_attach(0, 1, "again"), 1);

    EXPECT_EQ(ch347sim_uart_is_open(0), 0);
    EXPECT_EQ(ch347sim_uart_written(0, nullptr, 0), 0);
    EXPECT_EQ(ch347sim_uart_config(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(fieldText(infoOf(0).interfaceDescription), "again");
}

// Unlike ch347sim_default, which leaves one bridge at index 0, a reset leaves all slots empty, so
// a test has to attach a bridge before it can open one.
TEST_F(World, ResetLeavesNoBridgeAndNoCounts)
{
    CH347OpenDevice(0);
    ch347sim_reset();
    EXPECT_EQ(ch347sim_calls("CH347OpenDevice", -1), 0);
    for (uint32_t i = 0; i < CH347_MAX_DEVICES; ++i)
        EXPECT_EQ(CH347Uart_Open(i), CH347_INVALID_HANDLE) << i;
}

TEST_F(World, CallsAreCountedByIndexFailedOnesToo)
{
    ch347sim_attach(3, 1, nullptr);
    CH347OpenDevice(0);
    CH347OpenDevice(0);
    CH347OpenDevice(3);
    CH347OpenDevice(9); // empty slot: fails, still counted
    CH347OpenDevice(0xFFFFFFFF); // outside the slots: counted for "any index" only
    CH347Uart_Open(0);

    // The open calls above make five for "any index": two at 0 and one each at 3, 9 and
    // 0xFFFFFFFF. In a query, -1 stands for any index, while other values outside the slots, such
    // as 16 and -2, give 0. With the one UART open, the null name gives 6 in total and 3 at index
    // 0. These totals hold only because the fixture starts each test with no calls counted.
    const struct
    {
        const char *call;
        int index;
        int expected;
    } rows[] = {
        { "CH347OpenDevice", 0, 2 },
        { "CH347OpenDevice", 3, 1 },
        { "CH347OpenDevice", 9, 1 },
        { "CH347OpenDevice", 5, 0 },
        { "CH347OpenDevice", -1, 5 },
        { "CH347OpenDevice", 16, 0 },
        { "CH347OpenDevice", -2, 0 },
        { "CH347Uart_Open", -1, 1 },
        { "CH347Uart_Open", 0, 1 },
        { "CH347CloseDevice", -1, 0 },
        { "NoSuchCall", -1, 0 },
        { nullptr, -1, 6 }, // every vendor call
        { nullptr, 0, 3 },
    };
    for (const auto &row : rows)
        EXPECT_EQ(ch347sim_calls(row.call, row.index), row.expected)
            << (row.call ? row.call : "(all)") << " at " << row.index;
}

// One vendor call made on a bridge that is open on both sides with SPI set up.
struct CallRow
{
    // Also the key handed to ch347sim_fail and ch347sim_calls, so it must be spelled exactly like
    // the vendor function that the row calls.
    const char *name;
    // Returns true when the vendor call succeeded, which hides that opens report failure by an
    // invalid handle and the other calls by 0.
    std::function<bool()> call;
};

// Shared by the write, read and SPI rows. Its contents may change from row to row, so no row may
// rely on them.
uint8_t g_buffer[4096];

// Every row works on index 0 and calls exactly one vendor function once; the fault test relies on
// this when it compares call counts.
std::vector<CallRow> callTable()
{
    return {
        { "CH347OpenDevice", [] { return CH347OpenDevice(0) != CH347_INVALID_HANDLE; } },
        { "CH347Uart_Open", [] { return CH347Uart_Open(0) != CH347_INVALID_HANDLE; } },
        { "CH347GetDeviceInfor",
            [] {
                _DEV_INFOR info;
                return CH347GetDeviceInfor(0, &info) != 0;
            } },
        { "CH347Uart_GetDeviceInfor",
            [] {
                _DEV_INFOR info;
                return CH347Uart_GetDeviceInfor(0, &info) != 0;
            } },
        { "CH347GetVersion",
            [] {
                uint8_t v[4];
                return CH347GetVersion(0, &v[0], &v[1], &v[2], &v[3]) != 0;
            } },
        { "CH347SetTimeout", [] { return CH347SetTimeout(0, 500, 500) != 0; } },
        { "CH347Uart_SetTimeout", [] { return CH347Uart_SetTimeout(0, 500, 500) != 0; } },
        { "CH347Uart_Init", [] { return CH347Uart_Init(0, 115200, 8, 0, 0, 0) != 0; } },
        { "CH347Uart_Write",
            [] {
                // The length goes in as the bytes to send and comes back as the bytes taken, so
                // the row also asks for an unchanged 4.
                uint32_t n = 4;
                return CH347Uart_Write(0, g_buffer, &n) != 0 && n == 4;
            } },
        { "CH347Uart_Read",
            [] {
                uint32_t n = sizeof g_buffer;
                return CH347Uart_Read(0, g_buffer, &n) != 0;
            } },
        { "CH347Uart_QueryBufUpload",
            [] {
                int64_t n = -1;
                return CH347Uart_QueryBufUpload(0, &n) != 0;
            } },
        { "CH347SPI_GetCfg",
            [] {
                spiCon c;
                return CH347SPI_GetCfg(0, &c) != 0;
            } },
        { "CH347SPI_Init",
            [] {
                spiCon c {};
                return CH347SPI_Init(0, &c) != 0;
            } },
        { "CH347SPI_SetChipSelect", [] { return CH347SPI_SetChipSelect(0, 1, 0, 0, 0, 0) != 0; } },
        { "CH347SPI_WriteRead", [] { return CH347SPI_WriteRead(0, 0x80, 16, g_buffer) != 0; } },
        // The closes come last: they end the open state the rows above rely on.
        { "CH347Uart_Close", [] { return CH347Uart_Close(0) != 0; } },
        { "CH347CloseDevice", [] { return CH347CloseDevice(0) != 0; } },
    };
}

// The ASSERT macros need a function returning void, and a failure leaves only this helper: the
// calling test goes on.
void openEverything()
{
    ASSERT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
    ASSERT_NE(CH347Uart_Open(0), CH347_INVALID_HANDLE);
    spiCon config {};
    ASSERT_NE(CH347SPI_Init(0, &config), 0);
}

// The baseline for the fault test below: without a fault every row succeeds, including the two
// opens, which here repeat an open already made.
TEST_F(World, EveryCallOfTheTableSucceedsWithoutFaults)
{
    openEverything();
    for (const CallRow &row : callTable())
        EXPECT_TRUE(row.call()) << row.name;
}

TEST_F(World, FaultFailsTheNamedCallForExactlyItsCount)
{
    // One table serves both loops, because the named row is told from the others by its address; a
    // second callTable() would give different addresses.
    const std::vector<CallRow> table = callTable();
    for (const CallRow &named : table) {
        SCOPED_TRACE(named.name);
        // Each row starts afresh, since the round before may have closed the bridge and has added
        // to the counts.
        ch347sim_default();
        openEverything();
        ASSERT_EQ(ch347sim_fail(named.name, 2), 1);

        // The other calls (closes aside, which would end the open state) are unaffected and
        // do not use up the fault.
        for (const CallRow &other : table) {
            // Matches both CH347Uart_Close and CH347CloseDevice.
            const bool isClose = std::strstr(other.name, "Close") != nullptr;
            if (&other != &named && !isClose) {
                EXPECT_TRUE(other.call()) << "other call " << other.name;
            }
        }
        // Read after the other calls and after openEverything, which already count. For
        // CH347OpenDevice it is 1 here and must be 4 after the three calls below.
        const int before = ch347sim_calls(named.name, 0);
        EXPECT_FALSE(named.call());
        EXPECT_FALSE(named.call());
        EXPECT_TRUE(named.call());
        EXPECT_EQ(ch347sim_calls(named.name, 0), before + 3) << "failed calls are counted";
    }
}

TEST_F(World, FailedOpenReturnsAllOnesAndOpensNothing)
{
    ASSERT_EQ(ch347sim_fail("CH347Uart_Open", 1), 1);
    EXPECT_EQ(CH347Uart_Open(0), CH347_INVALID_HANDLE);
    // Checked between the two opens, because the second one succeeds and would hide a state left
    // by the failed one.
    EXPECT_EQ(ch347sim_uart_is_open(0), 0);
    EXPECT_NE(CH347Uart_Open(0), CH347_INVALID_HANDLE);
}

TEST_F(World, FaultHitsAnyIndexAndCountZeroClearsIt)
{
    ch347sim_attach(2, 1, nullptr);
    // A fault belongs to the call name and not to an index, so the single failure is used up at
    // index 2 and index 0 then opens.
    ASSERT_EQ(ch347sim_fail("CH347OpenDevice", 1), 1);
    EXPECT_EQ(CH347OpenDevice(2), CH347_INVALID_HANDLE) << "fault taken by index 2";
    EXPECT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);

    ASSERT_EQ(ch347sim_fail("CH347OpenDevice", 3), 1);
    // A new count replaces the pending one instead of adding to it, so 0 cancels the three
    // failures set just before.
    ASSERT_EQ(ch347sim_fail("CH347OpenDevice", 0), 1);
    EXPECT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
}

TEST_F(World, FaultOnlyForVendorNames)
{
    // Names must match in full and in case: the list has a shortened name, a lower-case one, a
    // control call and an empty one.
    for (const char *name : { "CH347Open", "ch347opendevice", "ch347sim_reset", "" })
        EXPECT_EQ(ch347sim_fail(name, 1), 0) << name;
    EXPECT_EQ(ch347sim_fail(nullptr, 1), 0);
    EXPECT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
}

// The two logs of what the host wrote, read with a cap smaller than the total.
struct LogRow
{
    const char *side;
    // Takes the bytes by value, so that the SPI call, which exchanges data in place, has a buffer
    // of its own to overwrite.
    std::function<void(std::vector<uint8_t>)> send;
    long (*log)(int, unsigned char *, long);
};

TEST_F(World, WrittenLogsCopyUpToCapAndReturnTheTotal)
{
    const LogRow rows[] = {
        { "uart", [](std::vector<uint8_t> b) { ASSERT_NE(write(b), 0); }, ch347sim_uart_written },
        { "spi",
            [](std::vector<uint8_t> b) {
                ASSERT_NE(
                    CH347SPI_WriteRead(0, 0x80, static_cast<uint32_t>(b.size()), b.data()), 0);
            },
            ch347sim_spi_written },
    };
    for (const LogRow &row : rows) {
        SCOPED_TRACE(row.side);
        // Empties both logs, so that the second row does not see bytes left by the first.
        ch347sim_default();
        openUart();
        openSpi();
        row.send({ 1, 2, 3, 4, 5, 6 });
        row.send({ 7, 8, 9 });

        unsigned char buf[8];
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(row.log(0, buf, 4), 9);
        // With 6 + 3 = 9 bytes logged and a cap of 4, bytes 1 to 4 are copied and the fifth place
        // keeps its 0xEE, while the return value is still 9.
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t> { 1, 2, 3, 4, 0xEE }));
        EXPECT_EQ(row.log(0, nullptr, 0), 9);
        // A negative cap is accepted and still gives the total.
        EXPECT_EQ(row.log(0, buf, -3), 9);

        unsigned char all[16] = {};
        EXPECT_EQ(row.log(0, all, sizeof all), 9);
        // The ninth byte comes from the second send, so the log joins separate writes in order.
        EXPECT_EQ(all[8], 9);
        EXPECT_EQ(row.log(1, all, sizeof all), 0) << "no bridge at 1";
        EXPECT_EQ(row.log(99, all, sizeof all), 0);
    }
}

TEST_F(World, ControlCallsIgnoreIndexesOutsideTheSlots)
{
    unsigned char bytes[339] = {};
    // The nearest indexes on either side of the slots. Each control call answers 0 for them, also
    // where the out pointers are null.
    for (int index : { -1, 16 }) {
        EXPECT_EQ(ch347sim_uart_inject(index, bytes, 1), 0);
        EXPECT_EQ(ch347sim_reply_delay(index, 1), 0);
        EXPECT_EQ(ch347sim_frames(index, 1), 0);
        EXPECT_EQ(ch347sim_packets(index, 0), 0);
        EXPECT_EQ(ch347sim_code(index, 1), 0);
        EXPECT_EQ(ch347sim_spi_config(index, bytes), 0);
        EXPECT_EQ(ch347sim_uart_config(index, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(ch347sim_last_frame(index, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(ch347sim_last_packet(index, bytes), 0);
        EXPECT_EQ(ch347sim_uart_is_open(index), 0);
        EXPECT_EQ(ch347sim_device_is_open(index), 0);
        EXPECT_EQ(ch347sim_timeouts(index, 0, nullptr, nullptr), 0);
    }
}

} // namespace
