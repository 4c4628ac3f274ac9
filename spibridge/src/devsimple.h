#ifndef SPIBRIDGE_DEVSIMPLE_H
#define SPIBRIDGE_DEVSIMPLE_H

#include "spihandler.h"

#include <spibridge/spiapi.h>

// The summary of one device-information record as SpiApi hands it out: the path copied raw,
// the texts cut at their NUL (or at 63 characters when the bridge gave none) and zero-filled.
DevSimple toDevSimple(const _DEV_INFOR &record);

#endif // SPIBRIDGE_DEVSIMPLE_H
