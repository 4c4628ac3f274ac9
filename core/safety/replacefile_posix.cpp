/*
 * Moves one file over another with the C library's rename(), and turns errno into the reason text
 * when that fails.
 */
#include "replacefile.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kr508 {

bool replaceFile(const QString &from, const QString &to, QString *why)
{
    // rename() replaces the target atomically.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace kr508
