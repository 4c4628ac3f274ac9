// Windows: named pipes and devices do not live among files, so the checks are on what the name
// is (a link or a folder is refused); MoveFileEx replaces the target in one step.
#include "statefile.h"

#include <QFile>
#include <QFileInfo>
#include <windows.h>

namespace kr508 {

namespace {

QString said(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(path, reason);
}

} // namespace

// The error number is ignored here. The link test comes before the folder test because isDir()
// follows links, and a link to a folder would otherwise be called a folder.
QString notRegularReason(const QString &path, int)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("a symbolic link, not a regular file: not followed");
    if (info.isDir())
        return QStringLiteral("a folder, not a regular file");
    return QStringLiteral("not a regular file");
}

StateFileRead readStateFile(const QString &path, qint64 maxBytes)
{
    StateFileRead r;
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone, so the link test keeps a
    // dangling link from passing as an absent file.
    if (!info.exists() && !info.isSymLink()) {
        r.ok = true;
        return r;
    }
    r.exists = true;
    if (info.isSymLink() || !info.isFile()) {
        r.why = said(path, notRegularReason(path, 0));
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.why = said(path, file.errorString());
        return r;
    }
    // One byte past the limit is enough to show an overlong file: with a limit of 100, a file of
    // 250 bytes comes back as 101.
    r.bytes = file.read(maxBytes + 1);
    r.ok = true;
    return r;
}

bool writeStateFile(const QString &path, const QByteArray &bytes, QString *why)
{
    const QString temporary = path + QStringLiteral(".new");
    // Both names are checked before anything is opened, so a refusal leaves the disk untouched. A
    // name with nothing at it passes.
    for (const QString &name : { temporary, path }) {
        const QFileInfo info(name);
        if (info.isSymLink() || (info.exists() && !info.isFile())) {
            *why = said(name, notRegularReason(name, 0));
            return false;
        }
    }
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = said(temporary, file.errorString());
        return false;
    }
    // QFile buffers its writes, so a full disk may show only at the flush; testing both keeps a
    // partial file from replacing the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *why = said(temporary, file.errorString());
        file.close();
        file.remove();
        return false;
    }
    // Closed before the move, as Windows would not rename a file that is still held open this way.
    file.close();
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(temporary.utf16()),
            reinterpret_cast<LPCWSTR>(path.utf16()), MOVEFILE_REPLACE_EXISTING)) {
        *why = said(path, QStringLiteral("cannot replace the file (error %1)").arg(GetLastError()));
        // The old file is still in place at this point; only the new copy is dropped.
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace kr508
