/*
 * Passes text to a C stream, flushing after each write so that a failure shows at once, and keeps
 * the first errno for statusAfterOutput to turn into the exit status.
 */
#include "ctl_output.h"

#include "ctl.h"

#include <cerrno>
#include <cstring>

namespace ctl {

CheckedOutput::CheckedOutput(std::FILE *file)
    : m_file(file)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 CheckedOutput::writeData(const char *data, qint64 size)
{
    if (m_errno != 0)
        return size;
    // Cleared so that an older errno is not taken for this failure; EIO stands in when the library
    // sets none.
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, std::size_t(size), m_file);
    if (written != std::size_t(size) || std::fflush(m_file) != 0) {
        m_errno = errno != 0 ? errno : EIO;
        std::clearerr(m_file);
    }
    return size;
}

int statusAfterOutput(int status, const CheckedOutput &output, std::FILE *err)
{
    const int failure = output.failure();
    if (failure == 0)
        return status;
    if (failure != EPIPE) {
        std::fprintf(
            err, "kr508ctl: standard output could not be written: %s\n", std::strerror(failure));
    }
    return status == kExitOk ? kExitFailure : status;
}

} // namespace ctl
