// The readback pane's strip chart on the offscreen platform: 100,000 samples a curve added
// and the chart replotted, and the steady state of a long run (one sample more a curve, one
// replot, with 100,000 points a curve kept), both against one display frame (16 ms).
#include "bench_summary.h"
#include "stripchart.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

using namespace bench;

constexpr int kPoints = 100000;
constexpr int kCurves = 4; // ADC_OUT and D_FB of two DACs
constexpr qint64 kEveryMs = 20;

const qint64 kStartMs = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch();

double value(int curve, int i)
{
    return 512 + 400 * std::sin(i * 0.001 + curve) + (i * 7919 % 13);
}

struct Chart
{
    Chart()
    {
        chart.resize(1200, 500);
        chart.show();
        QApplication::processEvents();
        for (int c = 0; c < kCurves; ++c)
            chart.addCurve(QStringLiteral("curve %1").arg(c), Qt::blue);
        // Every point on screen: the worst case for the reduction.
        chart.setSpan(kPoints * kEveryMs / 1000.0);
    }
    void fill(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            const qint64 ms = kStartMs + i * kEveryMs;
            for (int c = 0; c < kCurves; ++c)
                chart.append(c, ms, value(c, i));
        }
    }
    kr508::StripChart chart { nullptr, std::size_t(kPoints) };
};

void BM_AddAndReplot(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto c = std::make_unique<Chart>();
        state.ResumeTiming();
        c->fill(0, kPoints);
        benchmark::DoNotOptimize(c->chart.refresh());
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["points_per_curve"] = kPoints;
}
BENCHMARK(BM_AddAndReplot)
    ->Name(names::kChartAddReplot)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Replot(benchmark::State &state)
{
    Chart c;
    c.fill(0, kPoints);
    c.chart.refresh();
    int next = kPoints;
    int drawn = 0;
    for (auto _ : state) {
        c.fill(next, next + 1);
        ++next;
        drawn = c.chart.refresh();
    }
    state.counters["points_drawn"] = drawn;
}
BENCHMARK(BM_Replot)->Name(names::kChartReplot)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
