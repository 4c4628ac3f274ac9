// The files of the state folder, opened so that nothing at their names can hang or redirect the
// program: no open blocks (a named pipe answers at once), no symbolic link is followed, and
// anything but a regular file is refused with a reason that names the file. A file is replaced
// whole: written beside it (NAME.new), then renamed over it, so a reader sees the old file or
// the new one. Only a crash of the program is covered: nothing is synced to the disk.
#ifndef KR508_STATEFILE_H
#define KR508_STATEFILE_H

#include <QByteArray>
#include <QString>

namespace kr508 {

struct StateFileRead
{
    bool ok = false; // false: *why says what is wrong with the file
    bool exists = false; // false (and ok): nothing at the name
    QByteArray bytes; // at most maxBytes + 1, so a caller sees a file that is too long
    QString why; // "FILE: reason"
};
StateFileRead readStateFile(const QString &path, qint64 maxBytes);

// False with *why ("FILE: reason") when the file was not replaced; the old one stays.
bool writeStateFile(const QString &path, const QByteArray &bytes, QString *why);

// Why path cannot be used as a regular file ("a named pipe", "a symbolic link", ...), or the
// system's reason otherwise; for the messages of the functions above and of their callers.
QString notRegularReason(const QString &path, int error);

} // namespace kr508

#endif
