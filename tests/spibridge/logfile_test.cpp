// "debug.log" as something other than a regular file: switching the dump on must return at once,
// write nothing through the name, and leave the console log working.
#include "spibridge_test_support.h"

#include <fcntl.h>
#include <spibridge/spiapi.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace spibridge_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Plants a FIFO, a link or a folder at the log's path, sends one packet with the dump on, and
// checks the console and the planted thing. makeThing() must run before debug(true), since that
// call starts the log. The SpiApi is destroyed before the checks, so they also cover what its
// destruction writes.
enum class Thing { Fifo, FifoWithReader, SymlinkToFile, DanglingSymlink, Folder };

struct ThingCase
{
    const char *name;
    Thing thing;
};

class LogFileTest : public SpiBridgeTest, public ::testing::WithParamInterface<ThingCase>
{
protected:
    void TearDown() override
    {
        // -1 means that no pipe was opened; this also runs when an ASSERT ended the test early.
        if (reader >= 0)
            ::close(reader);
        SpiBridgeTest::TearDown();
    }

    void makeThing()
    {
        const std::string log = (dir / "debug.log").string();
        switch (GetParam().thing) {
        case Thing::Fifo:
        case Thing::FifoWithReader:
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
            if (GetParam().thing == Thing::FifoWithReader) {
                // O_NONBLOCK lets the read end open without a writer. With a reader present, a
                // non-blocking open for writing succeeds too, so a failing open cannot be what
                // protects the pipe.
                reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
            }
            break;
        // The inner block closes and flushes the file, and keeps later case labels from jumping
        // past its initialisation.
        case Thing::SymlinkToFile: {
            std::ofstream target(dir / "target.txt");
            target << "kept\n";
        }
            ASSERT_EQ(symlink("target.txt", log.c_str()), 0);
            break;
        case Thing::DanglingSymlink:
            // Opening through this link with creation allowed would make elsewhere.txt.
            ASSERT_EQ(symlink("elsewhere.txt", log.c_str()), 0);
            break;
        case Thing::Folder:
            ASSERT_TRUE(std::filesystem::create_directory(dir / "debug.log"));
            break;
        }
    }

    int reader = -1;
};

TEST_P(LogFileTest, DumpRunsWithoutItsFile)
{
    makeThing();
    ch347sim_attach(0, 1, nullptr);
    CaptureStdout();
    {
        SpiApi api;
        api.debug(true);
        const auto list = api.initUsbDevice();
        ASSERT_EQ(list.size(), 1u);
        // The send must succeed although its dump has no file to go to.
        EXPECT_TRUE(api.applyArg(list[0], SetCommandArg { 2, 0xAA, 0xAA }, SetVotegeArg { { 1 } }));
    }
    const std::string console = GetCapturedStdout();
    EXPECT_EQ(countOf(console, "turn on debug output"), 1u);
    EXPECT_EQ(countOf(console, "send message is :"), 1u);

    if (reader >= 0) {
        char buffer[64];
        // 0 is end of file: nothing is buffered and no writer is left. A writer still open would
        // give -1.
        EXPECT_EQ(::read(reader, buffer, sizeof buffer), 0) << "written into the pipe";
    }
    if (GetParam().thing == Thing::SymlinkToFile) {
        // Exact equality catches appending as well as truncation.
        EXPECT_EQ(readFile(dir / "target.txt"), "kept\n");
    }
    if (GetParam().thing == Thing::DanglingSymlink) {
        EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.txt"));
    }
}

const ThingCase kThings[] = {
    { "fifo", Thing::Fifo },
    { "fifo_with_reader", Thing::FifoWithReader },
    { "symlink_to_file", Thing::SymlinkToFile },
    { "dangling_symlink", Thing::DanglingSymlink },
    { "folder", Thing::Folder },
};

INSTANTIATE_TEST_SUITE_P(AtTheName, LogFileTest, ::testing::ValuesIn(kThings),
    [](const ::testing::TestParamInfo<ThingCase> &info) { return std::string(info.param.name); });

} // namespace
