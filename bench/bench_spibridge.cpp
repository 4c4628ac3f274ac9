// spibridge: applyArg with a table of 256 codes or one code, with the packet dump off and on,
// first on the stand-in and then with the stand-in's transfers returning at once
// (ch347sim_instant_transfers), which leaves the library's own work per packet: everything but
// the transfer itself.
#include "bench_summary.h"
#include "bench_support.h"
#include "ch347.h"
#include "ch347sim.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <spibridge/spiapi.h>
#include <vector>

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

    ch347sim_instant_transfers(!c.onStandin);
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
            ch347sim_default(); // instant transfers off
            api.initUsbDevice();
            truncateOutputFiles();
            ch347sim_instant_transfers(!c.onStandin);
            sinceCleanup = 0;
            state.ResumeTiming();
        }
    }
    ch347sim_instant_transfers(0);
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
