// The stand-in board's UART receiver on any byte stream, delivered in pieces through
// CH347Uart_Write: it must never crash, and must find exactly the frames the oracle finds,
// however the stream is cut.
//
// Input: the fuzz data picks which header candidates are repaired into good frames (random
// bytes almost never carry a right CRC) and where the stream is cut; the rest is the stream.
#include "ch347.h"
#include "ch347sim.h"
#include "oracle.h"

#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, long expected, long actual)
{
    std::fprintf(stderr, "board UART: %s: expected %ld, got %ld\n", what, expected, actual);
    std::abort();
}

void check(const char *what, long expected, long actual)
{
    if (expected != actual)
        fail(what, expected, actual);
}

// Repairs the header candidates whose bit is set in mask (candidate k uses bit k % 32), front to
// back, so a later repair may break an earlier frame it overlaps: that is wanted.
void repairCandidates(std::vector<uint8_t> &s, uint32_t mask)
{
    unsigned k = 0;
    for (std::size_t pos = 0; pos + oracle::kFrameSize <= s.size(); ++pos) {
        if (s[pos] != oracle::kHeader0 || s[pos + 1] != oracle::kHeader1)
            continue;
        if (mask & (1u << (k++ % 32)))
            oracle::repairFrame(&s[pos]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint32_t repairMask = in.ConsumeIntegral<uint32_t>();
    const unsigned cuts = in.ConsumeIntegralInRange<unsigned>(0, 8);
    std::vector<std::size_t> pieceSizes;
    for (unsigned i = 0; i < cuts; ++i)
        pieceSizes.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 1400));
    std::vector<uint8_t> stream = in.ConsumeRemainingBytes<uint8_t>();
    repairCandidates(stream, repairMask);

    ch347sim_default();
    if (CH347Uart_Open(0) == CH347_INVALID_HANDLE)
        fail("open", 1, 0);

    std::size_t sent = 0;
    auto write = [&](std::size_t n) {
        uint32_t length = static_cast<uint32_t>(n);
        // The call may write to the buffer it is given; hand it a copy of the piece.
        std::vector<uint8_t> piece(stream.begin() + long(sent), stream.begin() + long(sent + n));
        if (CH347Uart_Write(0, piece.empty() ? nullptr : piece.data(), &length) != 1)
            fail("write result", 1, 0);
        check("bytes taken", long(n), long(length));
        sent += n;
    };
    for (std::size_t n : pieceSizes)
        write(std::min(n, stream.size() - sent));
    write(stream.size() - sent);

    const oracle::UartResult expected = oracle::hunt(stream);
    check("good frames", expected.good, ch347sim_frames(0, 1));
    check("bad frames", expected.bad, ch347sim_frames(0, 0));
    check("bytes recorded", long(stream.size()), ch347sim_uart_written(0, nullptr, 0));

    int64_t waiting = -1;
    CH347Uart_QueryBufUpload(0, &waiting);
    check("reply bytes", expected.replyBytes, long(waiting));

    int last[4] = {};
    check("has a last frame", expected.haveLast,
        ch347sim_last_frame(0, &last[0], &last[1], &last[2], &last[3]));
    if (expected.haveLast) {
        for (int i = 0; i < 4; ++i)
            check("last frame field", expected.last[i], last[i]);
    }
    for (int channel = 1; channel <= 256; ++channel)
        check("output code", expected.codes[std::size_t(channel - 1)], ch347sim_code(0, channel));

    CH347Uart_Close(0);
    return 0;
}
