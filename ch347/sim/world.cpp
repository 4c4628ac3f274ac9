/*
 * Keeps the simulator's whole state in one process-wide object: bridges by slot, per-function call
 * counters, a ring of recent calls and the failures still to be delivered. A vendor function
 * reports itself through enterCall, which counts and logs the call and then uses up one pending
 * fault, if there is one. Nothing here takes the mutex, so the caller's lock is what keeps these
 * containers consistent.
 */
#include "world.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ch347sim {

namespace {
// A log entry stores a position in this table as one byte and callLog turns it back into a name,
// so the table may hold at most 256 names. Faults are accepted for these names only.
const char *const kVendorCalls[] = {
    "CH347OpenDevice",
    "CH347CloseDevice",
    "CH347GetDeviceInfor",
    "CH347GetVersion",
    "CH347SetTimeout",
    "CH347Uart_Open",
    "CH347Uart_Close",
    "CH347Uart_GetDeviceInfor",
    "CH347Uart_SetTimeout",
    "CH347Uart_Init",
    "CH347Uart_Write",
    "CH347Uart_Read",
    "CH347Uart_QueryBufUpload",
    "CH347SPI_GetCfg",
    "CH347SPI_Init",
    "CH347SPI_SetChipSelect",
    "CH347SPI_WriteRead",
};

// The default world is there before anyone can call in, as with a real library's devices.
[[maybe_unused]] const bool loadedWithDefaultWorld = (World::instance(), true);
} // namespace

World &World::instance()
{
    // Built on the first call, so code running during static initialisation of another source file
    // still gets a finished world.
    static World world;
    return world;
}

World::World()
{
    setDefault();
}

void World::reset()
{
    // Destroys the bridges, so pointers obtained from bridge() are dangling afterwards.
    for (auto &slot : slots_)
        slot.reset();
    faults_.clear();
    calls_.clear();
    offset_ = Clock::duration { 0 };
    // The vector and both ring counters must be cleared together, because enterCall relies on
    // logNext_ matching the vector's size while the ring fills.
    log_.clear();
    logNext_ = 0;
    logCount_ = 0;
    instant_ = false;
    readBack_.fill(-1);
}

void World::setDefault()
{
    reset();
    attach(0, 1, nullptr);
}

bool World::attach(int index, int chipMode, const char *description)
{
    if (index < 0 || index >= kSlots || chipMode < 0 || chipMode > 0xFF)
        return false;
    // A new bridge starts without a read-back byte, so setSpiReadBack has to come after attach to
    // have an effect.
    readBack_[static_cast<std::size_t>(index)] = -1;
    slots_[static_cast<std::size_t>(index)] = std::make_unique<Bridge>(
        index, chipMode, description ? std::string(description) : kDefaultDescription);
    return true;
}

bool World::detach(int index)
{
    if (index < 0 || index >= kSlots)
        return false;
    // Detaching an empty slot also succeeds.
    slots_[static_cast<std::size_t>(index)].reset();
    return true;
}

Bridge *World::bridge(long long index)
{
    if (index < 0 || index >= kSlots)
        return nullptr;
    return slots_[static_cast<std::size_t>(index)].get();
}

bool World::isVendorCall(const std::string &name)
{
    return std::any_of(std::begin(kVendorCalls), std::end(kVendorCalls),
        [&](const char *call) { return name == call; });
}

bool World::enterCall(const char *call, uint32_t index)
{
    auto &counts = calls_[call]; // a new entry starts all zero
    // Indexes of 16 and above share the last counter: index 40 is counted at position 16.
    ++counts[std::min<uint32_t>(index, kSlots)];

    const auto known = std::find_if(std::begin(kVendorCalls), std::end(kVendorCalls),
        [&](const char *name) { return std::strcmp(name, call) == 0; });
    if (known != std::end(kVendorCalls)) {
        const LoggedCall entry { static_cast<uint8_t>(known - std::begin(kVendorCalls)), index };
        if (log_.size() < kLogSize)
            log_.push_back(entry);
        else
            log_[logNext_] = entry;
        // Once the ring is full, this position is also the oldest entry, the next one to be
        // overwritten.
        logNext_ = (logNext_ + 1) % kLogSize;
        logCount_ = std::min(logCount_ + 1, kLogSize);
    }

    auto fault = faults_.find(call);
    if (fault == faults_.end())
        return false;
    // A count of 2 fails two calls: the first leaves 1, the second reaches 0 and removes the
    // entry, and the third finds nothing.
    if (--fault->second <= 0)
        faults_.erase(fault);
    return true;
}

bool World::setFault(const char *call, int count)
{
    if (call == nullptr || !isVendorCall(call))
        return false;
    // Zero or less withdraws a pending fault; a positive count replaces the old one and is not
    // added to it.
    if (count <= 0)
        faults_.erase(call);
    else
        faults_[call] = count;
    return true;
}

long long World::calls(const char *call, int index) const
{
    if (index < -1 || index >= kSlots)
        return 0;
    // A null name adds up all functions, by calling this method once for each recorded name.
    if (call == nullptr) {
        long long total = 0;
        for (const auto &entry : calls_)
            total += calls(entry.first.c_str(), index);
        return total;
    }
    auto it = calls_.find(call);
    if (it == calls_.end())
        return 0;
    if (index >= 0)
        return it->second[static_cast<std::size_t>(index)];
    // Index -1 sums the whole row, including the counter for out-of-range indexes.
    long long total = 0;
    for (long long n : it->second)
        total += n;
    return total;
}

std::string World::callLog() const
{
    std::string text;
    // Adding kLogSize first keeps the unsigned subtraction from wrapping. With 3 entries and
    // logNext_ 3 this gives 0; with a full ring and logNext_ 5 it gives 5.
    const std::size_t first = (logNext_ + kLogSize - logCount_) % kLogSize;
    for (std::size_t i = 0; i < logCount_; ++i) {
        const LoggedCall &entry = log_[(first + i) % log_.size()];
        text += kVendorCalls[entry.call];
        text += ' ';
        text += std::to_string(entry.index);
        text += '\n';
    }
    return text;
}

int World::spiReadBack(uint32_t index) const
{
    return index < kSlots ? readBack_[index] : -1;
}

bool World::setSpiReadBack(int index, int byte)
{
    if (index < 0 || index >= kSlots || byte < -1 || byte > 0xFF)
        return false;
    readBack_[static_cast<std::size_t>(index)] = byte;
    return true;
}

} // namespace ch347sim
