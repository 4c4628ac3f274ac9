// The library log: banners, line format, targets, the console filter and the packet dump.
#include "logger.h"
#include "spibridge_test_support.h"
#include "spihandler.h"

using namespace spibridge_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Runs a Logger in an inner block and compares the whole console capture and the whole file with
// text built from a few shared pieces. Times are masked first, so plain equality also catches an
// extra, missing or reordered line. Capture starts before construction because the start banner is
// written there, and the file is read after the block because destruction writes the end banner.
// The last tests reach the same log through SpiHandler's debug switch.
const std::string kTime = "<time>";
// Built from kTime during static initialisation, so kTime has to be defined above it.
const std::string kStart = kTime + " : === Start logging ===\n";
// Ends in CR LF where the other lines end in LF; the comparison is exact, so the difference has to
// stay.
const std::string kEnd = kTime + " : === End logging ===\r\n";

// For example, line("INFO", "hello") gives "[INFO] <time> : hello" and a newline.
std::string line(const std::string &tag, const std::string &text)
{
    return "[" + tag + "] " + kTime + " : " + text + "\n";
}

// The text equals the expected one, times aside.
::testing::AssertionResult matches(const std::string &text, const std::string &expected)
{
    // Only the actual text is masked; the expected one already carries the placeholder.
    const std::string masked = maskTimes(text);
    if (masked == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got:\n" << masked << "\nexpected:\n" << expected;
}

class LoggerTest : public SpiBridgeTest
{
protected:
    // The loggers get the bare name "test.log", so the working directory must be dir for the file
    // to be found here.
    std::string fileText() const { return readFile(dir / "test.log"); }
};

TEST_F(LoggerTest, BothWritesBannersAndLinesToFileAndConsole)
{
    CaptureStdout();
    {
        Logger log(Logger::Both, Logger::Debug, "test.log");
        log.logInfo("hello");
        log.logError("broken");
    }
    const std::string console = GetCapturedStdout();
    const std::string body = kStart + line("INFO", "hello") + line("ERROR", "broken");
    EXPECT_TRUE(matches(fileText(), body + kEnd));
    EXPECT_TRUE(matches(console, body)) << "the end banner is for the file only";
}

TEST_F(LoggerTest, FileTargetWritesNothingToConsole)
{
    CaptureStdout();
    {
        Logger log(Logger::File, Logger::Debug, "test.log");
        log.logWarning("careful");
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(matches(fileText(), kStart + line("WARNING", "careful") + kEnd));
}

TEST_F(LoggerTest, ConsoleTargetOpensNoFile)
{
    CaptureStdout();
    {
        Logger log(Logger::Console, Logger::Debug, "test.log");
        log.logDebug("only here");
    }
    EXPECT_TRUE(matches(GetCapturedStdout(), kStart + line("DEBUG", "only here")));
    EXPECT_FALSE(std::filesystem::exists(dir / "test.log"));
}

TEST_F(LoggerTest, UnknownTargetBehavesAsBoth)
{
    CaptureStdout();
    {
        // A value without an enumerator must still reach both outputs, with the end banner in the
        // file only.
        Logger log(static_cast<Logger::LogTarget>(7), Logger::Debug, "test.log");
        log.logInfo("x");
    }
    EXPECT_TRUE(matches(GetCapturedStdout(), kStart + line("INFO", "x")));
    EXPECT_TRUE(matches(fileText(), kStart + line("INFO", "x") + kEnd));
}

TEST_F(LoggerTest, DefaultLoggerIsConsoleOnly)
{
    CaptureStdout();
    {
        Logger log;
        log.logDebug("d");
    }
    EXPECT_TRUE(matches(GetCapturedStdout(), kStart + line("DEBUG", "d")));
    // An empty folder rules out a log under any name, not just the one the other tests use.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(LoggerTest, LevelOutsideRangeHasNoTag)
{
    {
        Logger log(Logger::File, Logger::Debug, "test.log");
        // 9 has no tag text, so the line begins with the time and has no empty brackets; the
        // message itself is still written.
        log.log("plain", static_cast<Logger::LogLevel>(9));
    }
    EXPECT_TRUE(matches(fileText(), kStart + kTime + " : plain\n" + kEnd));
}

TEST_F(LoggerTest, UnopenableFileIsSilentAndConsoleGoesOn)
{
    // A folder at the log's name makes the open fail whatever rights the test runs with.
    std::filesystem::create_directory(dir / "taken");
    CaptureStdout();
    {
        Logger log(Logger::Both, Logger::Debug, "taken");
        log.logInfo("still shown");
    }
    EXPECT_TRUE(matches(GetCapturedStdout(), kStart + line("INFO", "still shown")));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
}

TEST_F(LoggerTest, SecondRunAppendsAfterFirstEndBanner)
{
    {
        Logger log(Logger::File, Logger::Debug, "test.log");
        log.logInfo("run 1");
    }
    // Read after the first logger has gone, so this includes its end banner.
    const std::string first = fileText();
    {
        Logger log(Logger::File, Logger::Debug, "test.log");
        log.logInfo("run 2");
    }
    const std::string both = fileText();
    // Compared without masking: even the times of the first run must be unchanged.
    ASSERT_EQ(both.compare(0, first.size(), first), 0) << "earlier content stays";
    EXPECT_TRUE(matches(
        both, kStart + line("INFO", "run 1") + kEnd + kStart + line("INFO", "run 2") + kEnd))
        << both;
}

TEST_F(LoggerTest, DumpOfAPacketIsTwoLinesAndAnEmptyLine)
{
    // The first worked packet: command 2 to all DACs, one code of 512.
    std::uint8_t packet[339] = { 0x9F, 0xE4, 0x02, 0xAA, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0xD9, 0x01, 0x00, 0x00, 0x02 };
    // The sum of bytes 0 to 337: 729 for the first 15, then 0xD9, 1 and 2 make 949, low byte 0xB5.
    packet[338] = 0xB5;
    std::string hex = "9f e4 02 aa aa 00 00 00 00 00 00 00 00 00 00 d9 01 00 00 02 ";
    for (int i = 20; i < 338; ++i)
        hex += "00 ";
    hex += "b5 ";
    // Guards the expected text itself: 339 bytes at three characters each, the blank after the
    // last one included.
    ASSERT_EQ(hex.size(), 1017u);

    CaptureStdout();
    {
        Logger log(Logger::Both, Logger::Debug, "test.log");
        log.logSend(packet, sizeof packet);
    }
    // The first newline ends the hex line and the second makes the empty line after it.
    const std::string entry = "[DEBUG] " + kTime + " : send message is :\n" + hex + "\n\n";
    EXPECT_TRUE(matches(GetCapturedStdout(), kStart + entry));
    EXPECT_TRUE(matches(fileText(), kStart + entry + kEnd));
}

struct FilterCase
{
    const char *name;
    Logger::LogLevel consoleLevel;
    Logger::LogLevel messageLevel;
    // Concerns the console alone; the file is expected to get the message in every case.
    bool onConsole;
};

class ConsoleFilterTest : public LoggerTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(ConsoleFilterTest, FileGetsEveryLineConsoleOnlyFromItsLevel)
{
    const FilterCase &c = GetParam();
    CaptureStdout();
    {
        Logger log(Logger::Both, c.consoleLevel, "test.log");
        log.log("message", c.messageLevel);
    }
    // Indexed by the level's value, so Debug, Info, Warning and Error must keep the values 0 to 3
    // in that order.
    static const char *const tags[] = { "DEBUG", "INFO", "WARNING", "ERROR" };
    const std::string entry = line(tags[c.messageLevel], "message");
    // The start banner is expected even when the filter hides the message, so it does not pass
    // through the level check.
    EXPECT_TRUE(matches(GetCapturedStdout(), kStart + (c.onConsole ? entry : "")));
    EXPECT_TRUE(matches(fileText(), kStart + entry + kEnd));
}

// The limit is inclusive: a message at exactly the console's level is shown, one level below it is
// not.
INSTANTIATE_TEST_SUITE_P(Levels, ConsoleFilterTest,
    ::testing::Values(FilterCase { "warning_hides_debug", Logger::Warning, Logger::Debug, false },
        FilterCase { "warning_hides_info", Logger::Warning, Logger::Info, false },
        FilterCase { "warning_shows_warning", Logger::Warning, Logger::Warning, true },
        FilterCase { "warning_shows_error", Logger::Warning, Logger::Error, true },
        FilterCase { "debug_shows_debug", Logger::Debug, Logger::Debug, true },
        FilterCase { "error_hides_warning", Logger::Error, Logger::Warning, false },
        FilterCase { "error_shows_error", Logger::Error, Logger::Error, true }),
    [](const auto &info) { return std::string(info.param.name); });

// The handler's switch of the dump.
TEST_F(LoggerTest, DumpSwitchedOnTwiceStartsTheLogOnce)
{
    CaptureStdout();
    {
        SpiHandler handler;
        handler.setDebug(true);
        // Switching on again while the log exists must add neither a banner nor another "turn on"
        // line.
        handler.setDebug(true);
        handler.setDebug(false);
    }
    const std::string body = kStart + line("DEBUG", "turn on debug output");
    EXPECT_TRUE(matches(GetCapturedStdout(), body));
    EXPECT_TRUE(matches(logText(), body + kEnd)) << "switching off keeps the log to the end";
}

TEST_F(LoggerTest, DumpOffMakesNoLog)
{
    CaptureStdout();
    {
        SpiHandler handler;
        // The log is made on the first switch to true, so false on a fresh handler has nothing to
        // create or close.
        handler.setDebug(false);
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(logExists());
}

} // namespace
