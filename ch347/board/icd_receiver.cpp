/*
 * Cuts a byte stream into 340-byte ICD frames and passes on those whose checks hold. Bytes wait in
 * pending_ between calls, so a frame may arrive in pieces of any size. feed scans them from the
 * front and counts good and bad frames as it goes.
 */
#include "icd_receiver.h"

#include "frame_checks.h"

namespace ch347sim {

namespace {
constexpr uint8_t kHeader0 = 0x9F;
constexpr uint8_t kHeader1 = 0xE4;
constexpr std::size_t kDataStart = 17;
constexpr std::size_t kCrcLow = 337;
constexpr std::size_t kCrcHigh = 338;
constexpr std::size_t kFrameSum = 339;
} // namespace

bool icdFrameIsValid(const uint8_t *f)
{
    if (f[0] != kHeader0 || f[1] != kHeader1)
        return false;
    if (byteSum(f, 15) != f[15])
        return false;
    const uint16_t crc = crc16(f + kDataStart, kPackedCodesSize);
    if (f[kCrcLow] != (crc & 0xFFu) || f[kCrcHigh] != (crc >> 8))
        return false;
    // This sum runs over bytes 0 to 338, so it covers the CRC bytes and byte 16 as well.
    return byteSum(f, kFrameSum) == f[kFrameSum];
}

void IcdReceiver::feed(const uint8_t *data, std::size_t n, const FrameSink &onGoodFrame)
{
    if (n == 0 || data == nullptr)
        return;
    pending_.insert(pending_.end(), data, data + n);

    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const std::size_t avail = pending_.size() - pos;
        if (pending_[pos] != kHeader0) {
            ++pos; // cannot start a frame: dropped
            continue;
        }
        if (avail < 2)
            break;
        if (pending_[pos + 1] != kHeader1) {
            ++pos;
            continue;
        }
        if (avail < kIcdFrameSize)
            break;
        if (icdFrameIsValid(&pending_[pos])) {
            ++good_;
            // The pointer leads into pending_, so the sink must not keep it or call feed on this
            // receiver.
            onGoodFrame(&pending_[pos]);
            pos += kIcdFrameSize;
        } else {
            // A corrupted frame may hide the start of the next one inside it.
            ++bad_;
            ++pos;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

} // namespace ch347sim
