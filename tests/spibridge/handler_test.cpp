// The handler's device table against the stand-in: scans, set-up and the closes it owes.
#include "devsimple.h"
#include "spibridge_test_support.h"
#include "spihandler.h"

#include <cstring>
#include <memory>

using namespace spibridge_test;

namespace {

// Drives SpiHandler against the simulated vendor library and checks, call by call, what a scan, a
// set-up and a destruction do to the bridges. A test attaches bridges at chosen indexes, runs
// scanDevices() and, where needed, openDevices(), then reads call counts, open flags and the SPI
// record. openDevices() works through the table that the scans filled, so a change made between
// the two calls meets an entry that is already there. Destructor tests keep the handler in an
// inner block and note the call log's length at its end, so that later calls are the destructor's
// alone.
std::vector<int> indicesOf(const std::vector<SpiHandler::Record> &records)
{
    std::vector<int> indices;
    for (const auto &r : records)
        indices.push_back(r->index);
    return indices;
}

using HandlerTest = SpiBridgeTest;

// The indexes closed from a place in the call log on (standin::callLog().size() taken there).
std::vector<std::uint32_t> closesSince(std::size_t mark)
{
    // Comparing the whole vector checks the order of the closes and also that no index is closed
    // twice.
    return standin::indexesOf("CH347CloseDevice", mark);
}

TEST_F(HandlerTest, ConstructionAndDestructionMakeNoVendorCall)
{
    ch347sim_default();
    {
        // The inner block ends the handler before the count is read, so the destructor's calls
        // would show up too.
        SpiHandler handler;
    }
    EXPECT_EQ(totalVendorCalls(), 0);
    EXPECT_FALSE(logExists());
}

TEST_F(HandlerTest, ScanWithoutBridges)
{
    SpiHandler handler;
    EXPECT_TRUE(handler.scanDevices().empty());
    // Indexes 0 to 15 are each probed once, and a failed open is still followed by a close.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ch347sim_calls("CH347OpenDevice", i), 1) << i;
        EXPECT_EQ(ch347sim_calls("CH347CloseDevice", i), 1) << i;
    }
    // The information call is made only after a successful open; -1 counts the calls of all
    // indexes.
    EXPECT_EQ(ch347sim_calls("CH347GetDeviceInfor", -1), 0);
    EXPECT_TRUE(handler.openDevices()) << "an empty table has nothing to fail";
}

TEST_F(HandlerTest, ScanKeepsScatteredBridgesOpenInIndexOrder)
{
    // Attached out of order, so the ascending result must come from the scan and not from the
    // order of attachment.
    for (int i : { 15, 2, 7 })
        ch347sim_attach(i, 1, nullptr);
    SpiHandler handler;
    EXPECT_EQ(indicesOf(handler.scanDevices()), (std::vector<int> { 2, 7, 15 }));
    for (int i : { 2, 7, 15 }) {
        EXPECT_EQ(ch347sim_device_is_open(i), 1) << i;
        EXPECT_EQ(ch347sim_calls("CH347CloseDevice", i), 0) << i;
        EXPECT_EQ(ch347sim_calls("CH347GetDeviceInfor", i), 1) << i;
    }
    // 16 indexes probed less the 3 kept open leaves 13 closes.
    EXPECT_EQ(ch347sim_calls("CH347CloseDevice", -1), 13);
}

TEST_F(HandlerTest, ChipModeThreeIsClosedAndLeftOut)
{
    ch347sim_attach(4, 3, nullptr);
    ch347sim_attach(6, 1, nullptr);
    SpiHandler handler;
    EXPECT_EQ(indicesOf(handler.scanDevices()), (std::vector<int> { 6 }));
    EXPECT_EQ(ch347sim_calls("CH347OpenDevice", 4), 1);
    // The chip mode is known only after the open and the information call, so both are spent on
    // this bridge too.
    EXPECT_EQ(ch347sim_calls("CH347GetDeviceInfor", 4), 1);
    // The scan must close it itself: it never enters the table that later closes are taken from.
    EXPECT_EQ(ch347sim_calls("CH347CloseDevice", 4), 1);
    EXPECT_EQ(ch347sim_device_is_open(4), 0);

    EXPECT_TRUE(handler.openDevices());
    EXPECT_EQ(ch347sim_calls("CH347SPI_Init", 4), 0) << "not in the device table";
    EXPECT_EQ(ch347sim_calls("CH347SPI_Init", 6), 1);
}

TEST_F(HandlerTest, OpenDeviceSetsUpSpi)
{
    ch347sim_attach(3, 1, nullptr);
    SpiHandler handler;
    handler.scanDevices();
    ASSERT_TRUE(handler.openDevices());
    EXPECT_EQ(ch347sim_calls("CH347OpenDevice", 3), 2) << "opened again over the scan's open";
    EXPECT_EQ(ch347sim_calls("CH347SetTimeout", 3), 1);
    // Both start at 0, so the 1000 can only come from the simulator's record of the handler's
    // call.
    unsigned long writeMs = 0, readMs = 0;
    ASSERT_EQ(ch347sim_timeouts(3, 0, &writeMs, &readMs), 1);
    EXPECT_EQ(writeMs, 1000u);
    EXPECT_EQ(readMs, 1000u);
    EXPECT_EQ(ch347sim_calls("CH347SPI_GetCfg", 3), 1);
    unsigned char record[20];
    ASSERT_EQ(ch347sim_spi_config(3, record), 1);
    // Mode 1, clock 0, bit order 0, 0xFF while reading; the rest as the power-on bridge gave.
    unsigned char expected[20] = { 1, 0, 0, 0, 0, 0xFF };
    // The initialiser names six bytes and the language zeroes the other 14, so the comparison also
    // covers the fields that were read and written back unchanged.
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
    EXPECT_EQ(handler.getLastError(), "");
}

TEST_F(HandlerTest, TableKeepsVanishedBridgeAndRetriesIt)
{
    ch347sim_attach(1, 1, nullptr);
    ch347sim_attach(3, 1, nullptr);
    SpiHandler handler;
    EXPECT_EQ(indicesOf(handler.scanDevices()), (std::vector<int> { 1, 3 }));
    ASSERT_TRUE(handler.openDevices());

    ch347sim_detach(3);
    // The result lists what this scan found, while the table behind it still holds 3.
    EXPECT_EQ(indicesOf(handler.scanDevices()), (std::vector<int> { 1 }));
    // Counted after the second scan, which probes index 3 itself; the one extra open below is then
    // openDevices() alone.
    const int opensOf3 = ch347sim_calls("CH347OpenDevice", 3);
    EXPECT_FALSE(handler.openDevices());
    EXPECT_EQ(ch347sim_calls("CH347OpenDevice", 3), opensOf3 + 1);
    EXPECT_EQ(handler.getLastError(), "OpenDevice failed");
    // One set-up from each openDevices() call: the failure at 3 makes the result false but costs
    // bridge 1 nothing.
    EXPECT_EQ(ch347sim_calls("CH347SPI_Init", 1), 2) << "the bridge still there was set up";
}

TEST_F(HandlerTest, RefusedSpiInitLeavesBridgeOpenAndTriesTheRest)
{
    ch347sim_attach(0, 1, nullptr);
    ch347sim_attach(1, 1, nullptr);
    SpiHandler handler;
    handler.scanDevices();
    // Only the next call fails, and the table is worked in index order, so bridge 0 is refused and
    // bridge 1 accepted.
    ch347sim_fail("CH347SPI_Init", 1);
    EXPECT_FALSE(handler.openDevices());
    // The later success at bridge 1 does not clear the text left by bridge 0.
    EXPECT_EQ(handler.getLastError(), "init SPI error");
    // A refused bridge is not closed on the spot; that close is left to the destructor.
    EXPECT_EQ(ch347sim_device_is_open(0), 1);
    EXPECT_EQ(ch347sim_calls("CH347SPI_Init", 1), 1);
    unsigned char record[20];
    EXPECT_EQ(ch347sim_spi_config(1, record), 1);
}

TEST_F(HandlerTest, FailedInformationCallLeavesCleanRecord)
{
    ch347sim_attach(5, 1, nullptr);
    // The bridge opens but cannot describe itself; the scan keeps it all the same.
    ch347sim_fail("CH347GetDeviceInfor", 1);
    std::size_t mark = 0;
    {
        SpiHandler handler;
        const auto records = handler.scanDevices();
        ASSERT_EQ(records.size(), 1u);
        const auto &r = *records.front();
        EXPECT_EQ(r.index, 5) << "filed under the index it was opened at";
        _DEV_INFOR zero {};
        zero.index = 5;
        // Every byte but the index must be zero, so nothing half-filled by the failed call is
        // passed on as device data.
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
        mark = standin::callLog().size();
    }
    EXPECT_EQ(closesSince(mark), (std::vector<std::uint32_t> { 5 }));
    EXPECT_EQ(ch347sim_device_is_open(5), 0);
}

// The state given to bridge 9 after the scan: left alone, detached so that its second open fails,
// or attached again in mode 3 so that it opens but refuses SPI.
enum class LastBridge { Kept, Unplugged, LostSpi };

struct CloseCase
{
    const char *name;
    // When false, the destructor follows the scan directly and closes what the scan opened.
    bool openDevices;
    LastBridge last; // what happens to the highest bridge between scan and set-up
    // Checked before destruction to prove that the intended failure really happened; empty when
    // none did.
    const char *lastError;
};

class CloseOnDestructionTest : public HandlerTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseOnDestructionTest, EveryBridgeClosedInAscendingOrder)
{
    const CloseCase &c = GetParam();
    for (int i : { 9, 2, 5 })
        ch347sim_attach(i, 1, nullptr);
    std::size_t mark = 0;
    {
        SpiHandler handler;
        handler.scanDevices();
        // Must come after the scan: detached earlier, bridge 9 would never have entered the table.
        if (c.last == LastBridge::Unplugged)
            ch347sim_detach(9);
        if (c.last == LastBridge::LostSpi)
            ch347sim_attach(9, 3, nullptr); // opens, but refuses SPI
        if (c.openDevices)
            handler.openDevices();
        EXPECT_EQ(handler.getLastError(), c.lastError);
        mark = standin::callLog().size();
    }
    // One close per bridge although set-up opened it a second time, and bridge 9 gets its close
    // even when that second open failed.
    EXPECT_EQ(closesSince(mark), (std::vector<std::uint32_t> { 2, 5, 9 }));
    for (int i : { 2, 5, 9 })
        EXPECT_EQ(ch347sim_device_is_open(i), 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CloseOnDestructionTest,
    ::testing::Values(CloseCase { "all_set_up", true, LastBridge::Kept, "" },
        CloseCase { "scan_only", false, LastBridge::Kept, "" },
        CloseCase { "last_open_failed", true, LastBridge::Unplugged, "OpenDevice failed" },
        CloseCase { "last_spi_init_refused", true, LastBridge::LostSpi, "init SPI error" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandlerTest, TableEntryFromEarlierScanIsClosedToo)
{
    ch347sim_attach(1, 1, nullptr);
    ch347sim_attach(8, 1, nullptr);
    std::size_t mark = 0;
    {
        SpiHandler handler;
        handler.scanDevices();
        ch347sim_detach(8);
        handler.scanDevices();
        handler.openDevices();
        // The second scan's failed probe of 8 has its own close, which lies before this mark and
        // is not counted.
        mark = standin::callLog().size();
    }
    // Index 8 was missing from the latest scan's result, yet its table entry still earns a close.
    EXPECT_EQ(closesSince(mark), (std::vector<std::uint32_t> { 1, 8 }));
}

TEST_F(HandlerTest, SingleCodeIgnoresWhatTheBridgeClockedBack)
{
    ch347sim_attach(0, 1, nullptr);
    SpiHandler handler;
    handler.scanDevices();
    ASSERT_TRUE(handler.openDevices());
    // The transfer writes and reads, so 0x5A bytes come back from the first send; none may turn up
    // in the next packet.
    ch347sim_spi_readback(0, 0x5A); // a bridge may clock anything back
    handler.setCommand(2, CommandParams {});
    // 320 is the packed size: 256 codes of 10 bits are 2560 bits.
    handler.setData(320, std::vector<std::uint16_t>(256, 1023));
    EXPECT_TRUE(handler.sendPacket(0));
    handler.setCommand(2, CommandParams {});
    handler.setData(1, { 0x0102 });
    EXPECT_TRUE(handler.sendPacket(0));
    ch347sim_spi_readback(0, -1);

    // The second packet, which is why byte 14 of the expected head is 1.
    const Bytes p = spiPacket(0, 1);
    ASSERT_EQ(p.size(), kPacket);
    const Bytes head = { 0x9F, 0xE4, 0x02, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x30, 0x01, 0x00, 0x02, 0x01 };
    // Byte 15 sums bytes 0 to 14: 0x9F + 0xE4 + 0x02 + 0xAA + 0x01 is 560, low byte 0x30.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 20), head);
    // Neither the 1023 codes of the first send nor the bytes clocked back may remain behind the
    // single code.
    EXPECT_EQ(Bytes(p.begin() + 20, p.begin() + 338), Bytes(318, 0x00));
    // The head's 560 plus 0x30, 1, 2 and 1 makes 612, low byte 0x64.
    EXPECT_EQ(p[338], 0x64);
    EXPECT_EQ(ch347sim_packets(0, 0), 0);
}

// The summary handed to clients.
TEST(DevSimpleTest, TextsCutAtNulAndZeroFilled)
{
    _DEV_INFOR record;
    // Non-zero filler makes a plain array copy fail: its bytes after the NUL would be 0x55 instead
    // of zero.
    std::memset(&record, 0x55, sizeof record);
    record.index = 7;
    record.interfaceNumber = 2;
    std::memcpy(record.deviceId, "SIM-7", 6); // NUL, then 0x55 garbage
    std::memcpy(record.product, "Board", 6);
    // A text that fills its field must be cut to 63 characters to leave room for the terminator.
    std::memset(record.manufacturer, 'M', sizeof record.manufacturer); // no NUL at all

    const DevSimple d = toDevSimple(record);
    EXPECT_EQ(d.index, 7);
    EXPECT_EQ(d.interfaceNumber, 2);
    EXPECT_EQ(std::memcmp(d.devicePath, record.devicePath, sizeof d.devicePath), 0)
        << "the path is copied raw, all 260 bytes";

    // A string initialiser zeroes the rest of the array, so comparing all 64 bytes checks the zero
    // fill as well.
    char id[64] = "SIM-7";
    char product[64] = "Board";
    char manufacturer[64];
    std::memset(manufacturer, 'M', 63);
    manufacturer[63] = '\0';
    EXPECT_EQ(std::memcmp(d.deviceId, id, 64), 0);
    EXPECT_EQ(std::memcmp(d.product, product, 64), 0);
    EXPECT_EQ(std::memcmp(d.manufacturer, manufacturer, 64), 0);
}

} // namespace
