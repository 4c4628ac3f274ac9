// Shared by the spibridge tests: a private current directory (the library's log lands in the
// current directory) and a look at what reached the stand-in.
#ifndef SPIBRIDGE_TEST_SUPPORT_H
#define SPIBRIDGE_TEST_SUPPORT_H

#include "standin.h"

#include <ch347sim.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace spibridge_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPacket = 339;

inline int totalVendorCalls()
{
    return ch347sim_calls(nullptr, -1);
}

// Everything the host wrote to the SPI side of a bridge since the last reset.
inline Bytes spiWritten(int index)
{
    return standin::written(standin::Side::Spi, index);
}

// The n-th 339-byte packet written to a bridge (0 first; -1 the latest).
inline Bytes spiPacket(int index, long n = -1)
{
    const Bytes all = spiWritten(index);
    const long count = static_cast<long>(all.size() / kPacket);
    if (n < 0)
        n = count + n;
    if (n < 0 || n >= count)
        return Bytes();
    return Bytes(all.begin() + n * kPacket, all.begin() + (n + 1) * kPacket);
}

inline std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::size_t countOf(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The text with every local time "YYYY-MM-DD HH:MM:SS" replaced by "<time>".
inline std::string maskTimes(const std::string &text)
{
    static const char shape[] = "dddd-dd-dd dd:dd:dd";
    constexpr std::size_t n = sizeof shape - 1;
    const auto isTime = [&](std::size_t at) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text[at + i];
            if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i])
                return false;
        }
        return true;
    };
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (at + n <= text.size() && isTime(at)) {
            out += "<time>";
            at += n;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// Runs every test in a fresh, empty current directory and an empty simulated world.
class SpiBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        std::string pattern
            = (std::filesystem::temp_directory_path() / "spibridge-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::filesystem::current_path(dir);
        ch347sim_reset();
    }
    void TearDown() override
    {
        ch347sim_default();
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string logText() const { return readFile(dir / "debug.log"); }
    bool logExists() const { return std::filesystem::exists(dir / "debug.log"); }

    std::filesystem::path previous;
    std::filesystem::path dir;
};

} // namespace spibridge_test

#endif // SPIBRIDGE_TEST_SUPPORT_H
