// The emulated KR508 board at the far end of a simulated bridge: what it makes of the ICD frames
// on its UART and the packets on its SPI side, and the register replies it sends back.
#ifndef CH347SIM_KR508_BOARD_H
#define CH347SIM_KR508_BOARD_H

#include "adc_model.h"
#include "frame_checks.h"
#include "icd_receiver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ch347sim {

constexpr std::size_t kSpiPacketSize = 339;
constexpr std::size_t kRegisterReplySize = 7;

// Header 0x9F 0xE4, byte 15 the sum of bytes 0 to 14, byte 338 the sum of bytes 0 to 337.
bool spiPacketIsValid(const uint8_t *data, std::size_t n);

struct LastFrame
{
    int type = 0;
    int p0 = 0;
    int p1 = 0;
    int counter = 0;
};

class Kr508Board
{
public:
    Kr508Board();

    // Bytes arriving on the UART; returns the reply bytes the board sends back because of them.
    std::vector<uint8_t> receiveUart(const uint8_t *data, std::size_t n);
    // One SPI write-read transfer.
    void receiveSpi(const uint8_t *data, std::size_t n);

    // Output code of channel 1 to 256; 0 outside that range.
    int code(int channel) const;
    long long frames(bool good) const;
    long long packets(bool good) const { return good ? goodPackets_ : badPackets_; }
    // false when no good frame (packet) arrived yet.
    bool lastFrame(LastFrame &out) const;
    bool lastPacket(uint8_t out[kSpiPacketSize]) const;

    // The on-chip ADC behind ADC_OUT; ideal at power-on. D_FB stays the channel's code.
    void setAdc(const AdcParams &params) { adc_ = AdcModel(params); }
    const AdcParams &adc() const { return adc_.params(); }

private:
    // Register configuration of one DAC, as the type 4 frame carried it.
    struct DacRegisters
    {
        bool configured = false;
        uint8_t p[4] = {};
        int channel = 0;
    };

    void applyFrame(const uint8_t *frame, std::vector<uint8_t> &replies);
    void appendRegisterReply(uint8_t dacNumber, std::vector<uint8_t> &replies);

    IcdReceiver uart_;
    Codes codes_ {};
    AdcModel adc_;
    std::array<DacRegisters, 128> dacs_ {};
    bool haveLastFrame_ = false;
    LastFrame lastFrame_;
    long long goodPackets_ = 0;
    long long badPackets_ = 0;
    bool haveLastPacket_ = false;
    std::array<uint8_t, kSpiPacketSize> lastPacket_ {};
};

} // namespace ch347sim

#endif
