// Reading recording files back: the decoder per line, the same with the JSON form, and the
// whole `kr508ctl decode` over a file, against the target of 250,000 frames a second (a day of
// frames at the wire's top rate, about 2.9 million, in under 12 s). Then, on a recording of a
// million frames, `kr508ctl decode` and the Python reader against `cat` of the same file: at
// most 3 x its time. --million=0 leaves that part out (it writes a 1 GB file to the temporary
// directory).
#include "bench_recording.h"
#include "ctl.h"
#include "recorddecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kLines = 4096;
constexpr double kTargetFramesPerSecond = 250000;
// `kr508ctl decode --json` is to be no slower than with the hand-written encoder it replaced:
// 4,096 frames in 9.9 ms on the 15-core build machine (docs/performance.md).
constexpr double kHandWrittenJsonFramesPerSecond = 413000;
const char *const kDecodeLine = "record/decodeLine_frame";
const char *const kDecodeJson = "record/decodeLine_frame_toJson";
const char *const kCtlDecode = "kr508ctl/decode_file_text";
const char *const kCtlDecodeJson = "kr508ctl/decode_file_json";

QString g_file;
QList<QByteArray> g_lines;

// A recording file written by the service on the stand-in: kLines frames, every code in use.
bool makeRecording()
{
    g_file = bench::serviceRecording(kLines);
    if (g_file.isEmpty())
        return false;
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
    ctl::Console console { &out, &err, false, nullptr, {} };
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

// ---- A million frames against cat.
constexpr int kMillion = 1000000;
constexpr double kTargetRatio = 3.0;

// The service's lines over and over: 4,096 frames are sixteen turns of the counter, so the
// counters run on without a gap from one copy to the next.
bool writeMillion(const QString &path)
{
    QByteArray all;
    QByteArray rest; // the lines of the last, short copy
    for (int i = 0; i < kLines; ++i) {
        all += g_lines.at(i) + '\n';
        if (i < kMillion % kLines)
            rest += g_lines.at(i) + '\n';
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int copy = 0; copy < kMillion / kLines; ++copy) {
        if (file.write(all) != all.size())
            return false;
    }
    return file.write(rest) == rest.size() && file.flush();
}

// Wall-clock seconds of a program run with its output to the null device; negative when it
// did not run or failed.
double runSeconds(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The median of three runs.
double medianSeconds(const QString &program, const QStringList &args)
{
    double t[3];
    for (double &one : t) {
        one = runSeconds(program, args);
        if (one < 0)
            return -1;
    }
    std::sort(t, t + 3);
    return t[1];
}

// Prints the ratios; false when a target was missed or a run failed.
bool decodeAgainstCat()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("million.txt"));
    if (!writeMillion(path)) {
        std::printf("cannot write the recording of a million frames\n");
        return false;
    }
    const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    runSeconds(cat, { path }); // into the page cache, as for every run after it
    const double catSeconds = medianSeconds(cat, { path });

    struct Row
    {
        const char *what;
        QString program;
        QStringList args;
        bool target;
    };
    QVector<Row> rows {
        { "kr508ctl decode FILE", QStringLiteral(KR508CTL_PATH), { QStringLiteral("decode"), path },
            true },
        { "kr508ctl decode --json FILE", QStringLiteral(KR508CTL_PATH),
            { QStringLiteral("decode"), QStringLiteral("--json"), path }, false },
    };
#ifdef KR508_PYTHON
    const QString script = QStringLiteral("import sys; sys.path.insert(0, %1); import kr508\n"
                                          "for r in kr508.read_recording(%2): pass\n");
    const auto quoted = [](const QString &s) {
        return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QLatin1String("\\'"))
            + QLatin1Char('\'');
    };
    rows.append({ "Python: for r in kr508.read_recording(FILE)", QStringLiteral(KR508_PYTHON),
        { QStringLiteral("-c"),
            script.arg(quoted(QStringLiteral(KR508_PYTHON_MODULES)), quoted(path)) },
        true });
#endif

    std::printf("\nA recording of %d frames (%.0f MB), each the median of 3 runs, against cat "
                "of the same file (%.3f s):\n",
        kMillion, QFileInfo(path).size() / 1e6, catSeconds);
    bool met = catSeconds > 0;
    for (const Row &row : rows) {
        const double seconds = medianSeconds(row.program, row.args);
        if (seconds < 0 || catSeconds <= 0) {
            std::printf("  %-46s failed\n", row.what);
            met = false;
            continue;
        }
        const double ratio = seconds / catSeconds;
        const bool ok = !row.target || ratio <= kTargetRatio;
        met = met && ok;
        std::printf("  %-46s %7.3f s  %5.1f x cat  %s\n", row.what, seconds, ratio,
            row.target ? (ok ? "<= 3 x: met" : "<= 3 x: MISSED") : "(no target)");
    }
    QFile::remove(path);
    return met;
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
    // Ours, before the benchmark library sees the arguments.
    bool million = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--million=0") {
            million = false;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            --i;
        }
    }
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
    // The subcommand decodes on several threads: its rate is one of wall-clock time.
    repeated(
        benchmark::RegisterBenchmark(kCtlDecode, [](benchmark::State &s) { ctlDecode(s, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime());
    repeated(benchmark::RegisterBenchmark(
        kCtlDecodeJson, [](benchmark::State &s) { ctlDecode(s, true); })
                 ->Unit(benchmark::kMillisecond)
                 ->UseRealTime());

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nDecode target: at least %.0f frames/s\n", kTargetFramesPerSecond);
    bool met = true;
    // The target is a day's file read back, as the subcommand does it on its threads; one
    // line's JSON on one thread is shown for scale (QtCore's toJson alone is some 3 us of it).
    for (const char *name : { kDecodeLine, kDecodeJson, kCtlDecode, kCtlDecodeJson }) {
        const auto rate = reporter.rates.find(name);
        if (rate == reporter.rates.end())
            continue;
        const bool target = name != kDecodeJson;
        const bool ok = !target || rate->second >= kTargetFramesPerSecond;
        met = met && ok;
        std::printf("  %-34s %10.0f frames/s  %.1f s for 2.9 M frames  %s\n", name, rate->second,
            2.9e6 / rate->second,
            !target  ? "(one thread, no target)"
                : ok ? "met"
                     : "MISSED");
    }
    const auto json = reporter.rates.find(kCtlDecodeJson);
    if (json != reporter.rates.end()) {
        const bool ok = json->second >= kHandWrittenJsonFramesPerSecond;
        met = met && ok;
        std::printf("  %-34s %10.0f frames/s  against the hand-written encoder's %.0f: %s\n",
            kCtlDecodeJson, json->second, kHandWrittenJsonFramesPerSecond,
            ok ? "no slower: met" : "no slower: MISSED");
    }
    if (million)
        met = decodeAgainstCat() && met;
    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 2;
}
