// The one simulated world of the process: sixteen slots, the faults asked for and the calls made.
#ifndef CH347SIM_WORLD_H
#define CH347SIM_WORLD_H

#include "bridge.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ch347sim {

class World
{
public:
    static constexpr int kSlots = CH347_MAX_DEVICES;

    // Holds the default world from the moment the library is loaded.
    static World &instance();

    // Every public member expects the caller to hold this lock.
    std::mutex &mutex() { return mutex_; }

    void reset();
    void setDefault();
    bool attach(int index, int chipMode, const char *description);
    bool detach(int index);
    // The bridge at the index, or nullptr for an empty slot or an index outside 0 to 15.
    Bridge *bridge(long long index);

    // Counts one call of a vendor function; true when a fault asked for makes it fail.
    bool enterCall(const char *call, uint32_t index);
    bool setFault(const char *call, int count);
    long long calls(const char *call, int index) const;
    // The call log as text, oldest first: "<name> <index>\n" a call.
    std::string callLog() const;

    // Read without the lock: the transfers test it before they take it.
    bool instantTransfers() const { return instant_.load(std::memory_order_relaxed); }
    void setInstantTransfers(bool on) { instant_.store(on, std::memory_order_relaxed); }

    // What CH347SPI_WriteRead clocks back at the index: 0 to 255, or -1 for zeros.
    int spiReadBack(uint32_t index) const;
    bool setSpiReadBack(int index, int byte);

    Clock::time_point now() const { return Clock::now() + offset_; }
    void advance(std::chrono::milliseconds ms) { offset_ += ms; }

private:
    World();

    static bool isVendorCall(const std::string &name);

    std::mutex mutex_;
    std::array<std::unique_ptr<Bridge>, kSlots> slots_;
    std::map<std::string, int> faults_;
    // Per call: one counter per index, the last one for indexes outside 0 to 15.
    std::map<std::string, std::array<long long, kSlots + 1>> calls_;
    Clock::duration offset_ { 0 };

    // The latest kLogSize calls, a ring; log_ holds logCount_ of them ending before logNext_.
    static constexpr std::size_t kLogSize = 65536;
    struct LoggedCall
    {
        uint8_t call; // into the table of vendor calls
        uint32_t index;
    };
    std::vector<LoggedCall> log_;
    std::size_t logNext_ = 0;
    std::size_t logCount_ = 0;

    std::atomic<bool> instant_ { false };
    std::array<int, kSlots> readBack_ {};
};

} // namespace ch347sim

#endif
