/*
 * Builds each entry as one string and hands it to the console, the file or both. The constructors
 * write the start banner, log() the entries, and the destructor the end banner. Text bound for the
 * file passes through safefile::platformText first, console text does not.
 */
#include "logger.h"

#include "localtime.h"

#include <iostream>

namespace {

const char *const kStartBanner = "=== Start logging ===";
// The carriage return is part of the banner; a text-mode file may add its own line end after it.
const char *const kEndBanner = "=== End logging ===\r\n";
const char *const kSeparator = " : ";

const char *tagOf(std::int32_t level)
{
    switch (level) {
    case Logger::Debug:
        return "[DEBUG] ";
    case Logger::Info:
        return "[INFO] ";
    case Logger::Warning:
        return "[WARNING] ";
    case Logger::Error:
        return "[ERROR] ";
    default:
        return "";
    }
}

} // namespace

Logger::Logger()
    : target(Console)
    , level(Debug)
{
    std::cout << currentTime() << kSeparator << kStartBanner << std::endl;
}

Logger::Logger(LogTarget target, LogLevel level, const std::string &fileName)
    : target(target)
    , fileName(fileName)
    , level(level)
{
    const std::string banner = currentTime() + kSeparator + kStartBanner + "\n";
    if (toFile() && file.open(fileName))
        file.appendWhole(safefile::platformText(banner));
    if (toConsole())
        std::cout << banner;
}

Logger::~Logger()
{
    if (file.isOpen())
        file.appendWhole(safefile::platformText(currentTime() + kSeparator + kEndBanner));
    file.close();
}

void Logger::log(const std::string &message, LogLevel messageLevel)
{
    const std::string line = tagOf(messageLevel) + currentTime() + kSeparator + message + "\n";
    if (level <= messageLevel && toConsole())
        std::cout << line;
    if (toFile() && file.isOpen())
        file.appendWhole(safefile::platformText(line));
}

void Logger::logSend(const std::uint8_t *bytes, std::size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "send message is :\n";
    // Each byte takes three characters, two digits and a space (0x9F gives "9f "), and the last
    // one is for the line end.
    text.reserve(text.size() + count * 3 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += ' ';
    }
    // log() adds a line end of its own, so a dump is followed by an empty line.
    text += '\n';
    log(text, Debug);
}

std::string Logger::currentTime()
{
    std::tm local {};
    // When the conversion fails the stamp is empty, and the line keeps its tag, separator and
    // message.
    if (!spibridgeLocalTime(std::time(nullptr), local))
        return std::string();
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, n);
}
