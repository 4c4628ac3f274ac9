/*
 * On Windows only the core count does work; the other calls do nothing.
 */
#include "platform_process.h"

#include <QThread>
#include <algorithm>

namespace platform {

void keepRunningPastFileSizeLimit() { }

int usableCores()
{
    return std::max(1, QThread::idealThreadCount());
}

void nameThisThread(const char *) { }

} // namespace platform
