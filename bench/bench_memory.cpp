// Resident memory over a long session: voltage commands sent to the stand-in's UART with
// recording on, every log line carried into the window's pane by the real queued connection,
// written to the log file of the run, and the event loop run after each command, as after each
// press of the send button. The pane is first filled to its cap; from then on nothing may grow.
#include "app_icd.h"
#include "bench_support.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "loghandler.h"
#include "logpane.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr long kDefaultFrames = 1000000;
constexpr int64_t kGrowthLimit = 70LL * 1024 * 1024;
// The stand-in's ring of written bytes (up to 16 MiB) is emptied this often, so it does not
// count as growth.
constexpr long kFramesBetweenCleanups = 1000;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kDefaultFrames;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: bench_memory [frames]\n");
        return 1;
    }

    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())
        || !LogHandler::log_openFile(workDir.path())) {
        std::fprintf(stderr, "cannot enter a temporary directory\n");
        return 1;
    }

    ch347sim_default();
    MainWindow window;
    window.show();
    QApplication::processEvents();
    APP_Icd *icd = window.findChild<APP_Icd *>();
    auto *pane = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_logOutput"));
    auto *capped = window.findChild<LogPane *>();
    if (!icd || !pane || !capped) {
        std::fprintf(stderr, "the window has no command service or no log pane\n");
        return 1;
    }
    icd->icd_uart->Uart_enumDevice();
    if (!icd->icd_uart->Uart_openDevice(0) || !icd->ICD_newRecordFile()) {
        std::fprintf(stderr, "cannot open the stand-in's UART or the recording file\n");
        return 1;
    }

    long lostFrames = 0;
    long sinceCleanup = 0;
    const auto sendOne = [&] {
        icd->ICD_sendVolCmd(2, icd::kSelectAll, icd::kSelectAll);
        QApplication::processEvents();
        if (++sinceCleanup == kFramesBetweenCleanups) {
            lostFrames += sinceCleanup - ch347sim_frames(0, 1);
            bench::restartStandinUart();
            bench::truncateOutputFiles();
            sinceCleanup = 0;
        }
    };

    // Until the pane has dropped lines twice: full, and its first batch already reused.
    const int64_t rssStart = bench::residentBytes();
    long fillFrames = 0;
    while (capped->log_droppedLines() <= LogPane::kMaxLines / 100 + 1) {
        sendOne();
        ++fillFrames;
    }
    const int64_t rssFull = bench::residentBytes();
    const int paneLinesFull = pane->blockCount();

    // Then flat: the resident size after every tenth of the run, against the full pane's.
    std::vector<int64_t> after;
    const long tenth = std::max(1L, frames / 10);
    for (long i = 1; i <= frames; ++i) {
        sendOne();
        if (i % tenth == 0 || i == frames)
            after.push_back(bench::residentBytes() - rssFull);
    }

    const int64_t growth = bench::residentBytes() - rssFull;
    const int64_t highest = *std::max_element(after.begin(), after.end());
    const bool met = growth <= kGrowthLimit && highest <= kGrowthLimit && lostFrames == 0
        && pane->blockCount() <= LogPane::kMaxLines;
    std::printf("frames to fill the pane          %ld (%d lines)\n", fillFrames, paneLinesFull);
    std::printf("step while the pane fills        %.1f MB (%.0f bytes per line)\n",
        double(rssFull - rssStart) / 1048576.0, double(rssFull - rssStart) / double(fillFrames));
    std::printf("then, after each tenth (MB)     ");
    for (const int64_t a : after)
        std::printf(" %+.1f", double(a) / 1048576.0);
    std::printf("\n");
    std::printf("highest of those                 %.1f MB\n", double(highest) / 1048576.0);
    std::printf("frames sent after that           %ld\n", frames);
    std::printf("frames lost on the way           %ld\n", lostFrames);
    std::printf("lines in the pane at the end     %d (%lld dropped)\n", pane->blockCount(),
        capped->log_droppedLines());
    std::printf("resident memory growth           %lld bytes (%.2f per frame)\n",
        static_cast<long long>(growth), double(growth) / double(frames));
    std::printf("target: growth <= 70 MB after the pane is full %s\n", met ? "met" : "MISSED");

    LogHandler::log_closeFile();
    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 2;
}
