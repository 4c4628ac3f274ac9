// The frame view opening a long recording: a file the command service wrote on the stand-in
// (4,096 frames of types 1 to 3, every code in use) repeated to the number of frames asked for,
// opened in the view while the event loop runs. Measured: the time until the first rows are in
// the table, the longest pass of the event loop while the file loads (the window's longest
// freeze), the whole load, and the peak resident memory of the process. Each size in a process
// of its own: bench_frameview FRAMES.
#include "bench_recording.h"
#include "bench_support.h"
#include "framemodel.h"
#include "frameview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kServiceFrames = 4096;
// The targets at a million frames.
constexpr double kFirstRowsSeconds = 0.5;
constexpr double kStallSeconds = 0.05;
constexpr double kPeakBytes = 200.0 * 1024 * 1024;

// The service's recording of kServiceFrames frames, read and removed.
QByteArray serviceRecording()
{
    const QString name = bench::serviceRecording(kServiceFrames);
    QFile file(name);
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    file.close();
    QFile::remove(name);
    return text;
}

// The service's frames over and over (4,096 is a multiple of the counter's 256, so the
// counters run on without a gap).
bool writeRecording(const QString &path, long frames, const QByteArray &block)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QList<QByteArray> lines = block.split('\n');
    long written = 0;
    while (written + kServiceFrames <= frames) {
        if (out.write(block) != block.size())
            return false;
        written += kServiceFrames;
    }
    for (int i = 0; written < frames; ++i, ++written) {
        if (out.write(lines.at(i) + '\n') <= 0)
            return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: bench_frameview [frames]\n");
        return 1;
    }
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "cannot enter a temporary directory\n");
        return 1;
    }
    const QByteArray block = serviceRecording();
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("recording.txt"));
    if (block.isEmpty() || !writeRecording(path, frames, block)) {
        std::fprintf(stderr, "cannot write the recording\n");
        return 1;
    }
    const double fileMB = double(QFileInfo(path).size()) / 1e6;

    FrameView view;
    view.resize(1000, 600);
    view.show();
    QApplication::processEvents();
    bench::resetPeakResident();
    const std::int64_t before = bench::residentBytes();

    // A zero timer runs once per pass of the event loop: the time between two runs is the
    // longest anything kept the window from its events. Each figure is the median of kRuns
    // loads of the file; the peak memory is the highest of them all.
    constexpr int kRuns = 3;
    std::vector<double> firstRowsRuns, stallRuns, loadRuns, scrollRuns;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        qint64 longestNs = 0;
        qint64 firstRowsNs = -1;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&]() {
            longestNs = qMax(longestNs, sinceTick.nsecsElapsed());
            sinceTick.start();
            if (firstRowsNs < 0 && view.model()->rowCount() > 0)
                firstRowsNs = clock.nsecsElapsed();
            if (!view.loading())
                app.quit();
        });
        clock.start();
        view.showFile(path);
        sinceTick.start();
        tick.start();
        app.exec();
        loadRuns.push_back(double(clock.nsecsElapsed()) / 1e9);
        firstRowsRuns.push_back(firstRowsNs < 0 ? 1e9 : double(firstRowsNs) / 1e9);
        stallRuns.push_back(double(longestNs) / 1e9);
        // Scrolled to the end and painted, as the operator would look at the last frames.
        QElapsedTimer scroll;
        scroll.start();
        view.table()->scrollToBottom();
        view.table()->viewport()->repaint();
        scrollRuns.push_back(double(scroll.nsecsElapsed()) / 1e9);
        view.table()->scrollToTop();
    }
    const double loadSeconds = median(loadRuns);
    const double scrollSeconds = median(scrollRuns);
    const long rows = view.model()->rowCount();
    const std::int64_t peak = bench::peakResidentBytes();
    const double firstRows = median(firstRowsRuns);
    const double stall = median(stallRuns);
    const bool atMillion = frames >= 1000000;
    const auto verdict = [&](bool ok) { return !atMillion ? "" : ok ? "met" : "MISSED"; };
    const bool firstOk = firstRows <= kFirstRowsSeconds;
    const bool stallOk = stall <= kStallSeconds;
    const bool peakOk = double(peak) <= kPeakBytes;

    std::printf("frame view, %ld frames (%.0f MB), %ld rows, median of %d loads\n", frames, fileMB,
        rows, kRuns);
    std::printf("  time to the first rows            %8.3f s    (<= %.1f s at 1M frames) %s\n",
        firstRows, kFirstRowsSeconds, verdict(firstOk));
    std::printf("  longest event-loop stall          %8.1f ms   (<= %.0f ms) %s\n", stall * 1e3,
        kStallSeconds * 1e3, verdict(stallOk));
    std::printf("  whole load                        %8.3f s    (%.0f k frames/s)\n", loadSeconds,
        double(rows) / loadSeconds / 1e3);
    std::printf("  scroll to the end and paint       %8.1f ms\n", scrollSeconds * 1e3);
    std::printf("  peak resident memory              %8.1f MB   (<= %.0f MB at 1M frames) %s\n",
        double(peak) / 1048576.0, kPeakBytes / 1048576.0, verdict(peakOk));
    std::printf("  of which the load's growth        %8.1f MB   (%.0f bytes a frame)\n",
        double(peak - before) / 1048576.0, double(peak - before) / double(frames));
    std::fflush(stdout);
    QDir::setCurrent(QDir::tempPath());
    const bool ok = rows == frames && (!atMillion || (firstOk && stallOk && peakOk));
    if (rows != frames)
        std::printf("  MISSED: %ld rows for %ld frames\n", rows, frames);
    return ok ? 0 : 2;
}
