// Writes a few starting inputs for the board fuzzers: streams of whole frames, frames with
// leading noise, a frame cut across writes and a broken frame hiding a good one.
//   make_seeds <uart corpus dir> <spi corpus dir>
#include "oracle.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frame(uint8_t type, uint8_t p0, uint8_t p1, uint8_t counter, uint8_t fill)
{
    Bytes f(oracle::kFrameSize, fill);
    f[0] = oracle::kHeader0;
    f[1] = oracle::kHeader1;
    f[2] = type;
    for (int i = 3; i < 14; ++i)
        f[std::size_t(i)] = 0;
    f[3] = p0;
    f[4] = p1;
    f[14] = counter;
    f[16] = (type == 2 || type == 3) ? uint8_t(type - 1) : 0;
    oracle::repairFrame(f.data());
    return f;
}

void append(Bytes &to, const Bytes &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The fuzzer reads its choices from the end of the input: the repair mask (4 bytes), the number
// of cuts (1 byte), then each piece size (2 bytes, high byte last).
Bytes uartInput(const Bytes &stream, const std::vector<unsigned> &pieces, uint32_t mask)
{
    Bytes in = stream;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        in.push_back(uint8_t(*it & 0xFF));
        in.push_back(uint8_t(*it >> 8));
    }
    in.push_back(uint8_t(pieces.size()));
    for (int shift = 0; shift < 32; shift += 8)
        in.push_back(uint8_t(mask >> shift));
    return in;
}

bool write(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <uart corpus dir> <spi corpus dir>\n", argv[0]);
        return 2;
    }
    const std::string uart = argv[1];
    const std::string spi = argv[2];
    bool ok = true;

    Bytes two = frame(2, 0xAA, 0xAA, 1, 0x5A);
    append(two, frame(5, 3, 0, 2, 0x00));
    ok &= write(uart + "/seed-two-frames", uartInput(two, {}, 0));

    Bytes noisy = { 0x00, 0x9F, 0x9F, 0xE4, 0x01 };
    append(noisy, frame(4, 0x83, 0x00, 7, 0x11));
    noisy.push_back(0x9F);
    ok &= write(uart + "/seed-noise-around", uartInput(noisy, { 3, 170 }, 0));

    // A frame whose last byte is lost, followed at once by a good one: the good one is found
    // inside the broken one's 340 bytes.
    Bytes broken = frame(3, 3, 20, 9, 0xC3);
    broken.pop_back();
    append(broken, frame(1, 1, 2, 10, 0x00));
    ok &= write(uart + "/seed-broken-then-good", uartInput(broken, { 339, 1 }, 0));

    Bytes repairable(700, 0x00);
    repairable[0] = oracle::kHeader0;
    repairable[1] = oracle::kHeader1;
    repairable[2] = 2;
    repairable[200] = oracle::kHeader0;
    repairable[201] = oracle::kHeader1;
    ok &= write(uart + "/seed-repaired-overlap", uartInput(repairable, { 100 }, 0xFFFFFFFFu));

    // SPI: the fuzzer reads the transfer count (1 byte from the end), then one shape byte per
    // transfer (bit 0: 339 bytes long, bit 1: repaired); the payload fills the transfers.
    Bytes packets;
    Bytes table(oracle::kPacketSize, 0x00);
    table[2] = 2;
    table[3] = 0xAA;
    table[4] = 0xAA;
    table[16] = 0x40;
    table[17] = 0x01;
    for (std::size_t i = 18; i < 338; ++i)
        table[i] = uint8_t(i * 7);
    append(packets, table);
    Bytes single(oracle::kPacketSize, 0x00);
    single[2] = 3;
    single[16] = 1;
    single[18] = 0xFF;
    single[19] = 0x03;
    append(packets, single);
    packets.push_back(3); // second transfer: 339, repaired
    packets.push_back(3); // first transfer: 339, repaired
    packets.push_back(1); // two transfers
    ok &= write(spi + "/seed-table-then-single", packets);

    if (!ok)
        std::fprintf(stderr, "could not write the seeds\n");
    return ok ? 0 : 1;
}
