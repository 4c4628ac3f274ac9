/*
 * Hands an open file's handle from one object to another, so that just one of them closes it.
 */
#include "appendfile.h"

#include <utility>

namespace safefile {

AppendFile::~AppendFile()
{
    close();
}

AppendFile::AppendFile(AppendFile &&other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle))
    , path_(std::move(other.path_))
    , volume_(other.volume_)
    , fileId_(other.fileId_)
{
}

AppendFile &AppendFile::operator=(AppendFile &&other) noexcept
{
    // Moving onto itself must not reach close(), which would lose the open file.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kNoHandle);
        path_ = std::move(other.path_);
        volume_ = other.volume_;
        fileId_ = other.fileId_;
    }
    return *this;
}

} // namespace safefile
