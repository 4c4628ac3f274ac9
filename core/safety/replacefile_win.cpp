/*
 * Moves one file over another with MoveFileExW, which fails on an existing target unless
 * MOVEFILE_REPLACE_EXISTING is given.
 */
#include "replacefile.h"

#include <windows.h>

namespace kr508 {

bool replaceFile(const QString &from, const QString &to, QString *why)
{
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
            MOVEFILE_REPLACE_EXISTING))
        return true;
    *why = QStringLiteral("cannot replace the file (error %1)").arg(GetLastError());
    return false;
}

} // namespace kr508
