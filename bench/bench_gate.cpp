// The safe-output gate beside the send path: the check of one frame against a channel map, and a
// ramp's plan, per frame it holds.
#include "bench_summary.h"
#include "gate.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

kr508::ChannelMap benchMap()
{
    // Every channel limited and stepped, and a few with names and volts of their own, so no
    // check is skipped for a channel left at the defaults.
    QByteArray json = R"({"defaults": {"min": 5, "max": 1020, "max_step": 10, "step_ms": 0},
        "channels": {)";
    for (int ch = 1; ch <= 256; ch += 17) {
        json += '"' + QByteArray::number(ch) + R"(": {"name": "gate", "max_step": 10,
            "volts_per_code": 0.00244, "volts_at_zero": -1.25},)";
    }
    json.chop(1);
    json += "}}";
    const kr508::ChannelMap::Result r = kr508::ChannelMap::parse(json, "bench.json");
    if (!r.ok)
        qFatal("%s", qPrintable(r.error));
    return r.map;
}

// A send within every channel's step: the common case, one frame checked and planned.
void BM_GateOneFrame(benchmark::State &state)
{
    const kr508::ChannelMap map = benchMap();
    kr508::Codes held;
    kr508::Codes target;
    for (int i = 0; i < 256; ++i) {
        held[i] = 100 + (i * 37) % 800;
        target[i] = held[i] + (i % 21) - 10;
    }
    for (auto _ : state) {
        kr508::GatePlan plan = kr508::planVoltage(held, target, kr508::kCommandDifferent, map);
        benchmark::DoNotOptimize(plan.frames.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GateOneFrame)->Name(names::kGateOneFrame);

// A ramp of kGateRampFrames frames planned at once; the summary divides by its frames.
void BM_GateRamp(benchmark::State &state)
{
    const kr508::ChannelMap map = benchMap();
    kr508::Codes held;
    kr508::Codes target;
    held.fill(10);
    target.fill(10 + 10 * kGateRampFrames);
    for (auto _ : state) {
        kr508::GatePlan plan = kr508::planVoltage(held, target, kr508::kCommandSame, map);
        if (int(plan.frames.size()) != kGateRampFrames)
            state.SkipWithError("the ramp has another number of frames");
        benchmark::DoNotOptimize(plan.frames.data());
    }
    state.SetItemsProcessed(state.iterations() * kGateRampFrames);
}
BENCHMARK(BM_GateRamp)->Name(names::kGateRamp);

} // namespace
