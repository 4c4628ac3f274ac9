#include "devsimple.h"
#include "spihandler.h"

#include <spibridge/spiapi.h>

namespace {

constexpr std::size_t kSingleCode = 1;

} // namespace

SpiApi::SpiApi()
    : handler(std::make_shared<SpiHandler>())
{
}

SpiApi::SpiApi(const SpiApi &other) = default;

SpiApi &SpiApi::operator=(const SpiApi &other) = default;

SpiApi::~SpiApi() = default;

std::vector<DevSimple> SpiApi::initUsbDevice()
{
    const std::vector<SpiHandler::Record> records = handler->scanDevices();
    // Not reported: a bridge whose set-up failed is listed all the same (see getLastError).
    handler->openDevices();
    std::vector<DevSimple> devices;
    devices.reserve(records.size());
    for (const auto &record : records)
        devices.push_back(toDevSimple(*record));
    return devices;
}

void SpiApi::debug(bool on)
{
    handler->setDebug(on);
}

bool SpiApi::applyArg(DevSimple device, SetCommandArg command, SetVotegeArg values)
{
    CommandParams params;
    params.p[0] = static_cast<std::uint8_t>(command.group & 0xFF);
    params.p[1] = static_cast<std::uint8_t>(command.subGroup & 0xFF);
    handler->setCommand(static_cast<std::uint8_t>(command.command & 0xFF), params);

    const std::size_t n = values.values.size();
    if (n != kSingleCode && n != kTableCodes) {
        lastError = "param is unavailable";
        lastErrorSerial = handler->nextFailureSerial();
        return false;
    }
    handler->setData(n == kSingleCode ? kSingleLength : kTableLength, std::move(values.values));
    return handler->sendPacket(device.index);
}

std::string SpiApi::getLastError() const
{
    return handler->lastErrorSerial() > lastErrorSerial ? handler->getLastError() : lastError;
}
