#include "platform_mapped.h"

namespace platform {

// A mapped file cannot be made shorter on Windows while it is mapped.
bool readMapped(const std::function<void()> &read)
{
    read();
    return true;
}

} // namespace platform
