// spibridge: applyArg with a table of 256 codes or one code, with the packet dump off and on,
// first on the stand-in and then with a transfer that does nothing, which leaves the library's
// own work per packet: everything but the transfer itself.
#include "bench_summary.h"
#include "bench_support.h"
#include "ch347.h"
#include "ch347sim.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <dlfcn.h>
#include <memory>
#include <spibridge/spiapi.h>
#include <vector>

namespace {

// While set, the two vendor calls of a send return success at once.
bool nullTransfer = false;

template <typename Fn> Fn standin(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The program exports these (ENABLE_EXPORTS), so the library's calls resolve here before the
// stand-in; outside the null-transfer cases they go straight on to it.
extern "C" int CH347SPI_SetChipSelect(uint32_t index, uint16_t enableSelect, uint16_t chipSelect,
    uint32_t autoDeselect, uint32_t selectDelay, uint32_t deselectDelay)
{
    if (nullTransfer)
        return 1;
    static const auto next = standin<decltype(&CH347SPI_SetChipSelect)>("CH347SPI_SetChipSelect");
    return next(index, enableSelect, chipSelect, autoDeselect, selectDelay, deselectDelay);
}

extern "C" int CH347SPI_WriteRead(
    uint32_t index, uint32_t chipSelect, uint32_t length, void *buffer)
{
    if (nullTransfer)
        return 1;
    static const auto next = standin<decltype(&CH347SPI_WriteRead)>("CH347SPI_WriteRead");
    return next(index, chipSelect, length, buffer);
}

namespace {

using namespace bench;

// Keeps the stand-in's byte log and debug.log small during long runs.
constexpr int64_t kPacketsBetweenCleanups = 4096;

SetVotegeArg codes(int count)
{
    SetVotegeArg arg;
    for (int i = 0; i < count; ++i)
        arg.values.push_back(static_cast<uint16_t>(i * 37 % 1024));
    return arg;
}

struct Case
{
    int count;
    bool dump;
    bool onStandin;
};

void applyArgCase(benchmark::State &state, Case c)
{
    // The dump also goes to the console, where it would drown the report.
    std::unique_ptr<StdoutSilenced> silenced;
    if (c.dump)
        silenced = std::make_unique<StdoutSilenced>();

    ch347sim_default();
    SpiApi api;
    if (c.dump)
        api.debug(true);
    const std::vector<DevSimple> devices = api.initUsbDevice();
    if (devices.empty()) {
        state.SkipWithError("the stand-in lists no bridge");
        return;
    }
    const DevSimple device = devices.front();
    const SetCommandArg command { 2, 0xAA, 0xAA };
    const SetVotegeArg values = codes(c.count);

    nullTransfer = !c.onStandin;
    int64_t sinceCleanup = 0;
    for (auto _ : state) {
        bool ok = api.applyArg(device, command, values);
        benchmark::DoNotOptimize(ok);
        if (++sinceCleanup == kPacketsBetweenCleanups) {
            state.PauseTiming();
            const int expected = c.onStandin ? int(sinceCleanup) : 0;
            if (!ok || ch347sim_packets(0, 1) != expected || ch347sim_packets(0, 0) != 0)
                state.SkipWithError(c.onStandin ? "packets did not reach the board intact"
                                                : "the transfer was not replaced");
            nullTransfer = false;
            ch347sim_default();
            api.initUsbDevice();
            truncateOutputFiles();
            nullTransfer = !c.onStandin;
            sinceCleanup = 0;
            state.ResumeTiming();
        }
    }
    nullTransfer = false;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 339);
    ch347sim_default();
    truncateOutputFiles();
}

void BM_ApplyArg256(benchmark::State &state)
{
    applyArgCase(state, { 256, false, true });
}
BENCHMARK(BM_ApplyArg256)->Name(names::kApply256);

void BM_ApplyArg1(benchmark::State &state)
{
    applyArgCase(state, { 1, false, true });
}
BENCHMARK(BM_ApplyArg1)->Name(names::kApply1);

void BM_ApplyArg256Dump(benchmark::State &state)
{
    applyArgCase(state, { 256, true, true });
}
BENCHMARK(BM_ApplyArg256Dump)->Name(names::kApply256Dump)->UseRealTime();

void BM_ApplyArg1Dump(benchmark::State &state)
{
    applyArgCase(state, { 1, true, true });
}
BENCHMARK(BM_ApplyArg1Dump)->Name(names::kApply1Dump)->UseRealTime();

void BM_HostWork256(benchmark::State &state)
{
    applyArgCase(state, { 256, false, false });
}
BENCHMARK(BM_HostWork256)->Name(names::kHostWork256);

void BM_HostWork1(benchmark::State &state)
{
    applyArgCase(state, { 1, false, false });
}
BENCHMARK(BM_HostWork1)->Name(names::kHostWork1);

void BM_HostWork256Dump(benchmark::State &state)
{
    applyArgCase(state, { 256, true, false });
}
BENCHMARK(BM_HostWork256Dump)->Name(names::kHostWork256Dump)->UseRealTime();

void BM_HostWork1Dump(benchmark::State &state)
{
    applyArgCase(state, { 1, true, false });
}
BENCHMARK(BM_HostWork1Dump)->Name(names::kHostWork1Dump)->UseRealTime();

} // namespace
