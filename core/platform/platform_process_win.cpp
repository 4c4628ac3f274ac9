#include "platform_process.h"

namespace platform {

void keepRunningPastFileSizeLimit() { }

} // namespace platform
