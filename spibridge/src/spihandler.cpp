#include "spihandler.h"

#include "bridgeclaims.h"
#include "logger.h"

#include <cstring>

namespace {

constexpr std::uint32_t kDeviceSlots = CH347_MAX_DEVICES;
constexpr std::uint32_t kTimeoutMs = 1000;

// SPI set-up written over what the bridge reports: mode 1, fastest clock, MSB first, and 0xFF
// on the data-out line while reading.
constexpr std::uint8_t kSpiMode = 1;
constexpr std::uint8_t kSpiClock = 0;
constexpr std::uint8_t kSpiBitOrder = 0;
constexpr std::uint8_t kSpiReadFill = 0xFF;

// Chip select: enable 1, chip select 0, no auto-deselect, no delays.
constexpr std::uint16_t kSelectEnable = 1;
constexpr std::uint16_t kSelectChip = 0;
// Chip-select control of the write-read transfer.
constexpr std::uint32_t kTransferSelect = 0x80;

const char *const kDebugLogFile = "debug.log";

} // namespace

SpiHandler::SpiHandler() = default;

SpiHandler::~SpiHandler()
{
    // Every entry of the table was opened by a scan, so close them all whatever the last
    // openDevices gave; a bridge gone since then takes the close harmlessly.
    closeDevices();
    logger.reset();
}

std::vector<SpiHandler::Record> SpiHandler::scanDevices()
{
    std::vector<Record> found;
    // Another handler's close must not fall between our open and our claim.
    const auto claims = bridgeclaims::lock();
    for (std::uint32_t i = 0; i < kDeviceSlots; ++i) {
        if (CH347OpenDevice(i) == CH347_INVALID_HANDLE) {
            releaseProbe(i);
            continue;
        }
        // Zeroed so that a failed information call leaves no stale bytes; the record is then
        // still filed under the index it was opened at, so the close in the destructor finds it.
        auto record = std::make_shared<_DEV_INFOR>();
        if (!CH347GetDeviceInfor(i, record.get())) {
            *record = _DEV_INFOR();
            record->index = static_cast<std::uint8_t>(i);
        }
        if (record->chipMode == CH347_CHIP_MODE_NO_SPI) {
            releaseProbe(i);
            continue;
        }
        devices[record->index] = record;
        bridgeclaims::claim(record->index, this);
        found.push_back(record);
    }
    return found;
}

bool SpiHandler::openDevices()
{
    bool all = true;
    for (const auto &entry : devices)
        all = openDevice(entry.second) && all;
    opened = all;
    return opened;
}

bool SpiHandler::openDevice(Record record)
{
    const std::uint32_t index = record->index;
    if (CH347OpenDevice(index) == CH347_INVALID_HANDLE) {
        fail("OpenDevice failed");
        return false;
    }
    CH347SetTimeout(index, kTimeoutMs, kTimeoutMs);

    spiCon config {};
    CH347SPI_GetCfg(index, &config);
    config.mode = kSpiMode;
    config.clock = kSpiClock;
    config.bitOrder = kSpiBitOrder;
    config.readFill = kSpiReadFill;
    if (!CH347SPI_Init(index, &config)) {
        fail("init SPI error");
        return false;
    }
    return true;
}

void SpiHandler::releaseProbe(std::uint32_t index)
{
    // The index may be another handler's working bridge; the probe's close is then not ours.
    if (!bridgeclaims::heldByOthers(index, this))
        CH347CloseDevice(index);
}

void SpiHandler::closeDevices()
{
    const auto claims = bridgeclaims::lock();
    for (const auto &entry : devices) {
        const std::uint32_t index = entry.second->index;
        if (bridgeclaims::release(index, this))
            CH347CloseDevice(index);
    }
}

void SpiHandler::setDebug(bool on)
{
    debugOn = on;
    if (on && !logger) {
        logger = std::make_shared<Logger>(Logger::Both, Logger::Debug, kDebugLogFile);
        logger->logDebug("turn on debug output");
    }
}

bool SpiHandler::sendPacket(std::uint8_t index)
{
    if (!CH347SPI_SetChipSelect(index, kSelectEnable, kSelectChip, 0, 0, 0)) {
        fail("Chip select error");
        return false;
    }
    packet.header[0] = kHeader0;
    packet.header[1] = kHeader1;
    packet.headerChecksum = 0;
    packet.checksum = 0;
    if (counter > 255)
        counter = 0;
    packet.counter = static_cast<std::uint8_t>(counter);
    fillChecksums(packet);
    if (debugOn && logger)
        logger->logSend(packet.bytes(), kPacketSize);
    ++counter;
    return CH347SPI_WriteRead(index, kTransferSelect, kPacketSize, packet.bytes()) != 0;
}

void SpiHandler::fail(const char *text)
{
    lastError = text;
    errorSerial = ++failureClock;
}

void SpiHandler::noteRefusal(const void *client)
{
    refusals[client] = ++failureClock;
}

std::uint64_t SpiHandler::refusalOf(const void *client) const
{
    const auto it = refusals.find(client);
    return it == refusals.end() ? 0 : it->second;
}

void SpiHandler::setRefusal(const void *client, std::uint64_t serial)
{
    if (serial == 0)
        refusals.erase(client);
    else
        refusals[client] = serial;
}

void SpiHandler::forget(const void *client)
{
    refusals.erase(client);
}
