// One simulated CH347 bridge: what the vendor calls set and see, and the board wired behind it.
#ifndef CH347SIM_BRIDGE_H
#define CH347SIM_BRIDGE_H

#include "ch347.h"
#include "kr508_board.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ch347sim {

using Clock = std::chrono::steady_clock;

extern const char *const kDefaultDescription;

struct UartLine
{
    uint32_t baudRate = 0;
    uint8_t dataBits = 0;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    uint8_t byteTimeout = 0;
};

struct Timeouts
{
    uint32_t writeMs = 0;
    uint32_t readMs = 0;
};

// Bytes on their way from the board to the host, each readable from its own time on.
class ReplyQueue
{
public:
    // What the bridge buffers; bytes arriving while it is full are lost, as on a real receiver.
    static constexpr std::size_t kCapacity = 64 * 1024;

    // Appended behind everything queued, readable from readyAt.
    void push(const uint8_t *data, std::size_t n, Clock::time_point readyAt);
    // Readable at once, ahead of whatever is not readable yet.
    void pushNow(const uint8_t *data, std::size_t n, Clock::time_point now);
    // Moves out up to cap bytes whose time has come, in order; returns how many.
    std::size_t take(uint8_t *out, std::size_t cap, Clock::time_point now);
    std::size_t readable(Clock::time_point now) const;

private:
    struct Byte
    {
        uint8_t value;
        Clock::time_point readyAt;
    };
    std::deque<Byte> bytes_;
};

// What the host wrote to one side of a bridge: the total ever written, and the newest bytes
// up to kCapacity, so a long session's memory stays bounded. Shaped like the vector it replaced
// (insert at end()), so the vendor calls append to it as before.
class WrittenRing
{
public:
    static constexpr std::size_t kCapacity = std::size_t(16) << 20;

    struct End
    {
    };
    End end() const { return {}; }
    void insert(End, const uint8_t *first, const uint8_t *last);

    // Every byte written since the bridge was attached, kept or not.
    uint64_t total() const { return total_; }
    std::size_t kept() const { return bytes_.size(); }
    // Copies up to cap of the kept bytes, oldest first; returns how many.
    std::size_t copyOut(uint8_t *out, std::size_t cap) const;

private:
    std::vector<uint8_t> bytes_;
    // Once full, the index of the oldest kept byte; the next byte overwrites it.
    std::size_t oldest_ = 0;
    uint64_t total_ = 0;
};

struct Bridge
{
    Bridge(int index, int chipMode, std::string description);

    int index;
    int chipMode;
    std::string devicePath;
    std::string deviceId;
    std::string product;
    std::string manufacturer;
    std::string description;

    bool deviceOpen = false;
    bool uartOpen = false;
    Timeouts deviceTimeouts;
    Timeouts uartTimeouts;
    bool uartLineStored = false;
    UartLine uartLine;
    bool spiConfigStored = false;
    spiCon spiConfig {}; // zero at power-on
    bool spiInitialised = false;

    WrittenRing uartWritten;
    WrittenRing spiWritten;
    std::chrono::milliseconds replyDelay { 0 };
    ReplyQueue replies;
    Kr508Board board;

    void fillInfo(_DEV_INFOR &info) const;
};

} // namespace ch347sim

#endif
