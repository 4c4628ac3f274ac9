// Reading recording files back: the decoder per line, the same with the JSON form, and the
// whole `kr508ctl decode` over a file, against the target of 250,000 frames a second on one
// core (a day of frames at the wire's top rate, about 2.9 million, in under 12 s).
#include "app_icd.h"
#include "ch347sim.h"
#include "ctl.h"
#include "drv_uart.h"
#include "platform_sleep.h"
#include "recorddecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kLines = 4096;
constexpr double kTargetFramesPerSecond = 250000;
const char *const kDecodeLine = "record/decodeLine_frame";
const char *const kDecodeJson = "record/decodeLine_frame_toJson";
const char *const kCtlDecode = "kr508ctl/decode_file_text";
const char *const kCtlDecodeJson = "kr508ctl/decode_file_json";

QString g_file;
QList<QByteArray> g_lines;

// A recording file written by the service on the stand-in: kLines frames, every code in use.
bool makeRecording()
{
    platform::setSleeper([](unsigned) {});
    ch347sim_default();
    APP_Icd icd;
    if (icd.icd_uart->Uart_enumDevice() == 0 || icd.icd_uart->Uart_openDevice(0) != 1
        || !icd.ICD_newRecordFile())
        return false;
    // The driver's log line per frame is not what is measured here.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (int n = 0; n < kLines; ++n) {
        for (int ch = 0; ch < 256; ++ch)
            icd.icd_dacValues[ch / 16][ch % 16] = (ch * 37 + n) % 1024;
        icd.ICD_sendVolCmd(uint8_t(1 + n % 3), 0xAA, 0xAA);
    }
    icd.icd_uart->Uart_closeDevice();
    qInstallMessageHandler(previous);
    const QStringList names = QDir::current().entryList({ QStringLiteral("KR508_*.txt") });
    if (names.size() != 1)
        return false;
    g_file = names.first();
    QFile file(g_file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    g_lines = file.readAll().split('\n');
    g_lines.removeAll(QByteArray());
    return g_lines.size() == kLines;
}

void decodeLine(benchmark::State &state, bool json)
{
    RecordDecoder decoder(g_file);
    DecodedRecord record;
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        decoder.decodeLine(g_lines.at(i), i + 1, &record);
        if (json) {
            const QByteArray text = recordToJson(record);
            benchmark::DoNotOptimize(text.constData());
        }
        benchmark::ClobberMemory();
        bytes += size_t(g_lines.at(i).size());
        i = (i + 1) % kLines;
    }
    if (!record.good())
        state.SkipWithError(
            ("a frame the service wrote does not decode: " + record.error.toStdString()).c_str());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
}

// The whole subcommand: read the file, decode, format, write (to the null device).
void ctlDecode(benchmark::State &state, bool json)
{
    QFile sink(QStringLiteral(
#ifdef _WIN32
        "NUL"
#else
        "/dev/null"
#endif
        ));
    if (!sink.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no null device");
        return;
    }
    QTextStream out(&sink);
    QString errors;
    QTextStream err(&errors);
    ctl::Console console { &out, &err, false, nullptr };
    QStringList args { QStringLiteral("kr508ctl"), QStringLiteral("decode"), g_file };
    if (json)
        args << QStringLiteral("--json");
    for (auto _ : state) {
        if (ctl::run(args, console) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The median of the repetitions on a shared machine.
        for (const Run &run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (run.error_occurred || items == run.counters.end()
                || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            rates[run.run_name.function_name] = items->second;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !makeRecording()) {
        std::fprintf(stderr, "cannot write the recording file to decode\n");
        return 1;
    }

    const auto repeated
        = [](benchmark::internal::Benchmark *b) { b->Repetitions(5)->ReportAggregatesOnly(true); };
    repeated(benchmark::RegisterBenchmark(
        kDecodeLine, [](benchmark::State &s) { decodeLine(s, false); }));
    repeated(benchmark::RegisterBenchmark(
        kDecodeJson, [](benchmark::State &s) { decodeLine(s, true); }));
    repeated(benchmark::RegisterBenchmark(kCtlDecode, [](benchmark::State &s) {
        ctlDecode(s, false);
    })->Unit(benchmark::kMillisecond));
    repeated(benchmark::RegisterBenchmark(kCtlDecodeJson, [](benchmark::State &s) {
        ctlDecode(s, true);
    })->Unit(benchmark::kMillisecond));

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nDecode target: at least %.0f frames/s on one core\n", kTargetFramesPerSecond);
    bool met = true;
    for (const char *name : { kDecodeLine, kDecodeJson, kCtlDecode, kCtlDecodeJson }) {
        const auto rate = reporter.rates.find(name);
        if (rate == reporter.rates.end())
            continue;
        const bool ok = rate->second >= kTargetFramesPerSecond;
        met = met && ok;
        std::printf("  %-34s %10.0f frames/s  %.1f s for 2.9 M frames  %s\n", name, rate->second,
            2.9e6 / rate->second, ok ? "met" : "MISSED");
    }
    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 2;
}
