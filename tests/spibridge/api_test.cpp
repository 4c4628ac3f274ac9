// The exported class as a client sees it: listing, copies sharing one handler, failure texts
// and the log a client run leaves.
#include "spibridge_test_support.h"

#include <cstring>
#include <memory>
#include <spibridge/spiapi.h>

using namespace spibridge_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The three values reappear as 02 aa aa in the dump expected further down.
const SetCommandArg kAll { 2, 0xAA, 0xAA };

// The inner braces make a list holding one code, the number that goes with the selectors of kAll;
// none or two are refused.
SetVotegeArg one(std::uint16_t code)
{
    return SetVotegeArg { { code } };
}

using ApiTest = SpiBridgeTest;

TEST_F(ApiTest, UnusedObjectTouchesNothing)
{
    // A bridge is there to be opened, so the zero counts below show restraint and not a lack of
    // hardware.
    ch347sim_default();
    CaptureStdout();
    {
        SpiApi api;
        SpiApi copy(api);
        EXPECT_EQ(api.getLastError(), "");
    }
    // Checked after the block, so destroying both objects is covered as well: no output, no vendor
    // call, no log.
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(totalVendorCalls(), 0);
    EXPECT_FALSE(logExists());
    EXPECT_EQ(ch347sim_device_is_open(0), 0);
}

TEST_F(ApiTest, NoBridgeGivesEmptyList)
{
    SpiApi api;
    EXPECT_TRUE(api.initUsbDevice().empty());
}

TEST_F(ApiTest, ListsBridgesWithTheirTexts)
{
    // The gap between 2 and 11 shows that index is the bridge's own number and not its place in
    // the list.
    ch347sim_attach(2, 1, nullptr);
    ch347sim_attach(11, 1, nullptr);
    SpiApi api;
    const auto list = api.initUsbDevice();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 2);
    EXPECT_EQ(list[1].index, 11);
    EXPECT_STREQ(reinterpret_cast<const char *>(list[1].devicePath), "sim://ch347/11");
    EXPECT_STREQ(list[1].deviceId, "SIM-11");
    EXPECT_STREQ(list[1].product, "KR508 USB bridge (simulated)");
    EXPECT_STREQ(list[1].manufacturer, "KR508 stand-in");
    EXPECT_EQ(list[1].interfaceNumber, 0);
    // Zero after the NUL, not whatever the record held.
    const std::size_t n = std::strlen(list[1].product);
    for (std::size_t i = n; i < sizeof list[1].product; ++i)
        ASSERT_EQ(list[1].product[i], '\0') << i;
    EXPECT_EQ(api.getLastError(), "");
}

TEST_F(ApiTest, BridgeWithFailedSetUpIsListedAllTheSame)
{
    ch347sim_attach(0, 1, nullptr);
    ch347sim_fail("CH347SPI_Init", 1);
    SpiApi api;
    // The failed set-up does not take the bridge off the list; the caller learns of it only by
    // asking for the last error.
    const auto list = api.initUsbDevice();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_EQ(api.getLastError(), "init SPI error");
}

TEST_F(ApiTest, CopyTakenBeforeInitSharesBridgesAndCounter)
{
    ch347sim_attach(0, 1, nullptr);
    SpiApi first;
    SpiApi second(first);
    const auto list = first.initUsbDevice();
    ASSERT_EQ(list.size(), 1u);

    ASSERT_TRUE(second.applyArg(list[0], kAll, one(1)));
    // Byte 14 counts packets from 0. It goes 0, 1, 2 over three different objects, which only
    // works if they share one handler.
    EXPECT_EQ(spiPacket(0)[14], 0);
    ASSERT_TRUE(first.applyArg(list[0], kAll, one(2)));
    EXPECT_EQ(spiPacket(0)[14], 1);
    SpiApi third;
    third = second;
    ASSERT_TRUE(third.applyArg(list[0], kAll, one(3)));
    EXPECT_EQ(spiPacket(0)[14], 2);
}

TEST_F(ApiTest, LastCopyClosesTheBridges)
{
    ch347sim_attach(0, 1, nullptr);
    auto first = std::make_unique<SpiApi>();
    auto second = std::make_unique<SpiApi>(*first);
    first->initUsbDevice();
    // Taken as a baseline because listing may itself have closed the device; what matters is how
    // the count changes afterwards.
    const int closes = ch347sim_calls("CH347CloseDevice", 0);

    first.reset();
    EXPECT_EQ(ch347sim_calls("CH347CloseDevice", 0), closes);
    EXPECT_EQ(ch347sim_device_is_open(0), 1);

    // The last reference goes here, and the bridge is closed exactly once.
    second.reset();
    EXPECT_EQ(ch347sim_calls("CH347CloseDevice", 0), closes + 1);
    EXPECT_EQ(ch347sim_device_is_open(0), 0);
}

TEST_F(ApiTest, AssignmentReleasesThePreviousHandler)
{
    ch347sim_attach(0, 1, nullptr);
    SpiApi api;
    const auto list = api.initUsbDevice();
    ASSERT_EQ(ch347sim_device_is_open(0), 1);
    ASSERT_TRUE(api.applyArg(list[0], kAll, one(1)));

    SpiApi fresh;
    api = fresh;
    EXPECT_EQ(ch347sim_device_is_open(0), 0) << "its last reference is gone";
    // Self-assignment through a reference: the handler must survive being released and taken by
    // the same object.
    SpiApi &same = api;
    api = same;
    // The new handler has its own counter and opened nothing yet.
    EXPECT_FALSE(api.applyArg(list[0], kAll, one(1)));
    EXPECT_EQ(api.getLastError(), "Chip select error");
    // The failed call was made on api, but the text reaches fresh as well, since the two share the
    // handler.
    EXPECT_EQ(fresh.getLastError(), "Chip select error");
}

TEST_F(ApiTest, LastErrorIsPerObjectAndTheLatestFailureWins)
{
    ch347sim_attach(0, 1, nullptr);
    SpiApi a;
    const auto list = a.initUsbDevice();
    SpiApi before(a);

    // An unsuitable number of codes is noted in the object that was called. A failure in the
    // handler, as further down, is seen by each object sharing it.
    EXPECT_FALSE(a.applyArg(list[0], kAll, SetVotegeArg {}));
    EXPECT_EQ(a.getLastError(), "param is unavailable");
    EXPECT_EQ(before.getLastError(), "") << "copied earlier, not told";
    SpiApi after(a);
    EXPECT_EQ(after.getLastError(), "param is unavailable") << "copied by value";

    // A later failure of the shared handler is the latest for every copy.
    ch347sim_fail("CH347SPI_SetChipSelect", 1);
    EXPECT_FALSE(before.applyArg(list[0], kAll, one(1)));
    // The newer handler failure takes the place of a's own earlier text.
    EXPECT_EQ(a.getLastError(), "Chip select error");
    EXPECT_EQ(before.getLastError(), "Chip select error");

    // A success clears nothing.
    EXPECT_TRUE(a.applyArg(list[0], kAll, one(1)));
    EXPECT_EQ(a.getLastError(), "Chip select error");

    // Two codes are one too many for kAll. Only after gets the new text; a keeps what it had.
    EXPECT_FALSE(after.applyArg(list[0], kAll, SetVotegeArg { std::vector<std::uint16_t>(2) }));
    EXPECT_EQ(after.getLastError(), "param is unavailable");
    EXPECT_EQ(a.getLastError(), "Chip select error");
}

TEST_F(ApiTest, ClientRunWithDumpLeavesOneLogPart)
{
    ch347sim_attach(0, 1, nullptr);
    const std::string time = "<time>";
    std::string hex = "9f e4 02 aa aa 00 00 00 00 00 00 00 00 00 00 d9 01 00 00 02 ";
    // 20 bytes are written out above, 318 zeros fill positions 20 to 337, and b5 makes 339 bytes.
    // The sum of the bytes before it is 0x3b5, so another code changes the last byte too; the 02
    // at position 19 comes from 512, 0x0200.
    for (int i = 20; i < 338; ++i)
        hex += "00 ";
    hex += "b5 ";
    const std::string part = time + " : === Start logging ===\n" + "[DEBUG] " + time
        + " : turn on debug output\n" + "[DEBUG] " + time + " : send message is :\n" + hex + "\n\n";

    CaptureStdout();
    {
        SpiApi api;
        api.debug(true);
        const auto list = api.initUsbDevice();
        ASSERT_EQ(list.size(), 1u);
        ASSERT_TRUE(api.applyArg(list[0], kAll, one(512)));
        // Turning on what is already on adds no second "turn on" line.
        api.debug(true);
    }
    EXPECT_EQ(maskTimes(GetCapturedStdout()), part);
    const std::string end = time + " : === End logging ===\r\n";
    // The end line is written when the last object goes, hence the check after the block. It is
    // expected in the file but not in the captured output.
    EXPECT_EQ(maskTimes(logText()), part + end);

    {
        SpiApi api;
        api.debug(true);
    }
    const std::string secondRun = time + " : === Start logging ===\n" + "[DEBUG] " + time
        + " : turn on debug output\n" + end;
    // The second run is added behind the first; the file is not started anew.
    EXPECT_EQ(maskTimes(logText()), part + end + secondRun);
}

TEST_F(ApiTest, DumpOffSendsWithoutLogging)
{
    ch347sim_attach(0, 1, nullptr);
    CaptureStdout();
    {
        SpiApi api;
        api.debug(true);
        api.debug(false);
        const auto list = api.initUsbDevice();
        ASSERT_TRUE(api.applyArg(list[0], kAll, one(5)));
    }
    // The text is not needed, but the capture has to be ended.
    GetCapturedStdout();
    EXPECT_EQ(countOf(logText(), "send message is :"), 0u);
    // Debug output was on for a moment, so the log was started and still gets its one closing
    // line.
    EXPECT_EQ(countOf(logText(), "=== End logging ==="), 1u);
}

} // namespace
