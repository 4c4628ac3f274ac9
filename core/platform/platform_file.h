#ifndef PLATFORM_FILE_H
#define PLATFORM_FILE_H

#include <QString>
#include <string>

namespace platform {

// A file name as the operating system's open takes it: UTF-8 on Windows, the locale's encoding
// elsewhere, as QFile would pass it.
std::string fileSystemName(const QString &name);

} // namespace platform

#endif
