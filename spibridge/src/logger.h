#ifndef SPIBRIDGE_LOGGER_H
#define SPIBRIDGE_LOGGER_H

#include <appendfile.h>
#include <cstddef>
#include <cstdint>
#include <string>

// The library's own text log: time-stamped, level-tagged lines to standard output, to a file,
// or to both. Write failures on the file are silent by design; the console goes on regardless.
// The file is opened the safe way (appendfile.h): a named pipe, a symbolic link or anything
// else but a regular file at its name leaves the log without its file instead of hanging or
// writing elsewhere.
class Logger
{
public:
    enum LogTarget : std::int32_t { File = 0, Console = 1, Both = 2 };
    enum LogLevel : std::int32_t { Debug = 0, Info = 1, Warning = 2, Error = 3 };

    // Console only, level Debug, no file.
    Logger();
    // Opens fileName for appending when the target includes the file (the name is used as
    // given, so a bare name lands in the current directory). Any target other than File or
    // Console behaves as Both. level is the lowest level shown on the console; the file gets
    // every line.
    Logger(LogTarget target, LogLevel level, const std::string &fileName);
    // Writes the end banner to the file (never to the console) and closes it.
    ~Logger();

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    void log(const std::string &message, LogLevel level);
    void logDebug(const std::string &message) { log(message, Debug); }
    void logInfo(const std::string &message) { log(message, Info); }
    void logWarning(const std::string &message) { log(message, Warning); }
    void logError(const std::string &message) { log(message, Error); }
    // One Debug entry: "send message is :", then the bytes in lower-case hex, a space after
    // each, on a line of their own.
    void logSend(const std::uint8_t *bytes, std::size_t count);

    // Local time as "YYYY-MM-DD HH:MM:SS".
    static std::string currentTime();

private:
    bool toFile() const { return target != Console; }
    bool toConsole() const { return target != File; }

    // Written line by line, each line handed to the system at once.
    safefile::AppendFile file;
    std::int32_t target;
    std::string fileName;
    std::int32_t level;
};

#endif // SPIBRIDGE_LOGGER_H
