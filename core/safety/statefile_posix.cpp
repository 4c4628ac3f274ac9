// POSIX: O_NONBLOCK so that a named pipe opens at once, O_NOFOLLOW so that a symbolic link at the
// name fails the open, then fstat for a regular file; rename() replaces the target atomically.
#include "statefile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr508 {

namespace {

QString said(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(path, reason);
}

// Opens path for flags, refusing what is not a regular file; -1 with *why.
int openRegular(const QString &path, int flags, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why = said(path, notRegularReason(path, errno));
        return -1;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = said(path, notRegularReason(path, 0));
        return -1;
    }
    return fd;
}

} // namespace

QString notRegularReason(const QString &path, int error)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("a symbolic link, not a regular file: not followed");
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a named pipe, not a regular file");
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("a folder, not a regular file");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("a device, not a regular file");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket, not a regular file");
    }
    if (error == 0)
        return QStringLiteral("not a regular file");
    return QString::fromLocal8Bit(std::strerror(error));
}

StateFileRead readStateFile(const QString &path, qint64 maxBytes)
{
    StateFileRead r;
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT) {
        r.ok = true;
        return r;
    }
    r.exists = true;
    const int fd = openRegular(path, O_RDONLY, &r.why);
    if (fd < 0)
        return r;
    // As long as the file (a byte more shows one too long), not as long as it may be.
    struct stat size
    {
    };
    const qint64 want
        = ::fstat(fd, &size) == 0 ? std::min<qint64>(size.st_size, maxBytes) + 1 : maxBytes + 1;
    r.bytes.resize(int(want));
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, r.bytes.data() + got, size_t(want - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.why = said(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            r.bytes.clear();
            return r;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    r.bytes.resize(int(got));
    r.ok = true;
    return r;
}

bool writeStateFile(const QString &path, const QByteArray &bytes, QString *why)
{
    const QString temporary = path + QStringLiteral(".new");
    QString reason;
    // No truncating open: a file at the name that is not ours to write is refused first.
    const int fd = openRegular(temporary, O_WRONLY | O_CREAT, &reason);
    if (fd < 0) {
        *why = reason;
        return false;
    }
    bool whole = ::ftruncate(fd, 0) == 0;
    qint64 done = 0;
    while (whole && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A file-size limit or a full disk; the message says which.
            reason = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                           : QStringLiteral("the record could not be written whole");
            whole = false;
            break;
        }
        done += n;
    }
    if (!whole && reason.isEmpty())
        reason = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    const QByteArray from = QFile::encodeName(temporary);
    if (!whole) {
        ::unlink(from.constData());
        *why = said(temporary, reason);
        return false;
    }
    // The record itself must be a regular file (or nothing) too: a rename over a folder or a
    // link would replace what sits there, not what the program wrote.
    struct stat st
    {
    };
    const QByteArray to = QFile::encodeName(path);
    if (::lstat(to.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        ::unlink(from.constData());
        *why = said(path, notRegularReason(path, 0));
        return false;
    }
    if (std::rename(from.constData(), to.constData()) != 0) {
        *why = said(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(from.constData());
        return false;
    }
    return true;
}

} // namespace kr508
