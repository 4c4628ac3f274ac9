// Resident memory of the stand-in over a million transfers on each side of one bridge, written
// straight through the vendor calls and never dropped: what the stand-in keeps of them must stay
// within its ring of the newest bytes per side.
#include "bench_support.h"
#include "ch347sim.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr long kDefaultTransfers = 1000000;
constexpr std::int64_t kAllowedGrowth = std::int64_t(64) << 20;
constexpr uint32_t kSpiPacket = 339;
constexpr uint32_t kUartFrame = 340;

} // namespace

int main(int argc, char **argv)
{
    const long transfers = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kDefaultTransfers;
    if (transfers <= 0) {
        std::fprintf(stderr, "usage: bench_standin_memory [transfers]\n");
        return 1;
    }
    ch347sim_default();
    bench::restartStandinSpi();
    if (CH347Uart_Open(0) == CH347_INVALID_HANDLE) {
        std::fprintf(stderr, "cannot open the stand-in's UART\n");
        return 1;
    }

    // Neither buffer starts with the header, so the board only counts them.
    std::vector<uint8_t> packet(kSpiPacket, 0x11);
    std::vector<uint8_t> frame(kUartFrame, 0x22);
    const std::int64_t before = bench::residentBytes();
    for (long i = 0; i < transfers; ++i) {
        CH347SPI_WriteRead(0, 0x80, kSpiPacket, packet.data());
        uint32_t length = kUartFrame;
        CH347Uart_Write(0, frame.data(), &length);
    }
    const std::int64_t growth = bench::residentBytes() - before;

    const long spiTotal = ch347sim_spi_written(0, nullptr, 0);
    const long uartTotal = ch347sim_uart_written(0, nullptr, 0);
    std::printf("transfers per side               %ld\n", transfers);
    std::printf("bytes written (SPI, UART)        %ld, %ld\n", spiTotal, uartTotal);
    std::printf("resident memory growth           %lld bytes\n", static_cast<long long>(growth));
    const bool met = growth <= kAllowedGrowth && spiTotal == transfers * long(kSpiPacket)
        && uartTotal == transfers * long(kUartFrame);
    std::printf("target: growth <= 64 MiB, totals exact %s\n", met ? "met" : "MISSED");
    return met ? 0 : 2;
}
