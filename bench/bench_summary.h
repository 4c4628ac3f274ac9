// The console report of Google Benchmark plus, at the end, the ratios the performance targets
// are stated in, all taken from the same run.
#ifndef BENCH_SUMMARY_H
#define BENCH_SUMMARY_H

#include <benchmark/benchmark.h>
#include <map>
#include <string>

namespace bench {

// Case names, shared by the cases and the summary.
namespace names {
constexpr const char *kCrcTable = "icd/crc16_table_320B";
constexpr const char *kCrcBitwise = "icd/crc16_bitwise_320B";
constexpr const char *kCrcSliced = "icd/crc16_sliced_320B";
constexpr const char *kPack = "icd/packDacData_256codes";
constexpr const char *kAssembly = "icd/sendFrame_uartClosed";
constexpr const char *kSendPath = "icd/sendVolCmd_fullPath";
constexpr const char *kUartWrite = "standin/CH347Uart_Write_340B";
constexpr const char *kRecord = "icd/recordData_340B";
constexpr const char *kParse = "icd/parseRegisterData";
constexpr const char *kApply256 = "spibridge/applyArg_256codes";
constexpr const char *kApply1 = "spibridge/applyArg_1code";
constexpr const char *kApply256Dump = "spibridge/applyArg_256codes_dumpOn";
constexpr const char *kApply1Dump = "spibridge/applyArg_1code_dumpOn";
// The same with a transfer that does nothing: the library's own work per packet.
constexpr const char *kHostWork256 = "spibridge/hostWork_256codes";
constexpr const char *kHostWork1 = "spibridge/hostWork_1code";
constexpr const char *kHostWork256Dump = "spibridge/hostWork_256codes_dumpOn";
constexpr const char *kHostWork1Dump = "spibridge/hostWork_1code_dumpOn";
constexpr const char *kFill = "window/sameValueEdit_fills256cells";
constexpr const char *kPlainEdit = "window/plainEdit_1cell";
// The fill's handlers alone, without the event-loop pass that appends and repaints.
constexpr const char *kFillHandlers = "window/sameValueEdit_handlersOnly";
// A whole new table in one bulk change (import, paste), with its event-loop pass.
constexpr const char *kBulk = "window/applyCodes_256cells";
constexpr const char *kStartup = "window/startup_constructAndShow";
// The send button, UART open on the stand-in, recording on, the log line into the pane.
constexpr const char *kWindowSend = "window/sendButton_fullPath";
// The same once per wire time of a frame: processor time per frame, paints between included.
constexpr const char *kWindowSendPaced = "window/sendButton_atWireRate_cpu";
constexpr const char *kWindowIdlePaced = "window/idle_perWireTime_cpu";
// The safe-output gate: one frame within its steps, and a ramp of kGateRampFrames frames.
constexpr const char *kGateOneFrame = "safety/gate_oneFrame_256channels";
constexpr const char *kGateRamp = "safety/gate_rampPlan_100frames";
// The strip chart: 100,000 samples a curve (four curves) added and replotted; one replot with
// that many kept.
constexpr const char *kChartAddReplot = "stripchart/add100k_4curves_replot";
constexpr const char *kChartReplot = "stripchart/replot_100kPerCurve_4curves";
} // namespace names

constexpr int kGateRampFrames = 100;
// 340 bytes of 10 bits each (start, 8 data, stop) at 115,200 baud.
constexpr double kFrameWireSeconds = 340.0 * 10.0 / 115200.0;

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // Prints the target table; returns false when a target that could be computed was missed.
    bool printTargets() const;

private:
    // Wall-clock seconds per iteration, or a negative value when the case did not run.
    double seconds(const std::string &name) const;

    std::map<std::string, double> perIteration_;
};

} // namespace bench

#endif
