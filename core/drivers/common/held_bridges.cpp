/*
 * Tracks which holder uses which bridge index and puts off closing a device until its last holder
 * lets go. closeDeviceWhenFree either closes at once or leaves a mark that release acts on later.
 * The list and the marks are shared without a lock, so calls must not overlap.
 */
#include "held_bridges.h"

#include <algorithm>
#include <vector>

namespace {

struct Held
{
    const void *holder;
    uint32_t index;
    _DEV_INFOR record;
};

// At most two drivers, one index each, in practice: a list is plenty.
std::vector<Held> &heldList()
{
    static std::vector<Held> list;
    return list;
}

// Indexes the array directly, so callers check the range first.
bool &closePending(uint32_t index)
{
    static bool pending[CH347_MAX_DEVICES] = {};
    return pending[index];
}

} // namespace

namespace heldbridges {

void hold(const void *holder, uint32_t index, const _DEV_INFOR &record)
{
    if (index >= uint32_t(CH347_MAX_DEVICES))
        return;
    for (Held &entry : heldList()) {
        if (entry.holder == holder && entry.index == index) {
            // Holding again refreshes the record and adds no count, so one release undoes any
            // number of holds.
            entry.record = record;
            return;
        }
    }
    heldList().push_back(Held { holder, index, record });
}

void release(const void *holder, uint32_t index)
{
    std::vector<Held> &list = heldList();
    list.erase(
        std::remove_if(list.begin(), list.end(),
            [&](const Held &entry) { return entry.holder == holder && entry.index == index; }),
        list.end());
    // The entry is already erased here, so find reports only other holders; with two holders, the
    // first release leaves the device open.
    if (index < uint32_t(CH347_MAX_DEVICES) && closePending(index) && !find(index)) {
        closePending(index) = false;
        CH347CloseDevice(index);
    }
}

void closeDeviceWhenFree(uint32_t index)
{
    if (index >= uint32_t(CH347_MAX_DEVICES))
        return;
    if (find(index))
        closePending(index) = true;
    else
        CH347CloseDevice(index);
}

// Prefers the given holder's own record, otherwise the earliest held. The pointer leads into the
// vector, so the next hold or release may invalidate it.
const _DEV_INFOR *find(uint32_t index, const void *preferred)
{
    const _DEV_INFOR *found = nullptr;
    for (const Held &entry : heldList()) {
        if (entry.index != index)
            continue;
        if (entry.holder == preferred)
            return &entry.record;
        if (!found)
            found = &entry.record;
    }
    return found;
}

} // namespace heldbridges
