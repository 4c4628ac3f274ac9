#ifndef SPIBRIDGE_BRIDGECLAIMS_H
#define SPIBRIDGE_BRIDGECLAIMS_H

#include <cstdint>
#include <mutex>

// Which handlers of this process hold each CH347 index open. The CH347 library keeps one open
// state per index for the whole process, so a handler that closes an index would cut it from
// under every other handler using it: an index is closed only when the last holder lets it go.
// Handlers may live on different threads; every call below expects the caller to hold lock().
namespace bridgeclaims {

std::unique_lock<std::mutex> lock();

// Records holder as a user of index (once, however often it is claimed).
void claim(std::uint32_t index, const void *holder);
// Drops holder's claim; true when no other holder is left, so the index may be closed.
bool release(std::uint32_t index, const void *holder);
// True when a holder other than this one has the index.
bool heldByOthers(std::uint32_t index, const void *holder);

} // namespace bridgeclaims

#endif // SPIBRIDGE_BRIDGECLAIMS_H
