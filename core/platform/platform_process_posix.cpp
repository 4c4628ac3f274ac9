#include "platform_process.h"

#include <csignal>

namespace platform {

void keepRunningPastFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
