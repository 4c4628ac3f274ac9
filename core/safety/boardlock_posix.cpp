// POSIX: flock() on the open file, taken without waiting; the holder's line is the file's text.
#include "boardlock.h"
#include "statefile.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr508 {

bool BoardLock::take(const QString &path, const QString &identity)
{
    // The old lock goes before the new one is tried, so a failed take leaves nothing held, even
    // for the same path.
    release();
    m_inUse = false;
    m_why.clear();
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        // O_NONBLOCK keeps the open from hanging on a FIFO, O_NOFOLLOW refuses a symbolic link as
        // the last part of the path, and O_CLOEXEC keeps a program started from here from
        // inheriting the descriptor and with it the lock.
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    struct stat st
    {
    };
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        // Whatever errno fstat or close left is not the reason for this refusal, so it is not
        // passed on below.
        errno = 0;
    }
    if (fd < 0) {
        m_why = QStringLiteral("KR508: %1 cannot be locked: %2: %3")
                    .arg(identity, path, notRegularReason(path, errno));
        return false;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Kept at once, as pread and close may overwrite errno.
        const int error = errno;
        char text[256] = {};
        // flock is advisory, so the holder's line can be read without the lock.
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (error == EWOULDBLOCK) {
            QString holder = QString::fromUtf8(text, n > 0 ? int(n) : 0).trimmed();
            if (holder.isEmpty())
                holder = QStringLiteral("another program");
            m_inUse = true;
            m_why = QStringLiteral("KR508: %1 is in use by %2").arg(identity, holder);
        } else {
            m_why = QStringLiteral("KR508: %1 cannot be locked: %2: %3")
                        .arg(identity, path, QString::fromLocal8Bit(std::strerror(error)));
        }
        return false;
    }
    // The old text is cut first, or a shorter line would leave the tail of a longer one behind it.
    const QByteArray holder
        = QStringLiteral("%1 (pid %2)\n").arg(program()).arg(::getpid()).toUtf8();
    // The holder's line is for the message only: a lock whose line could not be written holds.
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, holder.constData(), size_t(holder.size()), 0);
    m_handle = fd;
    m_identity = identity;
    return true;
}

void BoardLock::release()
{
    if (m_handle != kNone)
        ::close(int(m_handle)); // the lock goes with the last descriptor
    m_handle = kNone;
    m_identity.clear();
}

} // namespace kr508
