// The board's UART receiver: gathers the byte stream, hunts for ICD frames and checks them.
#ifndef CH347SIM_ICD_RECEIVER_H
#define CH347SIM_ICD_RECEIVER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ch347sim {

constexpr std::size_t kIcdFrameSize = 340;

// Header checksum, CRC of the DAC data and frame checksum all as the ICD frame defines them.
bool icdFrameIsValid(const uint8_t *frame340);

class IcdReceiver
{
public:
    using FrameSink = std::function<void(const uint8_t *frame340)>;

    // Calls onGoodFrame for every good frame completed by these bytes, in order. Whatever the
    // stream holds, at most one frame's worth of bytes stays buffered afterwards.
    void feed(const uint8_t *data, std::size_t n, const FrameSink &onGoodFrame);

    long long goodFrames() const { return good_; }
    long long badFrames() const { return bad_; }

private:
    std::vector<uint8_t> pending_;
    long long good_ = 0;
    long long bad_ = 0;
};

} // namespace ch347sim

#endif
