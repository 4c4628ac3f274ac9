// Resident memory over a long session: voltage commands sent to the stand-in's UART with
// recording on, every log line carried into the window's pane by the real queued connection
// and the event loop run after each command, as after each press of the send button. The
// pane's text is the one thing allowed to grow; growth beyond it is reported per frame.
//
// A second run appends the same number of lines straight into a fresh pane, to show what the
// pane itself costs per line besides its characters.
#include "app_icd.h"
#include "bench_support.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long kDefaultFrames = 100000;
constexpr long kWarmUpFrames = 2000;
// The stand-in keeps the newest 16 MiB written; they are dropped this often.
constexpr long kFramesBetweenCleanups = 1000;

int64_t paneTextBytes(const QPlainTextEdit *pane)
{
    return static_cast<int64_t>(pane->document()->characterCount()) * int64_t(sizeof(QChar));
}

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
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "cannot enter a temporary directory\n");
        return 1;
    }

    ch347sim_default();
    MainWindow window;
    window.show();
    QApplication::processEvents();
    APP_Icd *icd = window.findChild<APP_Icd *>();
    auto *pane = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_logOutput"));
    if (!icd || !pane) {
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
    const auto send = [&](long count) {
        for (long i = 0; i < count; ++i) {
            icd->ICD_sendVolCmd(2, APP_Icd::kSelectAll, APP_Icd::kSelectAll);
            QApplication::processEvents();
            if (++sinceCleanup == kFramesBetweenCleanups) {
                lostFrames += sinceCleanup - ch347sim_frames(0, 1);
                bench::restartStandinUart();
                bench::truncateOutputFiles();
                sinceCleanup = 0;
            }
        }
    };

    // One-time allocations (file buffers, the CRC table, the pane's first layout) come first.
    send(kWarmUpFrames);
    const int64_t rssBefore = bench::residentBytes();
    const int64_t textBefore = paneTextBytes(pane);
    const int linesBefore = pane->blockCount();

    send(frames);

    const int64_t rssGrowth = bench::residentBytes() - rssBefore;
    const int64_t textGrowth = paneTextBytes(pane) - textBefore;
    const int lines = pane->blockCount() - linesBefore;
    const QString sampleLine = pane->document()->lastBlock().text();
    const int64_t excess = rssGrowth - textGrowth;
    const double perFrame = double(excess) / double(frames);

    // The pane alone: as many lines of the same length, appended to a pane of the same size.
    QPlainTextEdit control;
    control.setUndoRedoEnabled(pane->isUndoRedoEnabled());
    control.resize(pane->size());
    control.show();
    for (int i = 0; i < kWarmUpFrames; ++i)
        control.appendPlainText(sampleLine);
    QApplication::processEvents();
    const int64_t controlBefore = bench::residentBytes();
    for (int i = 0; i < lines; ++i) {
        control.appendPlainText(sampleLine);
        QApplication::processEvents();
    }
    const int64_t controlGrowth = bench::residentBytes() - controlBefore;

    std::printf(
        "frames sent                      %ld (after %ld to warm up)\n", frames, kWarmUpFrames);
    std::printf("frames lost on the way           %ld\n", lostFrames);
    std::printf("log lines added to the pane      %d (%.2f per frame)\n", lines,
        double(lines) / double(frames));
    std::printf("resident memory growth           %lld bytes (%.1f per frame)\n",
        static_cast<long long>(rssGrowth), double(rssGrowth) / double(frames));
    std::printf("pane text growth                 %lld bytes (%.1f per frame)\n",
        static_cast<long long>(textGrowth), double(textGrowth) / double(frames));
    std::printf("growth beyond the pane's text    %lld bytes (%.1f per frame)\n",
        static_cast<long long>(excess), perFrame);
    std::printf("the pane alone, same lines       %lld bytes (%.1f per line)\n",
        static_cast<long long>(controlGrowth), double(controlGrowth) / double(lines));
    std::printf("growth beyond the pane alone     %lld bytes (%.1f per frame)\n",
        static_cast<long long>(rssGrowth - controlGrowth),
        double(rssGrowth - controlGrowth) / double(frames));
    // The pane keeps every line with Qt's own layout beside its characters; what must not grow
    // is everything else. Two resident-size readings of separate runs differ by the allocator's
    // page reuse, so 1 % of the pane's own growth counts as noise.
    const int64_t beyondPane = rssGrowth - controlGrowth;
    const bool met = beyondPane <= controlGrowth / 100 && lostFrames == 0;
    std::printf("target: growth <= the pane's own %s\n", met ? "met" : "MISSED");

    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 2;
}
