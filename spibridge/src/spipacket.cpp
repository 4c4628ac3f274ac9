// The packet-building members of SpiHandler: pure byte work, no device calls.
#include "spihandler.h"

#include <algorithm>

void SpiHandler::setCommand(std::uint8_t command, CommandParams params)
{
    packet.command = command;
    if (command == kCommandDifferentValues)
        params.p[0] = kSingleDacGroup;
    packet.params = params;
}

void SpiHandler::setData(std::uint16_t length, std::vector<std::uint16_t> values)
{
    packet.length[0] = static_cast<std::uint8_t>(length & 0xFF);
    packet.length[1] = static_cast<std::uint8_t>(length >> 8);
    if (length == kSingleLength) {
        // The rest of the data area is cleared so that the packet never carries what an earlier
        // table or the bridge's read-back left in the record.
        const std::uint16_t code = values.empty() ? 0 : values.front();
        std::fill(std::begin(packet.data), std::end(packet.data), 0);
        packet.data[0] = static_cast<std::uint8_t>(code & 0xFF);
        packet.data[1] = static_cast<std::uint8_t>(code >> 8);
        return;
    }
    const std::vector<std::uint8_t> packed = packValues(values);
    std::copy(packed.begin(), packed.end(), packet.data);
}

std::vector<std::uint8_t> SpiHandler::packValues(const std::vector<std::uint16_t> &values)
{
    std::vector<std::uint8_t> out(kDataSize, 0);
    wire::packCodes(
        values.data(), values.size() < kTableCodes ? values.size() : kTableCodes, out.data());
    return out;
}

void SpiHandler::fillChecksums(SpiPacket &packet)
{
    // The header sum first: the packet sum covers it.
    const std::uint8_t *bytes = packet.bytes();
    packet.headerChecksum = wire::byteSum(bytes, offsetof(SpiPacket, headerChecksum));
    packet.checksum = wire::byteSum(bytes, offsetof(SpiPacket, checksum));
}
