// The window on the offscreen platform: a same-value edit that fills the whole table (with
// its nested cell handlers and one log line per cell), a plain edit, a bulk change of the whole
// table, and start-up. Each iteration includes the pass of the event loop that brings the log
// lines into the pane and repaints, as the operator would wait for it; one case leaves that
// pass out to show the handlers' own share.
#include "app_icd.h"
#include "bench_summary.h"
#include "bench_support.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

namespace {

using namespace bench;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The pane is emptied now and then so that a long run measures the edit, not a huge document.
constexpr int kPaneBlockLimit = 50000;
// The stand-in's ring of written bytes and the recording file are emptied this often.
constexpr int64_t kFramesBetweenCleanups = 2048;

struct Window
{
    Window()
        : window(std::make_unique<MainWindow>())
    {
        window->show();
        QApplication::processEvents();
        table = window->findChild<QTableWidget *>(QStringLiteral("tableWidget_volInput"));
        command = window->findChild<QComboBox *>(QStringLiteral("comboBox_icdCmd"));
        pane = window->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_logOutput"));
    }
    ~Window()
    {
        window.reset();
        QApplication::processEvents();
    }

    bool complete() const
    {
        return table && command && pane && table->rowCount() == 16 && table->columnCount() == 16
            && table->item(0, 0) && table->item(15, 15);
    }

    void keepPaneSmall(benchmark::State &state)
    {
        if (pane->blockCount() < kPaneBlockLimit)
            return;
        state.PauseTiming();
        pane->clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }

    std::unique_ptr<MainWindow> window;
    QTableWidget *table = nullptr;
    QComboBox *command = nullptr;
    QPlainTextEdit *pane = nullptr;
};

// Alternates 300 and 700 in cell (0, 0) with "同值配置" selected, so every edit changes all 256
// cells; afterEdit(window, state) runs after each edit.
template <class AfterEdit> void sameValueFill(benchmark::State &state, AfterEdit afterEdit)
{
    Window w;
    if (!w.complete()) {
        state.SkipWithError("the window's table, command list or pane is missing");
        return;
    }
    w.command->setCurrentIndex(1); // "同值配置"
    QApplication::processEvents();
    int value = 0;
    for (auto _ : state) {
        value = value == 300 ? 700 : 300;
        w.table->item(0, 0)->setText(QString::number(value));
        afterEdit(w, state);
    }
    if (w.table->item(15, 15)->text() != QString::number(value))
        state.SkipWithError("the same-value edit did not fill the table");
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_SameValueFill(benchmark::State &state)
{
    sameValueFill(state, [](Window &w, benchmark::State &st) {
        QApplication::processEvents();
        w.keepPaneSmall(st);
    });
}
BENCHMARK(BM_SameValueFill)->Name(names::kFill)->Unit(benchmark::kMillisecond)->UseRealTime();

// The handlers alone: the event-loop pass that shows their lines and cells is not timed.
void BM_SameValueFillHandlers(benchmark::State &state)
{
    sameValueFill(state, [](Window &w, benchmark::State &st) {
        st.PauseTiming();
        QApplication::processEvents();
        if (w.pane->blockCount() >= kPaneBlockLimit)
            w.pane->clear();
        st.ResumeTiming();
    });
}
BENCHMARK(BM_SameValueFillHandlers)
    ->Name(names::kFillHandlers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ApplyCodes(benchmark::State &state)
{
    Window w;
    if (!w.complete()) {
        state.SkipWithError("the window's table, command list or pane is missing");
        return;
    }
    const QVector<int> low(256, 300), high(256, 700);
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        w.window->mw_applyCodes(odd ? high : low, QStringLiteral("bench"));
        QApplication::processEvents();
        w.keepPaneSmall(state);
    }
    if (w.table->item(15, 15)->text() != QString::number(odd ? 700 : 300))
        state.SkipWithError("the bulk change did not reach the table");
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ApplyCodes)->Name(names::kBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainEdit(benchmark::State &state)
{
    Window w;
    if (!w.complete()) {
        state.SkipWithError("the window's table, command list or pane is missing");
        return;
    }
    w.command->setCurrentIndex(2); // "异值配置": the edit stays in its cell
    QApplication::processEvents();
    int value = 0;
    for (auto _ : state) {
        value = value == 300 ? 700 : 300;
        w.table->item(7, 9)->setText(QString::number(value));
        QApplication::processEvents();
        w.keepPaneSmall(state);
    }
    if (w.table->item(7, 9)->text() != QString::number(value)
        || w.table->item(0, 0)->text() != QStringLiteral("0"))
        state.SkipWithError("the plain edit changed other cells");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainEdit)->Name(names::kPlainEdit)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The send button with the UART open on the stand-in and recording on: the frame built, written,
// recorded, its log line carried into the pane and painted, as each press of the button does.
// Pressed back to back (paced off), or once per 29.5 ms wire time of a frame (paced on), where
// each iteration counts the thread's processor time from the press until the next, so the
// pane's paints between the frames count too; and the same idle, without a press, for what the
// window spends anyway (its timers, the event loop waking).
void windowSend(benchmark::State &state, bool paced, bool press = true)
{
    ch347sim_default();
    Window w;
    auto *icd = w.window->findChild<APP_Icd *>();
    auto *send = w.window->findChild<QPushButton *>(QStringLiteral("pushButton_icdSendVolCMD"));
    if (!w.complete() || !icd || !send) {
        state.SkipWithError("the window's table, pane, service or send button is missing");
        return;
    }
    icd->icd_uart->Uart_enumDevice();
    if (!icd->icd_uart->Uart_openDevice(0) || !icd->ICD_newRecordFile()) {
        state.SkipWithError("cannot open the stand-in's UART or the recording file");
        return;
    }
    QApplication::processEvents();
    int64_t sinceCleanup = 0;
    QElapsedTimer wall;
    for (auto _ : state) {
        const double cpu0 = threadCpuSeconds();
        wall.start();
        if (press)
            send->click();
        QApplication::processEvents();
        if (paced) {
            // Idle until the frame's wire time is over, the pane's paint timer running meanwhile.
            const qint64 left = qint64(kFrameWireSeconds * 1e3) - wall.elapsed();
            if (left > 0) {
                QEventLoop idle;
                QTimer::singleShot(int(left), Qt::PreciseTimer, &idle, &QEventLoop::quit);
                idle.exec();
            }
            state.SetIterationTime(threadCpuSeconds() - cpu0);
        }
        w.keepPaneSmall(state);
        if (++sinceCleanup == kFramesBetweenCleanups) {
            state.PauseTiming();
            restartStandinUart();
            truncateOutputFiles();
            sinceCleanup = 0;
            state.ResumeTiming();
        }
    }
    icd->icd_uart->Uart_closeDevice();
    state.SetItemsProcessed(state.iterations());
}

void BM_WindowSend(benchmark::State &state)
{
    windowSend(state, false);
}
BENCHMARK(BM_WindowSend)
    ->Name(names::kWindowSend)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_WindowSendPaced(benchmark::State &state)
{
    windowSend(state, true);
}
BENCHMARK(BM_WindowSendPaced)
    ->Name(names::kWindowSendPaced)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(100)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_WindowIdlePaced(benchmark::State &state)
{
    windowSend(state, true, false);
}
BENCHMARK(BM_WindowIdlePaced)
    ->Name(names::kWindowIdlePaced)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(100)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// From nothing to a window on screen with its first paint done.
void BM_Startup(benchmark::State &state)
{
    for (auto _ : state) {
        auto *window = new MainWindow;
        window->show();
        QApplication::processEvents();
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Startup)->Name(names::kStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
