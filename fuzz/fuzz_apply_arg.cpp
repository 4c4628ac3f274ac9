// SpiApi::applyArg on any command, selectors, code vector and bridge index, on the stand-in: a
// call with 1 or 256 codes to the open bridge sends exactly one good packet carrying what was
// asked; any other count sends nothing and makes no device call; a failed vendor call is
// reported as false and delivers no packet.
#include "ch347sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <spibridge/spiapi.h>
#include <vector>

namespace {

// Aborting makes the fuzzer treat a broken rule as a crash and keep the input that caused it.
[[noreturn]] void fail(const char *what, long expected, long actual)
{
    std::fprintf(stderr, "applyArg: %s: expected %ld, got %ld\n", what, expected, actual);
    std::abort();
}

void check(const char *what, long expected, long actual)
{
    if (expected != actual)
        fail(what, expected, actual);
}

// Adds the good and the bad packets, so a malformed packet also shows up where none may arrive.
long packets()
{
    return ch347sim_packets(0, 1) + ch347sim_packets(0, 0);
}

// The ten-bit code at position k of a table packed most significant bit first.
unsigned packedCode(const unsigned char *table, std::size_t k)
{
    // For k = 1 the loop takes bits 10 to 19: the low six bits of table[1], then the top four bits
    // of table[2].
    unsigned code = 0;
    for (std::size_t bit = k * 10; bit < k * 10 + 10; ++bit)
        code = (code << 1) | ((table[bit / 8] >> (7 - bit % 8)) & 1u);
    return code;
}

void checkPacket(const SetCommandArg &command, const std::vector<uint16_t> &codes, long counter)
{
    unsigned char p[339];
    if (!ch347sim_last_packet(0, p))
        fail("a good packet kept", 1, 0);
    // Only the low byte of the command is sent, so the test for 3 below uses the cut value:
    // command 0x103 counts as 3, and its group byte must then be 3 whatever group was asked for.
    const uint8_t cmd = uint8_t(command.command & 0xFF);
    check("command byte", cmd, p[2]);
    check("group selector", cmd == 3 ? 3 : (command.group & 0xFF), p[3]);
    check("subgroup selector", command.subGroup & 0xFF, p[4]);
    for (int i = 5; i < 14; ++i)
        check("unused parameter byte", 0, p[i]);
    check("counter", counter % 256, p[14]);
    // The length is low byte first. A table of 256 codes at ten bits takes 320 bytes, which
    // arrives as 0x40, 0x01.
    const long length = p[16] | (long(p[17]) << 8);
    if (codes.size() == 1) {
        check("length", 1, length);
        // A single code travels as all 16 bits, while a table keeps the low ten: 1025 arrives as
        // 1025 here but as 1 in a table.
        check("single code", codes[0], p[18] | (long(p[19]) << 8));
    } else {
        check("length", 320, length);
        for (std::size_t k = 0; k < 256; ++k)
            check("table code", codes[k] & 0x3FF, long(packedCode(p + 18, k)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    ch347sim_default();
    SpiApi api;
    std::vector<DevSimple> devices = api.initUsbDevice();
    check("bridges found", 1, long(devices.size()));
    check("bridge index", 0, devices[0].index);

    // Expected number of the next packet, starting at 0 for each new SpiApi. A failed transfer
    // still uses up a number, so the packet after it carries the next one; a refused count or a
    // failed chip select uses none.
    long passedChipSelect = 0; // the packet counter
    const unsigned calls = in.ConsumeIntegralInRange<unsigned>(1, 6);
    for (unsigned c = 0; c < calls && in.remaining_bytes() > 0; ++c) {
        DevSimple device = devices[0];
        // Bits 0-1 choose the number of codes, bits 2-3 the fault, and bit 7 a bridge index from
        // the data. 0x85 means 256 codes, a failing chip select and a drawn index.
        const uint8_t shape = in.ConsumeIntegral<uint8_t>();
        if (shape & 0x80u)
            device.index = in.ConsumeIntegral<uint8_t>();
        SetCommandArg command;
        command.command = in.ConsumeIntegral<int32_t>();
        command.group = in.ConsumeIntegral<int32_t>();
        command.subGroup = in.ConsumeIntegral<int32_t>();
        std::size_t n = 0;
        switch (shape & 3u) {
        case 0:
            n = 1;
            break;
        case 1:
            n = 256;
            break;
        default:
            // The draw can also give 1 or 256, so the checks below go by n and not by shape.
            n = in.ConsumeIntegralInRange<std::size_t>(0, 600);
            break;
        }
        SetVotegeArg values;
        // Once the input runs out, the remaining codes are 0, so a short input can still make a
        // full table.
        for (std::size_t k = 0; k < n; ++k)
            values.values.push_back(in.ConsumeIntegral<uint16_t>());
        int fault = (shape >> 2) & 3; // 1: chip select fails, 2: transfer fails, else none
        if (fault == 3)
            fault = 0;
        if (fault == 1)
            ch347sim_fail("CH347SPI_SetChipSelect", 1);
        else if (fault == 2)
            ch347sim_fail("CH347SPI_WriteRead", 1);

        const long before = packets();
        const long goodBefore = ch347sim_packets(0, 1);
        const long selectsBefore = ch347sim_calls("CH347SPI_SetChipSelect", -1);
        // Copied before the call, so the comparison doesn't depend on what the call does with its
        // argument.
        const std::vector<uint16_t> codes = values.values;
        const bool sent = api.applyArg(device, command, values);
        // A refused count never reaches the device and leaves its fault armed; without this reset
        // the fault would hit a later call.
        ch347sim_fail("CH347SPI_SetChipSelect", 0);
        ch347sim_fail("CH347SPI_WriteRead", 0);

        if (n != 1 && n != 256) {
            check("refused count result", 0, sent);
            check("refused count packets", before, packets());
            check("refused count device calls", selectsBefore,
                ch347sim_calls("CH347SPI_SetChipSelect", -1));
            if (api.getLastError() != "param is unavailable")
                fail("refusal text", 0, 1);
            continue;
        }
        // Tests the index itself, because a drawn index may be 0 again.
        const bool reachesBoard = device.index == 0;
        if (reachesBoard && fault == 0) {
            check("result", 1, sent);
            check("good packets", goodBefore + 1, ch347sim_packets(0, 1));
            check("packets", before + 1, packets());
            checkPacket(command, codes, passedChipSelect);
        } else {
            check("result of a failed send", 0, sent);
            check("packets of a failed send", before, packets());
        }
        // The counter advances whenever the chip select went through.
        if (reachesBoard && fault != 1)
            ++passedChipSelect;
    }
    return 0;
}
