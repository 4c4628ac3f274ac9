/*
 * Acts as the board behind the bridge: UART bytes become frames that change its state and may call
 * for a reply, while SPI data is taken as whole packets. Both paths write the same code table, so
 * the later good table wins. Type 4 frames store the settings of one DAC, which a type 5 frame
 * reads back together with the code of the channel that DAC is set to. Frames and packets that
 * fail their checks are counted but change neither codes nor registers.
 */
#include "kr508_board.h"

#include <algorithm>

namespace ch347sim {

namespace {
constexpr std::size_t kType = 2;
constexpr std::size_t kParams = 3;
constexpr std::size_t kCounter = 14;
constexpr std::size_t kIcdData = 17;
constexpr std::size_t kSpiLength = 16;
constexpr std::size_t kSpiData = 18;
constexpr std::size_t kSpiSum = 338;
constexpr unsigned kSpiTableLength = 0x0140;

uint8_t bit(unsigned value, unsigned n)
{
    return static_cast<uint8_t>((value >> n) & 1u);
}
} // namespace

bool spiPacketIsValid(const uint8_t *p, std::size_t n)
{
    if (p == nullptr || n != kSpiPacketSize)
        return false;
    // Unlike an ICD frame there is no CRC here, so byte sums alone guard the header and the data;
    // the second covers bytes 0 to 337.
    return p[0] == 0x9F && p[1] == 0xE4 && byteSum(p, 15) == p[15]
        && byteSum(p, kSpiSum) == p[kSpiSum];
}

Kr508Board::Kr508Board() = default;

std::vector<uint8_t> Kr508Board::receiveUart(const uint8_t *data, std::size_t n)
{
    std::vector<uint8_t> replies;
    // One call can complete several frames; their replies are joined in frame order.
    uart_.feed(data, n, [&](const uint8_t *frame) { applyFrame(frame, replies); });
    return replies;
}

void Kr508Board::applyFrame(const uint8_t *f, std::vector<uint8_t> &replies)
{
    const uint8_t type = f[kType];
    const uint8_t *p = f + kParams;
    lastFrame_ = LastFrame { type, p[0], p[1], f[kCounter] };
    haveLastFrame_ = true;

    switch (type) {
    case 1:
        codes_.fill(0);
        break;
    case 2:
    case 3:
        codes_ = unpackCodes(f + kIcdData);
        break;
    case 4: {
        // The low seven bits of the first parameter pick the DAC and its top bit is bit 8 of the
        // channel: 0x83 followed by 0x00 sets DAC 3 to channel 256.
        DacRegisters &dac = dacs_[p[0] & 0x7Fu];
        dac.configured = true;
        std::copy(p, p + 4, dac.p);
        dac.channel = (bit(p[0], 7) << 8) | p[1];
        break;
    }
    case 5:
        appendRegisterReply(p[0], replies);
        break;
    default:
        break; // no meaning on the board; still a good frame
    }
}

void Kr508Board::appendRegisterReply(uint8_t dacNumber, std::vector<uint8_t> &replies)
{
    DacRegisters dac;
    // A number past the table is answered too, from a default DacRegisters.
    if (dacNumber < dacs_.size())
        dac = dacs_[dacNumber];

    const unsigned enables = dac.p[2];
    const unsigned enTadc = bit(enables, 0);
    const unsigned fbkEn = bit(enables, 1);
    const unsigned tempTestEn = bit(enables, 2);
    const unsigned testTadc = bit(enables, 3);
    const unsigned trigTadc = bit(enables, 4);
    const unsigned icon18 = (dac.p[3] >> 4) & 0x0Fu;
    const unsigned clkDiv = dac.p[3] & 0x03u;
    const unsigned chTest = static_cast<unsigned>(dac.channel) & 0x1FFu;
    // D_FB is the code the channel holds; ADC_OUT what the converter makes of its output. An
    // unconfigured DAC, or one on no channel, converts nothing.
    const unsigned feedback = static_cast<unsigned>(code(dac.channel));
    const bool converts = dac.configured && dac.channel >= 1 && dac.channel <= kChannels;
    const unsigned adcOut = converts ? static_cast<unsigned>(adc_.convert(int(feedback))) : 0u;
    const unsigned eoc = 1;
    const unsigned vcon = 0;

    // With D_FB and ADC_OUT both 700 (0x2BC) the first three bytes are 0xBC, 0x8A and 0xBC, the
    // 0x80 in the middle one being eoc.
    const uint8_t reply[kRegisterReplySize] = {
        static_cast<uint8_t>(feedback & 0xFFu),
        static_cast<uint8_t>((eoc << 7) | (((feedback >> 8) & 3u) << 2) | ((adcOut >> 8) & 3u)),
        static_cast<uint8_t>(adcOut & 0xFFu),
        static_cast<uint8_t>(chTest & 0xFFu),
        static_cast<uint8_t>((tempTestEn << 7) | (trigTadc << 6) | (testTadc << 5) | icon18),
        static_cast<uint8_t>(
            (enTadc << 7) | (clkDiv << 5) | (vcon << 2) | (bit(chTest, 8) << 1) | fbkEn),
        dacNumber,
    };
    replies.insert(replies.end(), reply, reply + kRegisterReplySize);
}

void Kr508Board::receiveSpi(const uint8_t *data, std::size_t n)
{
    if (!spiPacketIsValid(data, n)) {
        ++badPackets_;
        return;
    }
    ++goodPackets_;
    std::copy(data, data + kSpiPacketSize, lastPacket_.begin());
    haveLastPacket_ = true;

    // Low byte first: 0x40, 0x01 gives 320.
    const unsigned length = data[kSpiLength] | (static_cast<unsigned>(data[kSpiLength + 1]) << 8);
    const uint8_t command = data[kType];
    // Other lengths and commands still count as good and become the last packet, but leave the
    // codes alone.
    if (length == kSpiTableLength && (command == 2 || command == 3))
        codes_ = unpackCodes(data + kSpiData);
}

int Kr508Board::code(int channel) const
{
    if (channel < 1 || channel > kChannels)
        return 0;
    // Channels count from 1, the array from 0.
    return codes_[static_cast<std::size_t>(channel - 1)];
}

long long Kr508Board::frames(bool good) const
{
    return good ? uart_.goodFrames() : uart_.badFrames();
}

bool Kr508Board::lastFrame(LastFrame &out) const
{
    // Before the first good frame, out stays untouched.
    if (haveLastFrame_)
        out = lastFrame_;
    return haveLastFrame_;
}

bool Kr508Board::lastPacket(uint8_t out[kSpiPacketSize]) const
{
    if (haveLastPacket_)
        std::copy(lastPacket_.begin(), lastPacket_.end(), out);
    return haveLastPacket_;
}

} // namespace ch347sim
