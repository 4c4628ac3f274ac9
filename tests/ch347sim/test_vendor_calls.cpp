// Each vendor call's result in each state of a bridge, and what the calls store and hand out.
#include "sim_fixture.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using VendorCalls = SimTest;

// The states a bridge (or its slot) can be in when a call arrives.
enum State { Empty, Closed, DeviceOpen, UartOpen, SpiReady, NoSpiMode, OutsideSlots, StateCount };
// Indexed by State, so the order must match the enum. A new state needs a name here, a case in
// enter() and a column in every row of kRows.
const char *const kStateNames[] = { "empty slot", "closed", "device open", "UART open", "SPI ready",
    "chip mode 3 open", "index 16" };

// Puts the bridge at index 0 into the state; returns the index to call with.
uint32_t enter(State state)
{
    // Starts from the default world, with one closed bridge at index 0, so nothing is left over
    // from the state before. That is why Closed has no further step.
    ch347sim_default();
    spiCon config {};
    switch (state) {
    case Empty:
        ch347sim_detach(0);
        break;
    case Closed:
        break;
    case DeviceOpen:
        CH347OpenDevice(0);
        break;
    case UartOpen:
        CH347Uart_Open(0);
        break;
    case SpiReady:
        // The device must be open before SPI_Init, which fails on a closed bridge.
        CH347OpenDevice(0);
        CH347SPI_Init(0, &config);
        break;
    case NoSpiMode:
        // Replaces the default bridge in slot 0 by one whose chip mode offers no SPI; it can still
        // be opened.
        ch347sim_attach(0, CH347_CHIP_MODE_NO_SPI, nullptr);
        CH347OpenDevice(0);
        break;
    // Index 16 is the first one past the slots, so the world needs no change. StateCount is not a
    // state and is listed only to complete the switch.
    case OutsideSlots:
    case StateCount:
        return 16;
    }
    return 0;
}

// The function turns the vendor's different failure values, an invalid handle or 0, into one bool.
// Several rows also check out values themselves, for success and failure alike.
struct Row
{
    const char *call;
    std::function<bool(uint32_t)> run;
    // Expected success per state, in the order of State.
    bool expected[StateCount];
};

// Read a row by its columns: CH347SetTimeout has { 0, 0, 1, 0, 1, 1, 0 }, so it works once the
// device side is open, whatever the chip mode, but not when just the UART is. The two close calls
// succeed in every state, even for an empty slot or index 16.
const Row kRows[] = {
    { "CH347OpenDevice", [](uint32_t i) { return CH347OpenDevice(i) != CH347_INVALID_HANDLE; },
        { 0, 1, 1, 1, 1, 1, 0 } },
    { "CH347CloseDevice", [](uint32_t i) { return CH347CloseDevice(i) != 0; },
        { 1, 1, 1, 1, 1, 1, 1 } },
    { "CH347GetDeviceInfor",
        [](uint32_t i) {
            _DEV_INFOR info;
            return CH347GetDeviceInfor(i, &info) != 0;
        },
        { 0, 1, 1, 1, 1, 1, 0 } },
    { "CH347GetVersion",
        [](uint32_t i) {
            uint8_t v[4];
            return CH347GetVersion(i, &v[0], &v[1], &v[2], &v[3]) != 0;
        },
        { 0, 1, 1, 1, 1, 1, 0 } },
    { "CH347SetTimeout", [](uint32_t i) { return CH347SetTimeout(i, 1000, 1000) != 0; },
        { 0, 0, 1, 0, 1, 1, 0 } },
    { "CH347Uart_Open", [](uint32_t i) { return CH347Uart_Open(i) != CH347_INVALID_HANDLE; },
        { 0, 1, 1, 1, 1, 1, 0 } },
    { "CH347Uart_Close", [](uint32_t i) { return CH347Uart_Close(i) != 0; },
        { 1, 1, 1, 1, 1, 1, 1 } },
    { "CH347Uart_GetDeviceInfor",
        [](uint32_t i) {
            _DEV_INFOR info;
            return CH347Uart_GetDeviceInfor(i, &info) != 0;
        },
        { 0, 1, 1, 1, 1, 1, 0 } },
    { "CH347Uart_SetTimeout", [](uint32_t i) { return CH347Uart_SetTimeout(i, 500, 500) != 0; },
        { 0, 0, 0, 1, 0, 0, 0 } },
    { "CH347Uart_Init", [](uint32_t i) { return CH347Uart_Init(i, 115200, 8, 0, 0, 0) != 0; },
        { 0, 0, 0, 1, 0, 0, 0 } },
    { "CH347Uart_Write",
        [](uint32_t i) {
            uint8_t bytes[3] = { 1, 2, 3 };
            uint32_t n = 3;
            const bool ok = CH347Uart_Write(i, bytes, &n) != 0;
            // A refused write sets the length to 0, so a caller cannot take the old 3 for bytes
            // sent.
            EXPECT_EQ(n, ok ? 3u : 0u) << "out length";
            return ok;
        },
        { 0, 0, 0, 1, 0, 0, 0 } },
    { "CH347Uart_Read",
        [](uint32_t i) {
            uint8_t bytes[16];
            // The length goes in as 16 and must come back as 0 on failure as well as on success
            // with nothing waiting.
            uint32_t n = sizeof bytes;
            const bool ok = CH347Uart_Read(i, bytes, &n) != 0;
            EXPECT_EQ(n, 0u) << "nothing to read";
            return ok;
        },
        { 0, 0, 0, 1, 0, 0, 0 } },
    { "CH347Uart_QueryBufUpload",
        [](uint32_t i) {
            // Starts at -1 to tell a stored 0 from a value that was not touched; a failed query
            // leaves it alone.
            int64_t n = -1;
            const bool ok = CH347Uart_QueryBufUpload(i, &n) != 0;
            EXPECT_EQ(n, ok ? 0 : -1);
            return ok;
        },
        { 0, 0, 0, 1, 0, 0, 0 } },
    { "CH347SPI_GetCfg",
        [](uint32_t i) {
            spiCon c;
            // The filler makes a record left untouched differ from one that was filled with zeros.
            std::memset(&c, 0xA5, sizeof c);
            const bool ok = CH347SPI_GetCfg(i, &c) != 0;
            EXPECT_EQ(c.mode, ok ? 0 : 0xA5) << "zero at power-on, untouched on failure";
            return ok;
        },
        { 0, 0, 1, 0, 1, 1, 0 } },
    { "CH347SPI_Init",
        [](uint32_t i) {
            spiCon c {};
            return CH347SPI_Init(i, &c) != 0;
        },
        { 0, 0, 1, 0, 1, 0, 0 } },
    { "CH347SPI_SetChipSelect",
        [](uint32_t i) { return CH347SPI_SetChipSelect(i, 1, 0, 0, 0, 0) != 0; },
        { 0, 0, 0, 0, 1, 0, 0 } },
    { "CH347SPI_WriteRead",
        [](uint32_t i) {
            uint8_t bytes[4] = { 9, 8, 7, 6 };
            const bool ok = CH347SPI_WriteRead(i, 0x80, sizeof bytes, bytes) != 0;
            const uint8_t expected = ok ? 0 : 9;
            EXPECT_EQ(bytes[0], expected) << "replaced by zeros only on success";
            return ok;
        },
        { 0, 0, 0, 0, 1, 0, 0 } },
};

TEST_F(VendorCalls, ResultOfEveryCallInEveryState)
{
    for (const Row &row : kRows) {
        for (int s = 0; s < StateCount; ++s) {
            SCOPED_TRACE(std::string(row.call) + " in state " + kStateNames[s]);
            // The state is built anew for each call, because calls such as CH347CloseDevice change
            // it and would spoil the next check.
            const uint32_t index = enter(static_cast<State>(s));
            EXPECT_EQ(row.run(index), row.expected[s]);
        }
    }
}

TEST_F(VendorCalls, OpensGiveTheSameValidHandleEveryTime)
{
    ch347sim_attach(5, 1, nullptr);
    for (uint32_t index : { 0u, 5u }) {
        const CH347_HANDLE first = CH347OpenDevice(index);
        EXPECT_NE(first, CH347_INVALID_HANDLE);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(CH347OpenDevice(index), first) << "second open accepted";
        EXPECT_NE(CH347Uart_Open(index), CH347_INVALID_HANDLE);
    }
    // The handle is stable for one bridge but differs between bridges.
    EXPECT_NE(CH347OpenDevice(0), CH347OpenDevice(5));
}

TEST_F(VendorCalls, CloseDeviceAlsoClosesTheUartAndEndsSpiSetUp)
{
    openUart();
    openSpi();
    ASSERT_EQ(ch347sim_device_is_open(0), 1);
    ASSERT_EQ(ch347sim_uart_is_open(0), 1);

    EXPECT_NE(CH347CloseDevice(0), 0);
    EXPECT_EQ(ch347sim_device_is_open(0), 0);
    EXPECT_EQ(ch347sim_uart_is_open(0), 0);

    // Opened again so that the refusal below comes from the lost SPI set-up and not from a closed
    // device.
    ASSERT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
    EXPECT_EQ(CH347SPI_SetChipSelect(0, 1, 0, 0, 0, 0), 0) << "SPI must be set up again";
}

TEST_F(VendorCalls, UartCloseLeavesTheDeviceSideOpen)
{
    // The reverse of the test above: closing the device takes the UART with it, while closing the
    // UART leaves the device side alone.
    openUart();
    ASSERT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
    EXPECT_NE(CH347Uart_Close(0), 0);
    EXPECT_EQ(ch347sim_uart_is_open(0), 0);
    EXPECT_EQ(ch347sim_device_is_open(0), 1);
}

TEST_F(VendorCalls, UartInitAcceptsOnlySaneLineParameters)
{
    const struct
    {
        const char *name;
        uint32_t baud;
        uint8_t dataBits, parity, stopBits;
        bool accepted;
    } rows[] = {
        { "common", 115200, 8, 0, 0, true },
        { "lowest sane", 1, 5, 4, 2, true },
        { "baud 0", 0, 8, 0, 0, false },
        { "4 data bits", 9600, 4, 0, 0, false },
        { "9 data bits", 9600, 9, 0, 0, false },
        { "parity 5", 9600, 8, 5, 0, false },
        { "stop bits 3", 9600, 8, 0, 3, false },
    };
    openUart();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Stores known settings before every row. After a refusal they must still be there; after
        // an accepted call they must have been replaced.
        ASSERT_NE(CH347Uart_Init(0, 4800, 7, 1, 1, 9), 0);
        EXPECT_EQ(CH347Uart_Init(0, row.baud, row.dataBits, row.parity, row.stopBits, 33) != 0,
            row.accepted);

        unsigned long baud = 0;
        int dataBits = 0, parity = 0, stopBits = 0, byteTimeout = 0;
        ASSERT_EQ(ch347sim_uart_config(0, &baud, &dataBits, &parity, &stopBits, &byteTimeout), 1);
        if (row.accepted) {
            EXPECT_EQ(baud, row.baud);
            EXPECT_EQ(dataBits, row.dataBits);
            EXPECT_EQ(parity, row.parity);
            EXPECT_EQ(stopBits, row.stopBits);
            EXPECT_EQ(byteTimeout, 33);
        } else {
            EXPECT_EQ(baud, 4800u) << "refused values are not stored";
            EXPECT_EQ(dataBits, 7);
            EXPECT_EQ(byteTimeout, 9);
        }
    }
}

TEST_F(VendorCalls, TimeoutsAreStoredPerSide)
{
    ASSERT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
    // Four different values, so that mixing up write with read, or one side with the other, would
    // be seen. Side 0 is the device and side 1 the UART.
    ASSERT_NE(CH347SetTimeout(0, 1000, 900), 0);
    openUart();
    ASSERT_NE(CH347Uart_SetTimeout(0, 500, 400), 0);

    unsigned long w = 0, r = 0;
    ASSERT_EQ(ch347sim_timeouts(0, 0, &w, &r), 1);
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(r, 900u);
    ASSERT_EQ(ch347sim_timeouts(0, 1, &w, &r), 1);
    EXPECT_EQ(w, 500u);
    EXPECT_EQ(r, 400u);
}

TEST_F(VendorCalls, SpiInitStoresTheRecordThatGetCfgThenReturns)
{
    EXPECT_EQ(ch347sim_spi_config(0, nullptr), 0) << "nothing stored at power-on";
    ASSERT_NE(CH347OpenDevice(0), CH347_INVALID_HANDLE);
    spiCon config;
    // Fills the record byte by byte with rising values from 0x10, so a field that is dropped,
    // moved or altered on the way changes the comparison. Init takes the pattern although it is no
    // real configuration.
    for (std::size_t i = 0; i < sizeof config; ++i)
        reinterpret_cast<uint8_t *>(&config)[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_NE(CH347SPI_Init(0, &config), 0);

    unsigned char stored[20] = {};
    ASSERT_EQ(ch347sim_spi_config(0, stored), 1);
    EXPECT_EQ(std::memcmp(stored, &config, sizeof stored), 0);

    // Starts zeroed, so the match can only come from what GetCfg copied.
    spiCon back {};
    ASSERT_NE(CH347SPI_GetCfg(0, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &config, sizeof back), 0);
}

TEST_F(VendorCalls, VersionIsFourFixedBytes)
{
    uint8_t a[4] = {}, b[4] = {};
    // Works without opening the bridge first, and gives the same four bytes for another one.
    ASSERT_NE(CH347GetVersion(0, &a[0], &a[1], &a[2], &a[3]), 0);
    ch347sim_attach(2, 1, nullptr);
    ASSERT_NE(CH347GetVersion(2, &b[0], &b[1], &b[2], &b[3]), 0);
    EXPECT_EQ(std::memcmp(a, b, 4), 0);
    // Null out pointers are accepted here and the call still succeeds, unlike the calls in the
    // next test.
    EXPECT_NE(CH347GetVersion(0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(VendorCalls, NullArgumentsFailWithoutHarm)
{
    // Both sides are opened first, so that a null argument is what makes these calls fail and not
    // the state of the bridge.
    openUart();
    openSpi();
    uint32_t n = 4;
    EXPECT_EQ(CH347Uart_Write(0, nullptr, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(CH347Uart_Write(0, nullptr, nullptr), 0);
    // Set again because the failed write has just cleared it to 0.
    n = 4;
    EXPECT_EQ(CH347Uart_Read(0, nullptr, &n), 0);
    EXPECT_EQ(CH347Uart_Read(0, nullptr, nullptr), 0);
    EXPECT_EQ(CH347Uart_QueryBufUpload(0, nullptr), 0);
    EXPECT_EQ(CH347GetDeviceInfor(0, nullptr), 0);
    EXPECT_EQ(CH347Uart_GetDeviceInfor(0, nullptr), 0);
    EXPECT_EQ(CH347SPI_GetCfg(0, nullptr), 0);
    EXPECT_EQ(CH347SPI_Init(0, nullptr), 0);
    EXPECT_EQ(CH347SPI_WriteRead(0, 0x80, 339, nullptr), 0);
    EXPECT_EQ(ch347sim_uart_inject(0, nullptr, 3), 0);
    EXPECT_EQ(ch347sim_uart_written(0, nullptr, 0), 0) << "nothing reached the board";
}

} // namespace
