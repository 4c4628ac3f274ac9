/*
 * Turns a QString file name into the bytes the system's open takes.
 */
#include "platform_file.h"

#include <QFile>

namespace platform {

std::string fileSystemName(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toUtf8().toStdString();
#else
    return QFile::encodeName(name).toStdString();
#endif
}

} // namespace platform
