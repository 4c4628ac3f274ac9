// The stand-in board's SPI receiver on any sequence of transfers through CH347SPI_WriteRead: each
// transfer is one packet candidate; it must never crash and must count exactly the good packets.
//
// Input: for each transfer the fuzz data picks its length (often exactly 339) and whether it is
// repaired into a good packet; the rest of the data fills the transfers in order.
#include "ch347.h"
#include "ch347sim.h"
#include "oracle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, long expected, long actual)
{
    std::fprintf(stderr, "board SPI: %s: expected %ld, got %ld\n", what, expected, actual);
    std::abort();
}

void check(const char *what, long expected, long actual)
{
    if (expected != actual)
        fail(what, expected, actual);
}

struct Transfer
{
    std::size_t length;
    bool repair;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const unsigned count = in.ConsumeIntegralInRange<unsigned>(1, 8);
    std::vector<Transfer> transfers;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t shape = in.ConsumeIntegral<uint8_t>();
        Transfer t;
        t.length
            = (shape & 1u) ? oracle::kPacketSize : in.ConsumeIntegralInRange<std::size_t>(0, 700);
        t.repair = (shape & 2u) != 0;
        transfers.push_back(t);
    }
    const std::vector<uint8_t> payload = in.ConsumeRemainingBytes<uint8_t>();

    ch347sim_default();
    if (CH347OpenDevice(0) == CH347_INVALID_HANDLE)
        fail("open", 1, 0);
    spiCon config {};
    config.mode = 1;
    if (!CH347SPI_Init(0, &config))
        fail("SPI init", 1, 0);

    long good = 0;
    long bad = 0;
    bool haveLast = false;
    std::vector<uint8_t> last;
    oracle::Codes codes {};
    std::size_t taken = 0;
    long totalBytes = 0;
    for (const Transfer &t : transfers) {
        // Whatever the payload does not cover is zero, as a short buffer padded by the host.
        std::vector<uint8_t> buffer(t.length, 0);
        const std::size_t copy = std::min(t.length, payload.size() - taken);
        if (copy > 0)
            std::memcpy(buffer.data(), payload.data() + taken, copy);
        taken += copy;
        if (t.repair && t.length == oracle::kPacketSize)
            oracle::repairPacket(buffer.data());

        const std::vector<uint8_t> sent = buffer;
        if (!CH347SPI_WriteRead(
                0, 0x80, uint32_t(buffer.size()), buffer.empty() ? nullptr : buffer.data()))
            fail("write-read result", 1, 0);
        totalBytes += long(sent.size());
        for (uint8_t b : buffer)
            check("byte clocked back", 0, b);

        if (oracle::packetIsGood(sent.data(), sent.size())) {
            ++good;
            haveLast = true;
            last = sent;
            const unsigned length = sent[16] | (unsigned(sent[17]) << 8);
            if (length == 0x0140 && (sent[2] == 2 || sent[2] == 3))
                codes = oracle::unpack(&sent[18]);
        } else {
            ++bad;
        }
    }

    check("good packets", good, ch347sim_packets(0, 1));
    check("bad packets", bad, ch347sim_packets(0, 0));
    check("bytes recorded", totalBytes, ch347sim_spi_written(0, nullptr, 0));
    unsigned char kept[oracle::kPacketSize];
    check("has a last packet", haveLast, ch347sim_last_packet(0, kept));
    if (haveLast)
        check("last packet", 0, std::memcmp(kept, last.data(), oracle::kPacketSize));
    for (int channel = 1; channel <= 256; ++channel)
        check("output code", codes[std::size_t(channel - 1)], ch347sim_code(0, channel));

    CH347CloseDevice(0);
    return 0;
}
