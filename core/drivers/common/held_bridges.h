#ifndef HELD_BRIDGES_H
#define HELD_BRIDGES_H

#include "ch347.h"

#include <cstdint>

// The CH347 indexes held open through one of our drivers, process-wide. Probing an index closes
// every connection to it, the other driver's too, so an enumeration must leave every held index
// alone and list it from what its holder stored. A bridge's UART and SPI sides may be held at
// once, by different holders; an index is free only when nobody holds it.
//
// holder identifies the driver instance (its address); it is never dereferenced. GUI thread
// only: there is no lock.
namespace heldbridges {

// Records that holder holds index, with the device-information record its enumeration stored.
// Holding an index again replaces the record. An index outside 0-15 is ignored.
void hold(const void *holder, uint32_t index, const _DEV_INFOR &record);

// holder no longer holds index; nothing happens when it did not. When that frees the index and
// a device close is pending for it, CH347CloseDevice is called now.
void release(const void *holder, uint32_t index);

// CH347CloseDevice closes every connection to a bridge, so a driver that wants its side closed
// while another holder still has the index open asks for the close here instead: it happens as
// soon as the index is free.
void closeDeviceWhenFree(uint32_t index);

// The record of a holder of index, nullptr when the index is free. preferred's own record when
// it is one of the holders, else any holder's. Valid until the next hold or release.
const _DEV_INFOR *find(uint32_t index, const void *preferred = nullptr);

} // namespace heldbridges

#endif
