/*
 * Passes a client's calls on to a SpiHandler that copies of a SpiApi share. initUsbDevice() fills
 * the handler's device table and sets the bridges up; applyArg() then loads the shared packet and
 * sends it. A refused argument stays with the object that was called: its text here, its serial in
 * the handler under the object's address.
 */
#include "devsimple.h"
#include "spihandler.h"

#include <spibridge/spiapi.h>

namespace {

constexpr std::size_t kSingleCode = 1;

// What a client sees of the object: exactly these two members, so a client built against a
// header of this layout gets objects of the size it allocates.
struct ClientLayout
{
    std::shared_ptr<SpiHandler> handler;
    std::string lastError;
};
static_assert(sizeof(SpiApi) == sizeof(ClientLayout), "SpiApi must hold only its two members");
static_assert(alignof(SpiApi) == alignof(ClientLayout), "SpiApi must align as its two members");

} // namespace

SpiApi::SpiApi()
    : handler(std::make_shared<SpiHandler>())
{
}

SpiApi::SpiApi(const SpiApi &other)
    : handler(other.handler)
    , lastError(other.lastError)
{
    handler->setRefusal(this, handler->refusalOf(&other));
}

SpiApi &SpiApi::operator=(const SpiApi &other)
{
    if (this == &other)
        return *this;
    const std::uint64_t refusal = other.handler->refusalOf(&other);
    // Must come before handler is replaced, or the old handler would keep an entry for this
    // object.
    handler->forget(this);
    handler = other.handler;
    lastError = other.lastError;
    handler->setRefusal(this, refusal);
    return *this;
}

SpiApi::~SpiApi()
{
    // Copies may keep the handler alive, so the entry would otherwise outlive this object.
    handler->forget(this);
}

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
        handler->noteRefusal(this);
        return false;
    }
    // n was taken before the codes are moved away. 256 codes of 10 bits fill the 320-byte data
    // area.
    handler->setData(n == kSingleCode ? kSingleLength : kTableLength, std::move(values.values));
    return handler->sendPacket(device.index);
}

std::string SpiApi::getLastError() const
{
    // Both serials come from the handler's one clock: a failure at 3 and a refusal at 5 give the
    // refusal's text. With neither, 0 > 0 is false and this object's own text is returned.
    return handler->lastErrorSerial() > handler->refusalOf(this) ? handler->getLastError()
                                                                 : lastError;
}
