// What reached the stand-in, for every suite: the bytes the host wrote to a bridge and the
// ordered log of vendor calls. Plain C++ on the control calls, so GoogleTest, QtTest, the
// benchmarks and the Windows check share it; standin_qt.h gives the same as Qt types.
#ifndef TESTS_SUPPORT_STANDIN_H
#define TESTS_SUPPORT_STANDIN_H

#include <algorithm>
#include <ch347sim.h>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

using Bytes = std::vector<std::uint8_t>;

enum class Side { Uart, Spi };

// Every byte the host wrote to that side of the bridge since the last reset.
inline Bytes written(Side side, int index = 0)
{
    const auto copy = side == Side::Uart ? ch347sim_uart_written : ch347sim_spi_written;
    // Each side keeps only the newest 16 MiB of what it was written.
    constexpr long kKept = 16L << 20;
    Bytes bytes(static_cast<std::size_t>(std::min(copy(index, nullptr, 0), kKept)));
    copy(index, bytes.data(), static_cast<long>(bytes.size()));
    return bytes;
}

struct Call
{
    std::string name;
    std::uint32_t index;
    bool operator==(const Call &o) const { return name == o.name && index == o.index; }
};

// The vendor calls since the last reset, oldest first.
inline std::vector<Call> callLog()
{
    std::string text(static_cast<std::size_t>(ch347sim_call_log(nullptr, 0)) + 1, '\0');
    ch347sim_call_log(&text[0], static_cast<long>(text.size()));
    std::vector<Call> calls;
    std::istringstream in(text);
    Call call;
    while (in >> call.name >> call.index)
        calls.push_back(call);
    return calls;
}

// The indexes that call was made for, in order, from entry `from` of the log on (a size of
// callLog() taken earlier).
inline std::vector<std::uint32_t> indexesOf(const char *name, std::size_t from = 0)
{
    const std::vector<Call> calls = callLog();
    std::vector<std::uint32_t> indexes;
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].name == name)
            indexes.push_back(calls[i].index);
    }
    return indexes;
}

} // namespace standin

#endif
