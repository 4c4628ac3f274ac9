/*
 * Collects the time per iteration of each finished benchmark while the console report is printed
 * as usual, then turns those times into a table of targets. Times are stored in seconds under the
 * benchmark's name, and the table looks them up by the shared name constants, so the benchmarks
 * have to run before the table is printed. A negative number stands for a missing measurement all
 * the way from lookup through arithmetic to output, which lets a run of only some benchmarks still
 * produce a table.
 */
#include "bench_summary.h"

#include <cstdio>

namespace bench {

namespace {

// One 339-byte SPI packet on the wire.
constexpr double kSpiPacketSeconds = 45e-6;

// One printed line of the table; value and limit are both in the row's unit, so they compare
// directly.
struct Row
{
    const char *what;
    double value; // negative: not measured in this run
    const char *unit;
    double limit; // negative: no target, shown for scale
};

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // A failed run has no usable time, and zero iterations would divide by zero below.
        if (run.error_occurred || run.iterations == 0)
            continue;
        // Cases run several times report their median; their single runs are not kept.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Other aggregates, such as the mean or standard deviation, would otherwise overwrite the
        // median under the same key.
        if (run.run_type == Run::RT_Aggregate && !median)
            continue;
        if (run.run_type == Run::RT_Iteration && run.repetitions > 1)
            continue;
        // The key is the bare function name, without suffixes such as "/real_time", so it matches
        // the name constants. The accumulated time is in seconds whatever display unit the
        // benchmark chose. A later run with the same name replaces the earlier one.
        perIteration_[run.run_name.function_name]
            = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
}

// Gives -1 for a benchmark that was filtered out, failed or has not run.
double SummaryReporter::seconds(const std::string &name) const
{
    const auto it = perIteration_.find(name);
    return it == perIteration_.end() ? -1.0 : it->second;
}

// Returns false only if a measured row exceeds its limit; rows that were not run or have no limit
// cannot fail it.
bool SummaryReporter::printTargets() const
{
    // A missing operand must not yield a plausible number: two markers divided would give 1. The
    // zero check also prevents a division by zero.
    const auto ratio = [](double a, double b) { return (a < 0 || b <= 0) ? -1.0 : a / b; };
    const auto minus = [](double a, double b) { return (a < 0 || b < 0) ? -1.0 : a - b; };
    // For example, 0.45 us of work against a 45 us packet gives 100 * 0.45 / 45 = 1 %.
    const auto percentOf
        = [&](double a, double whole) { return a < 0 ? -1.0 : 100.0 * ratio(a, whole); };
    const auto ms = [](double s) { return s < 0 ? -1.0 : s * 1e3; };
    const auto us = [](double s) { return s < 0 ? -1.0 : s * 1e6; };

    const double crc = seconds(names::kCrcTable);
    const double assembly = seconds(names::kAssembly);
    const double send = seconds(names::kSendPath);
    const double uartWrite = seconds(names::kUartWrite);
    const double fill = seconds(names::kFill);
    const double plain = seconds(names::kPlainEdit);

    // Rows print in this order, and an indented label refers to the row above it. The ramp
    // benchmark's time is divided by kGateRampFrames to get a cost per frame.
    const Row rows[] = {
        // Assembly keeps its cost per frame, whatever the CRC costs beside it.
        { "frame assembly per frame", us(assembly), "us", 2.0 },
        { "  the same / 29.5 ms wire time", percentOf(assembly, kFrameWireSeconds), "%", 0.01 },
        { "CRC bit by bit / table CRC (scale)", ratio(seconds(names::kCrcBitwise), crc), "x", -1 },
        { "CRC sixteen tables / table CRC (scale)", ratio(seconds(names::kCrcSliced), crc), "x",
            -1 },
        { "full send path per frame / 29.5 ms wire time", percentOf(send, kFrameWireSeconds), "%",
            0.1 },
        { "  the same in microseconds", send < 0 ? -1.0 : send * 1e6, "us", 30.0 },
        { "  the same without the stand-in's own write call",
            percentOf(minus(send, uartWrite), kFrameWireSeconds), "%", 0.1 },
        { "spibridge 256 codes, work besides the transfer / 45 us",
            percentOf(seconds(names::kHostWork256), kSpiPacketSeconds), "%", 2.0 },
        { "spibridge 1 code, work besides the transfer / 45 us",
            percentOf(seconds(names::kHostWork1), kSpiPacketSeconds), "%", 2.0 },
        { "spibridge 256 codes, dump on, besides the transfer / 45 us",
            percentOf(seconds(names::kHostWork256Dump), kSpiPacketSeconds), "%", -1 },
        { "spibridge 1 code, dump on, besides the transfer / 45 us",
            percentOf(seconds(names::kHostWork1Dump), kSpiPacketSeconds), "%", -1 },
        { "same-value edit filling 256 cells", ms(fill), "ms", 8.0 },
        // Both repaint and log 256 cells.
        { "same-value fill / 256-cell paste (bulk change)", ratio(fill, seconds(names::kBulk)), "x",
            1.5 },
        { "  same-value fill / plain single-cell edit (scale)", ratio(fill, plain), "x", -1 },
        { "window send button per frame / 29.5 ms wire time",
            percentOf(seconds(names::kWindowSend), kFrameWireSeconds), "%", 0.3 },
        { "  the same in microseconds", us(seconds(names::kWindowSend)), "us", 90.0 },
        // Caches are cold again after each 29.5 ms on a shared machine: for scale.
        { "  at the wire's rate, processor time per frame less idle (scale)",
            us(minus(seconds(names::kWindowSendPaced), seconds(names::kWindowIdlePaced))), "us",
            -1 },
        { "  the window idle, processor time per 29.5 ms (scale)",
            us(seconds(names::kWindowIdlePaced)), "us", -1 },
        { "  the fill's cell handlers alone", ms(seconds(names::kFillHandlers)), "ms", -1 },
        { "bulk change of all 256 cells (import, paste)", ms(seconds(names::kBulk)), "ms", -1 },
        { "safe-output gate, one frame of 256 channels", us(seconds(names::kGateOneFrame)), "us",
            2.0 },
        { "safe-output gate, a ramp's plan per frame",
            us(ratio(seconds(names::kGateRamp), kGateRampFrames)), "us", 2.0 },
        { "start-up, constructing the window until shown", ms(seconds(names::kStartup)), "ms", -1 },
        { "strip chart, one replot with 100,000 points a curve (4 curves)",
            ms(seconds(names::kChartReplot)), "ms", 16.0 },
        { "strip chart, adding 100,000 samples a curve and replotting",
            ms(seconds(names::kChartAddReplot)), "ms", -1 },
    };

    bool allMet = true;
    std::printf("\nTargets, from this run:\n");
    for (const Row &row : rows) {
        // Skipped before the limit is compared, since a negative value would pass any limit.
        if (row.value < 0) {
            std::printf("  %-60s %12s\n", row.what, "not run");
            continue;
        }
        const bool hasLimit = row.limit >= 0;
        // A value equal to its limit still meets it.
        const bool met = !hasLimit || row.value <= row.limit;
        // Accumulated rather than returned at once, so the rows after a miss are still printed.
        allMet = allMet && met;
        // Stays empty for a row without a target, leaving its column blank.
        char limit[32] = "";
        if (hasLimit)
            std::snprintf(limit, sizeof limit, "<= %g %s", row.limit, row.unit);
        std::printf("  %-60s %10.3f %-2s  %-12s %s\n", row.what, row.value, row.unit, limit,
            hasLimit ? (met ? "met" : "MISSED") : "");
    }
    std::fflush(stdout);
    return allMet;
}

} // namespace bench
