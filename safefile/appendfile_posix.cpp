// POSIX: O_NONBLOCK so that opening a named pipe returns at once, O_NOFOLLOW so that a symbolic
// link at the name fails the open, then fstat for a regular file. Identity is device + inode.
#include "appendfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefile {

namespace {

int fdOf(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

} // namespace

bool AppendFile::open(const std::string &path)
{
    close();
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Regular files never block; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, O_APPEND);
    handle_ = fd;
    path_ = path;
    volume_ = static_cast<std::uint64_t>(st.st_dev);
    fileId_ = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

void AppendFile::close()
{
    if (isOpen())
        ::close(fdOf(handle_));
    handle_ = kNoHandle;
}

bool AppendFile::stillAtPath() const
{
    if (!isOpen())
        return false;
    struct stat st
    {
    };
    return ::lstat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == volume_
        && static_cast<std::uint64_t>(st.st_ino) == fileId_;
}

bool AppendFile::appendWhole(const char *data, std::size_t n)
{
    if (!isOpen())
        return false;
    const int fd = fdOf(handle_);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd, data + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            // What made it in is the file's tail (appending, one writer): cut it off, or it
            // would glue the next record to a fragment.
            struct stat st
            {
            };
            if (done > 0 && ::fstat(fd, &st) == 0 && st.st_size >= off_t(done))
                while (::ftruncate(fd, st.st_size - off_t(done)) != 0 && errno == EINTR) { }
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

std::string platformText(std::string text)
{
    return text;
}

const char *lineEnd()
{
    return "\n";
}

} // namespace safefile
