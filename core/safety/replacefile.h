// Renames a file over another in one step, so a reader sees the old file or the new one.
#ifndef KR508_REPLACEFILE_H
#define KR508_REPLACEFILE_H

#include <QString>

namespace kr508 {

// False with *why when the rename failed; from is left as it was then.
bool replaceFile(const QString &from, const QString &to, QString *why);

} // namespace kr508

#endif
