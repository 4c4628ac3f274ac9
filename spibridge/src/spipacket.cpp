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
    for (std::size_t k = 0; k < kTableCodes / 4; ++k) {
        unsigned c[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t n = 4 * k + j;
            c[j] = (n < values.size() ? values[n] : 0) & 0x3FFu;
        }
        std::uint8_t *b = &out[5 * k];
        b[0] = static_cast<std::uint8_t>(c[0] >> 2);
        b[1] = static_cast<std::uint8_t>(((c[0] & 0x03u) << 6) | (c[1] >> 4));
        b[2] = static_cast<std::uint8_t>(((c[1] & 0x0Fu) << 4) | (c[2] >> 6));
        b[3] = static_cast<std::uint8_t>(((c[2] & 0x3Fu) << 2) | (c[3] >> 8));
        b[4] = static_cast<std::uint8_t>(c[3] & 0xFFu);
    }
    return out;
}

void SpiHandler::fillChecksums(SpiPacket &packet)
{
    std::uint8_t *bytes = packet.bytes();
    unsigned sum = 0;
    for (std::size_t i = 0; i < offsetof(SpiPacket, headerChecksum); ++i)
        sum += bytes[i];
    packet.headerChecksum = static_cast<std::uint8_t>(sum);
    sum += packet.headerChecksum;
    for (std::size_t i = offsetof(SpiPacket, length); i < offsetof(SpiPacket, checksum); ++i)
        sum += bytes[i];
    packet.checksum = static_cast<std::uint8_t>(sum);
}
