#ifndef SAFEFILE_APPENDFILE_H
#define SAFEFILE_APPENDFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace safefile {

// A file that one writer appends whole records to, opened so that whatever sits at its name
// cannot hang or redirect the writer: the open never blocks (a named pipe with or without a
// reader), a symbolic link at the final name is not followed, and anything but a regular file
// is refused. Used on one thread at a time.
class AppendFile
{
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;
    AppendFile(AppendFile &&other) noexcept;
    AppendFile &operator=(AppendFile &&other) noexcept;

    // Opens path (UTF-8 on Windows, the system's bytes elsewhere) for appending, creating it
    // empty when missing; an existing file keeps its contents. Closes what was open before.
    // False, with nothing open, when the name cannot be used as a regular file.
    bool open(const std::string &path);
    void close();
    bool isOpen() const { return handle_ != kNoHandle; }
    const std::string &path() const { return path_; }

    // True while the name still leads to the open file: false once it was deleted, renamed
    // away or replaced by another file (or by anything else).
    bool stillAtPath() const;

    // Appends all n bytes, or nothing: a write cut short (disk full, file-size limit) is taken
    // back to the size the file had before. True when every byte was written; the bytes are
    // then in the file (handed to the operating system) when the call returns.
    bool appendWhole(const char *data, std::size_t n);
    bool appendWhole(const std::string &bytes) { return appendWhole(bytes.data(), bytes.size()); }

private:
    static constexpr std::intptr_t kNoHandle = -1;

    std::intptr_t handle_ = kNoHandle;
    std::string path_;
    // The open file's identity: device and inode, or volume serial and file index.
    std::uint64_t volume_ = 0;
    std::uint64_t fileId_ = 0;
};

// Text as a text-mode stream would write it: each "\n" becomes the platform's line end.
std::string platformText(std::string text);
// The platform's line end of a text file: "\r\n" on Windows, "\n" elsewhere.
const char *lineEnd();

} // namespace safefile

#endif // SAFEFILE_APPENDFILE_H
