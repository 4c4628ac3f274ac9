// Windows: named pipes do not live among the files, so a name in a folder is a disk file, a
// folder or a reparse point (symbolic link, junction). FILE_FLAG_OPEN_REPARSE_POINT opens the
// link itself, which is then refused, as is anything GetFileType does not call a disk file.
// Identity is the volume serial number + the file index. The file is shared for deleting and
// renaming, as a POSIX file would be.
#include "appendfile.h"

#include <windows.h>

namespace safefile {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::wstring widen(const std::string &utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int n
        = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

bool identityOf(HANDLE h, std::uint64_t &volume, std::uint64_t &fileId, DWORD &attributes)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(h, &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    fileId = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    attributes = info.dwFileAttributes;
    return true;
}

} // namespace

bool AppendFile::open(const std::string &path)
{
    close();
    const std::wstring name = widen(path);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD attributes = 0;
    std::uint64_t volume = 0;
    std::uint64_t fileId = 0;
    if (GetFileType(h) != FILE_TYPE_DISK || !identityOf(h, volume, fileId, attributes)
        || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    path_ = path;
    volume_ = volume;
    fileId_ = fileId;
    return true;
}

void AppendFile::close()
{
    if (isOpen())
        CloseHandle(handleOf(handle_));
    handle_ = kNoHandle;
}

bool AppendFile::stillAtPath() const
{
    if (!isOpen())
        return false;
    // Deleted while open without POSIX semantics: the name lingers until the last handle goes.
    FILE_STANDARD_INFO standard {};
    if (!GetFileInformationByHandleEx(
            handleOf(handle_), FileStandardInfo, &standard, sizeof standard)
        || standard.DeletePending)
        return false;
    const std::wstring name = widen(path_);
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD attributes = 0;
    std::uint64_t volume = 0;
    std::uint64_t fileId = 0;
    const bool same
        = identityOf(h, volume, fileId, attributes) && volume == volume_ && fileId == fileId_;
    CloseHandle(h);
    return same;
}

bool AppendFile::appendWhole(const char *data, std::size_t n)
{
    if (!isOpen())
        return false;
    HANDLE h = handleOf(handle_);
    LARGE_INTEGER zero {};
    LARGE_INTEGER before {};
    if (!SetFilePointerEx(h, zero, &before, FILE_END))
        return false;
    std::size_t done = 0;
    while (done < n) {
        const DWORD chunk = static_cast<DWORD>(n - done > 0x40000000 ? 0x40000000 : n - done);
        DWORD wrote = 0;
        if (!WriteFile(h, data + done, chunk, &wrote, nullptr) || wrote == 0) {
            // Whatever part of it made it in would glue the next record to a fragment.
            if (done > 0 && SetFilePointerEx(h, before, nullptr, FILE_BEGIN))
                SetEndOfFile(h);
            return false;
        }
        done += wrote;
    }
    return true;
}

std::string platformText(std::string text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

const char *lineEnd()
{
    return "\r\n";
}

} // namespace safefile
