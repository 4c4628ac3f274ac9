/*
 * Holds what passes through one simulated bridge: reply bytes waiting for the host, a bounded
 * record of what the host wrote, and the device record built from the bridge's texts. Nothing here
 * takes a lock or reads a clock: the caller passes in the time. Reply bytes are released strictly
 * from the front of their queue, so their order counts as much as their time stamps.
 */
#include "bridge.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ch347sim {

namespace {
constexpr const char *kProduct = "KR508 USB bridge (simulated)";
constexpr const char *kManufacturer = "KR508 stand-in";

// Texts end at their first NUL or at the end of the field; a text that fills the field has none.
template <std::size_t N> void putText(uint8_t (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}
} // namespace

const char *const kDefaultDescription = "Simulated UART/SPI bridge";

void ReplyQueue::push(const uint8_t *data, std::size_t n, Clock::time_point readyAt)
{
    // A byte stamped earlier than one ahead of it still waits for that one, because take() and
    // readable() stop at the first byte not yet due.
    for (std::size_t i = 0; i < n && bytes_.size() < kCapacity; ++i)
        bytes_.push_back(Byte { data[i], readyAt });
}

void ReplyQueue::pushNow(const uint8_t *data, std::size_t n, Clock::time_point now)
{
    // With A due and B due in 50 ms, injecting X gives A, X, B: X neither overtakes A nor waits
    // for B.
    auto firstPending = std::find_if(
        bytes_.begin(), bytes_.end(), [now](const Byte &b) { return b.readyAt > now; });
    const std::size_t room = kCapacity - std::min(kCapacity, bytes_.size());
    // Gathered apart because changing the deque would invalidate firstPending; the single insert
    // below is its last use.
    std::vector<Byte> incoming;
    incoming.reserve(std::min(n, room));
    for (std::size_t i = 0; i < n && i < room; ++i)
        incoming.push_back(Byte { data[i], now });
    bytes_.insert(firstPending, incoming.begin(), incoming.end());
}

std::size_t ReplyQueue::take(uint8_t *out, std::size_t cap, Clock::time_point now)
{
    std::size_t n = 0;
    while (n < cap && !bytes_.empty() && bytes_.front().readyAt <= now) {
        out[n++] = bytes_.front().value;
        bytes_.pop_front();
    }
    return n;
}

std::size_t ReplyQueue::readable(Clock::time_point now) const
{
    std::size_t n = 0;
    for (const Byte &b : bytes_) {
        if (b.readyAt > now)
            break;
        ++n;
    }
    return n;
}

void WrittenRing::insert(End, const uint8_t *first, const uint8_t *last)
{
    std::size_t n = first && last > first ? static_cast<std::size_t>(last - first) : 0;
    // Counted before n is cut down, so total_ includes bytes that are not kept.
    total_ += n;
    if (n >= kCapacity) {
        // Only the newest kCapacity bytes of this write survive.
        first += n - kCapacity;
        n = kCapacity;
        bytes_.assign(first, first + n);
        oldest_ = 0;
        return;
    }
    // Until the ring is full oldest_ stays 0, so appending at the end keeps the bytes in order.
    const std::size_t room = kCapacity - bytes_.size();
    const std::size_t grown = std::min(room, n);
    bytes_.insert(bytes_.end(), first, first + grown);
    first += grown;
    n -= grown;
    // The ring is full here. With oldest_ 3 short of kCapacity and n = 5, 3 bytes go to the end,
    // oldest_ wraps to 0, 2 go to the start and oldest_ ends at 2.
    while (n > 0) {
        const std::size_t chunk = std::min(n, kCapacity - oldest_);
        std::memcpy(bytes_.data() + oldest_, first, chunk);
        oldest_ = (oldest_ + chunk) % kCapacity;
        first += chunk;
        n -= chunk;
    }
}

std::size_t WrittenRing::copyOut(uint8_t *out, std::size_t cap) const
{
    if (!out || cap == 0 || bytes_.empty())
        return 0;
    const std::size_t n = std::min(cap, bytes_.size());
    // Kept bytes run from oldest_ to the end, then wrap to the start.
    const std::size_t firstPart = std::min(n, bytes_.size() - oldest_);
    std::memcpy(out, bytes_.data() + oldest_, firstPart);
    if (n > firstPart)
        std::memcpy(out + firstPart, bytes_.data(), n - firstPart);
    return n;
}

Bridge::Bridge(int index_, int chipMode_, std::string description_)
    : index(index_)
    , chipMode(chipMode_)
    , devicePath("sim://ch347/" + std::to_string(index_))
    , deviceId("SIM-" + std::to_string(index_))
    , product(kProduct)
    , manufacturer(kManufacturer)
    , description(std::move(description_))
{
}

void Bridge::fillInfo(_DEV_INFOR &info) const
{
    // Clears the reserved fields too, which nothing below sets.
    std::memset(&info, 0, sizeof info);
    info.index = static_cast<uint8_t>(index);
    putText(info.devicePath, devicePath);
    putText(info.deviceId, deviceId);
    info.chipMode = static_cast<uint8_t>(chipMode);
    info.interfaceNumber = 0;
    putText(info.product, product);
    putText(info.manufacturer, manufacturer);
    putText(info.interfaceDescription, description);
}

} // namespace ch347sim
