// The vendor calls, answered by the simulated world. Each one counts and logs itself first, so
// that a call that fails is counted too, then honours a fault asked for by ch347sim_fail. With
// instant transfers on, the three transfer calls skip all of that.
#include "ch347.h"
#include "world.h"

#include <cstring>

using ch347sim::Bridge;
using ch347sim::World;

namespace {

constexpr uint8_t kDriverVersion = 0x01;
constexpr uint8_t kLibraryVersion = 0x01;
constexpr uint8_t kDeviceRelease = 0x41; // BCD
constexpr uint8_t kChipType = 0x47;

// One vendor call in progress: holds the world's lock, counts the call and looks up the bridge.
class Call
{
public:
    // Members are initialised in the order they are declared, so lock_ must stay ahead of failed_
    // and bridge_: both are worked out from the world under the lock. The lock lasts as long as
    // the object, which is the whole vendor call; a second Call inside it would lock the same
    // non-recursive mutex again.
    Call(const char *name, uint32_t index)
        : world_(World::instance())
        , lock_(world_.mutex())
        , failed_(world_.enterCall(name, index))
        , bridge_(failed_ ? nullptr : world_.bridge(index))
    {
    }

    // nullptr when a fault was asked for or no bridge sits at the index.
    Bridge *bridge() const { return bridge_; }
    bool faulted() const { return failed_; }
    World &world() const { return world_; }

private:
    World &world_;
    std::lock_guard<std::mutex> lock_;
    bool failed_;
    Bridge *bridge_;
};

// The 1 added keeps index 0 from giving a null handle: indexes 0 to 15 become 1 to 16, clear of
// CH347_INVALID_HANDLE. The calls below go by index and do not take the handle back.
CH347_HANDLE handleOf(uint32_t index)
{
    return reinterpret_cast<CH347_HANDLE>(static_cast<uintptr_t>(index) + 1u);
}

// Serves both information calls; name keeps their counts and faults apart. Nothing has to be open,
// so a host can list bridges before opening one.
int fillInfo(const char *name, uint32_t index, _DEV_INFOR *info)
{
    Call call(name, index);
    if (!call.bridge() || !info)
        return 0;
    call.bridge()->fillInfo(*info);
    return 1;
}

} // namespace

extern "C" {

CH347_HANDLE CH347_CALL CH347OpenDevice(uint32_t index)
{
    Call call("CH347OpenDevice", index);
    if (!call.bridge())
        return CH347_INVALID_HANDLE;
    call.bridge()->deviceOpen = true;
    return handleOf(index);
}

int CH347_CALL CH347CloseDevice(uint32_t index)
{
    Call call("CH347CloseDevice", index);
    // Tested apart from the bridge: a requested fault returns 0 and leaves everything open, while
    // closing an empty slot succeeds.
    if (call.faulted())
        return 0;
    if (Bridge *b = call.bridge()) {
        // Closes the UART side as well. SPI needs CH347SPI_Init again after a reopen, though the
        // stored configuration and time-outs remain.
        b->deviceOpen = false;
        b->uartOpen = false;
        b->spiInitialised = false;
    }
    return 1;
}

int CH347_CALL CH347GetDeviceInfor(uint32_t index, _DEV_INFOR *info)
{
    return fillInfo("CH347GetDeviceInfor", index, info);
}

int CH347_CALL CH347GetVersion(uint32_t index, uint8_t *driverVersion, uint8_t *libraryVersion,
    uint8_t *deviceRelease, uint8_t *chipType)
{
    Call call("CH347GetVersion", index);
    if (!call.bridge())
        return 0;
    if (driverVersion)
        *driverVersion = kDriverVersion;
    if (libraryVersion)
        *libraryVersion = kLibraryVersion;
    if (deviceRelease)
        *deviceRelease = kDeviceRelease;
    if (chipType)
        *chipType = kChipType;
    return 1;
}

int CH347_CALL CH347SetTimeout(uint32_t index, uint32_t writeTimeoutMs, uint32_t readTimeoutMs)
{
    Call call("CH347SetTimeout", index);
    Bridge *b = call.bridge();
    if (!b || !b->deviceOpen)
        return 0;
    b->deviceTimeouts = { writeTimeoutMs, readTimeoutMs };
    return 1;
}

CH347_HANDLE CH347_CALL CH347Uart_Open(uint32_t index)
{
    Call call("CH347Uart_Open", index);
    if (!call.bridge())
        return CH347_INVALID_HANDLE;
    call.bridge()->uartOpen = true;
    return handleOf(index);
}

int CH347_CALL CH347Uart_Close(uint32_t index)
{
    Call call("CH347Uart_Close", index);
    if (call.faulted())
        return 0;
    // Queued replies are kept, so they can be read after the UART is opened again.
    if (Bridge *b = call.bridge())
        b->uartOpen = false;
    return 1;
}

int CH347_CALL CH347Uart_GetDeviceInfor(uint32_t index, _DEV_INFOR *info)
{
    return fillInfo("CH347Uart_GetDeviceInfor", index, info);
}

int CH347_CALL CH347Uart_SetTimeout(uint32_t index, uint32_t writeTimeoutMs, uint32_t readTimeoutMs)
{
    Call call("CH347Uart_SetTimeout", index);
    Bridge *b = call.bridge();
    if (!b || !b->uartOpen)
        return 0;
    b->uartTimeouts = { writeTimeoutMs, readTimeoutMs };
    return 1;
}

int CH347_CALL CH347Uart_Init(uint32_t index, uint32_t baudRate, uint8_t dataBits, uint8_t parity,
    uint8_t stopBits, uint8_t byteTimeout)
{
    Call call("CH347Uart_Init", index);
    Bridge *b = call.bridge();
    if (!b || !b->uartOpen)
        return 0;
    // 8 data bits with parity 0 and stopBits 0 pass; 9 data bits or stopBits 3 do not. A refused
    // call leaves the line stored earlier in place.
    const bool sane
        = baudRate > 0 && dataBits >= 5 && dataBits <= 8 && parity <= 4 && stopBits <= 2;
    if (!sane)
        return 0;
    b->uartLine = { baudRate, dataBits, parity, stopBits, byteTimeout };
    b->uartLineStored = true;
    return 1;
}

int CH347_CALL CH347Uart_Write(uint32_t index, void *buffer, uint32_t *length)
{
    // Tested before Call is built, since locking and counting are the cost this mode leaves out.
    // *length stays as passed, which reads as everything sent.
    if (World::instance().instantTransfers())
        return 1;
    Call call("CH347Uart_Write", index);
    // Checked after Call is built, so a call without a length is still counted.
    if (!length)
        return 0;
    Bridge *b = call.bridge();
    if (!b || !b->uartOpen || (!buffer && *length > 0)) {
        *length = 0;
        return 0;
    }
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    b->uartWritten.insert(b->uartWritten.end(), bytes, bytes + *length);
    // The board works out its reply during the write; only its release is put off. With replyDelay
    // 20 ms, a reply to a write at 100 ms can be read from 120 ms on. *length is left alone, as
    // all bytes were taken.
    const std::vector<uint8_t> reply = b->board.receiveUart(bytes, *length);
    if (!reply.empty())
        b->replies.push(reply.data(), reply.size(), call.world().now() + b->replyDelay);
    return 1;
}

int CH347_CALL CH347Uart_Read(uint32_t index, void *buffer, uint32_t *length)
{
    Call call("CH347Uart_Read", index);
    if (!length)
        return 0;
    Bridge *b = call.bridge();
    if (!b || !b->uartOpen || (!buffer && *length > 0)) {
        *length = 0;
        return 0;
    }
    *length = static_cast<uint32_t>(
        b->replies.take(static_cast<uint8_t *>(buffer), *length, call.world().now()));
    // Does not wait for bytes: with none due it succeeds at once with *length 0, and the stored
    // read time-out plays no part.
    return 1;
}

int CH347_CALL CH347Uart_QueryBufUpload(uint32_t index, int64_t *count)
{
    Call call("CH347Uart_QueryBufUpload", index);
    Bridge *b = call.bridge();
    if (!b || !b->uartOpen || !count)
        return 0;
    *count = static_cast<int64_t>(b->replies.readable(call.world().now()));
    return 1;
}

int CH347_CALL CH347SPI_GetCfg(uint32_t index, spiCon *config)
{
    Call call("CH347SPI_GetCfg", index);
    Bridge *b = call.bridge();
    // Needs an open device but no CH347SPI_Init, so a host can fetch the record, change it and
    // pass it to CH347SPI_Init.
    if (!b || !b->deviceOpen || !config)
        return 0;
    *config = b->spiConfig;
    return 1;
}

int CH347_CALL CH347SPI_Init(uint32_t index, spiCon *config)
{
    Call call("CH347SPI_Init", index);
    Bridge *b = call.bridge();
    if (!b || !b->deviceOpen || !config || b->chipMode == CH347_CHIP_MODE_NO_SPI)
        return 0;
    b->spiConfig = *config;
    // Two flags because their lifetimes differ: CH347CloseDevice clears spiInitialised, which the
    // transfers need, but not spiConfigStored.
    b->spiConfigStored = true;
    b->spiInitialised = true;
    return 1;
}

int CH347_CALL CH347SPI_SetChipSelect(
    uint32_t index, uint16_t, uint16_t, uint32_t, uint32_t, uint32_t)
{
    if (World::instance().instantTransfers())
        return 1;
    Call call("CH347SPI_SetChipSelect", index);
    Bridge *b = call.bridge();
    // The select arguments have no effect; only the order of calls is checked: open, then
    // CH347SPI_Init, then this.
    return b && b->deviceOpen && b->spiInitialised ? 1 : 0;
}

int CH347_CALL CH347SPI_WriteRead(uint32_t index, uint32_t, uint32_t length, void *buffer)
{
    if (World::instance().instantTransfers())
        return 1;
    Call call("CH347SPI_WriteRead", index);
    Bridge *b = call.bridge();
    if (!b || !b->deviceOpen || !b->spiInitialised || (!buffer && length > 0))
        return 0;
    auto *bytes = static_cast<uint8_t *>(buffer);
    // Recording and the board's turn must come before the memset, which overwrites the sent bytes
    // in the same buffer.
    b->spiWritten.insert(b->spiWritten.end(), bytes, bytes + length);
    b->board.receiveSpi(bytes, length);
    // The board drives nothing back; a bridge told to may clock in noise all the same.
    const int readBack = call.world().spiReadBack(index);
    // A negative setting stands for zeros. The length test keeps a null buffer, allowed when
    // length is 0, away from memset.
    if (length > 0)
        std::memset(bytes, readBack < 0 ? 0 : readBack, length);
    return 1;
}

} // extern "C"
