// Reading recording files back: the decoder per line, the same with the JSON form, and the
// whole `kr508ctl decode` over a file, against the target of 250,000 frames a second (a day of
// frames at the wire's top rate, about 2.9 million, in under 12 s), and `decode --json` against
// the text `decode` of the same run: no slower. Then, on a journaled recording of a million
// frames, `kr508ctl decode` and the Python reader against `cat` of the same file (at most 3 x
// its time) and `decode --json` against `decode`, pair by pair (no slower). --million=0 leaves
// that part out (it writes 1.2 GB to the temporary directory); --million-file=PATH only writes
// that recording and its journal, to PATH, for timing by hand.
#include "bench_recording.h"
#include "ctl.h"
#include "journalformat.h"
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
// `kr508ctl decode --json` against the text `decode` of the same file, both of the same run.
constexpr double kJsonToTextRatio = 1.0;
const char *const kDecodeLine = "record/decodeLine_frame";
const char *const kDecodeJson = "record/decodeLine_frame_toJson";
const char *const kCtlDecode = "kr508ctl/decode_file_text";
const char *const kCtlDecodeJson = "kr508ctl/decode_file_json";

QString g_file;
QList<QByteArray> g_lines;
QList<QByteArray> g_journal; // the journal beside g_file, line by line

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
    QFile journal(kr508::journalNameFor(g_file));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    g_journal = journal.readAll().split('\n');
    g_journal.removeAll(QByteArray());
    // A start and an event a frame.
    return g_lines.size() == kLines && g_journal.size() == kLines + 1;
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
// counters run on without a gap from one copy to the next. Beside it the journal: each copy one
// opening of its own (its start and its frames' events), as a file that many sessions shared.
bool writeMillion(const QString &path)
{
    QFile file(path);
    QFile journal(kr508::journalNameFor(path));
    if (!file.open(QIODevice::WriteOnly) || !journal.open(QIODevice::WriteOnly))
        return false;
    const QByteArray session = QByteArray("\"session\":\"");
    const int at = g_journal.first().indexOf(session) + session.size();
    const QByteArray id = g_journal.first().mid(at, g_journal.first().indexOf('"', at) - at);
    for (int done = 0; done < kMillion;) {
        const int take = std::min(kLines, kMillion - done);
        QByteArray lines;
        for (int i = 0; i < take; ++i)
            lines += g_lines.at(i) + '\n';
        const QByteArray copyId = QByteArray::number(done).rightJustified(id.size(), '0');
        QByteArray events;
        for (int i = 0; i < take + 1; ++i)
            events += QByteArray(g_journal.at(i)).replace(id, copyId) + '\n';
        if (file.write(lines) != lines.size() || journal.write(events) != events.size())
            return false;
        done += take;
    }
    return file.flush() && journal.flush();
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

// The median of three pairs' ratios a / b, each pair run one straight after the other, so a
// drift of the machine's speed weighs on both sides alike.
double medianRatio(const QString &program, const QStringList &a, const QStringList &b)
{
    double ratio[3];
    for (double &one : ratio) {
        const double ta = runSeconds(program, a);
        const double tb = runSeconds(program, b);
        if (ta < 0 || tb <= 0)
            return -1;
        one = ta / tb;
    }
    std::sort(ratio, ratio + 3);
    return ratio[1];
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

    std::printf("\nA recording of %d frames (%.0f MB, journal %.0f MB), each the median of 3 "
                "runs, against cat of the same file to the null device (%.3f s):\n",
        kMillion, QFileInfo(path).size() / 1e6, QFileInfo(kr508::journalNameFor(path)).size() / 1e6,
        catSeconds);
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
    const double json = medianRatio(QStringLiteral(KR508CTL_PATH),
        { QStringLiteral("decode"), QStringLiteral("--json"), path },
        { QStringLiteral("decode"), path });
    const bool jsonOk = json > 0 && json <= kJsonToTextRatio;
    met = met && jsonOk;
    std::printf("  %-46s %5.2f x decode, median of 3 pairs  %s\n", "kr508ctl decode --json FILE",
        json,
        json < 0     ? "failed"
            : jsonOk ? "no slower: met"
                     : "no slower: MISSED");
    QFile::remove(path);
    QFile::remove(kr508::journalNameFor(path));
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
    QString millionFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string fileOption = "--million-file=";
        if (arg == "--million=0" || arg.rfind(fileOption, 0) == 0) {
            million = false;
            if (arg != "--million=0")
                millionFile = QString::fromStdString(arg.substr(fileOption.size()));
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
    if (!millionFile.isEmpty())
        millionFile = QFileInfo(millionFile).absoluteFilePath();
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !makeRecording()) {
        std::fprintf(stderr, "cannot write the recording file to decode\n");
        return 1;
    }
    if (!millionFile.isEmpty()) {
        const bool written = writeMillion(millionFile);
        QDir::setCurrent(QDir::tempPath());
        if (!written)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(millionFile));
        return written ? 0 : 1;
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
    const auto text = reporter.rates.find(kCtlDecode);
    if (json != reporter.rates.end() && text != reporter.rates.end()) {
        const double ratio = text->second / json->second; // of times
        const bool ok = ratio <= kJsonToTextRatio;
        met = met && ok;
        std::printf("  %-34s %10.2f x the text decode's time, this run: %s\n", kCtlDecodeJson,
            ratio, ok ? "no slower: met" : "no slower: MISSED");
    }
    if (million)
        met = decodeAgainstCat() && met;
    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 2;
}
