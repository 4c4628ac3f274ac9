/*
 * Records which holders use each device index, in one shared table. Claiming, releasing and asking
 * take no lock themselves, so the caller keeps the result of lock() alive across them.
 */
#include "bridgeclaims.h"

#include <algorithm>
#include <array>
#include <ch347.h>
#include <vector>

namespace bridgeclaims {

namespace {

using Holders = std::vector<const void *>;

std::mutex &claimsMutex()
{
    static std::mutex m;
    return m;
}

// Indexes outside the sixteen have no slot and so no holders.
Holders *holdersOf(std::uint32_t index)
{
    static std::array<Holders, CH347_MAX_DEVICES> all;
    return index < all.size() ? &all[index] : nullptr;
}

} // namespace

std::unique_lock<std::mutex> lock()
{
    return std::unique_lock<std::mutex>(claimsMutex());
}

void claim(std::uint32_t index, const void *holder)
{
    // A repeated claim adds nothing, so one release undoes any number of claims by that holder.
    Holders *h = holdersOf(index);
    if (h && std::find(h->begin(), h->end(), holder) == h->end())
        h->push_back(holder);
}

// True once no holder is left, and for an index without a slot.
bool release(std::uint32_t index, const void *holder)
{
    Holders *h = holdersOf(index);
    if (!h)
        return true;
    h->erase(std::remove(h->begin(), h->end(), holder), h->end());
    return h->empty();
}

bool heldByOthers(std::uint32_t index, const void *holder)
{
    const Holders *h = holdersOf(index);
    return h && std::any_of(h->begin(), h->end(), [holder](const void *o) { return o != holder; });
}

} // namespace bridgeclaims
