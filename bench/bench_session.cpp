// The session's cost: a voltage frame to the stand-in through the session against the same frame
// through the command service alone (the session's part is its bookkeeping: the fault, the codes
// the board holds, the signals, and the gate's plan of the frame against the channel map), and
// one item through the queue. Medians of interleaved blocks,
// so a slower moment of the machine counts against both sides alike.
//   bench_session [frames per block]
#include "app_icd.h"
#include "bench_support.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "session.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The session, the gate's plan included, may add this much to a frame's time through the service
// alone.
constexpr double kMaxOverhead = 0.20;
// One item through the queue, started and ended, at most this long.
constexpr double kMaxItemUs = 5.0;
constexpr int kBlocks = 9;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double secondsOf(F &&f)
{
    const Clock::time_point start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh stand-in between blocks: it keeps every frame written.
void freshBoard()
{
    bench::restartStandinUart();
    bench::truncateOutputFiles();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    ch347sim_default();
    kr508::Session session;
    if (!session.open({}, {})) {
        std::fprintf(
            stderr, "cannot open the stand-in: %s\n", qPrintable(session.lastFault().text));
        return 1;
    }
    APP_Icd *icd = session.service();
    kr508::Codes codes;
    for (int i = 0; i < 256; ++i)
        codes[size_t(i)] = i * 37 % 1024;
    session.setCodes(codes);

    std::vector<double> service, viaSession, items;
    for (int block = 0; block < kBlocks; ++block) {
        freshBoard();
        service.push_back(secondsOf([&] {
            for (int k = 0; k < frames; ++k)
                icd->ICD_sendVolCmd(3, 3, 1);
        }) / frames);
        freshBoard();
        bool allGood = true;
        viaSession.push_back(secondsOf([&] {
            for (int k = 0; k < frames; ++k)
                allGood = session.sendVoltage(3, 3, 1) && allGood;
        }) / frames);
        if (!allGood) {
            std::fprintf(stderr, "a frame failed: %s\n", qPrintable(session.lastFault().text));
            return 1;
        }
        items.push_back(secondsOf([&] {
            for (int k = 0; k < frames; ++k)
                session.queue().enqueue([](kr508::WorkQueue::Done done) { done(); });
        }) / frames);
    }
    session.close();

    const double s = median(service), v = median(viaSession), q = median(items);
    const double overhead = v / s - 1.0;
    const double itemUs = q * 1e6;
    std::printf("a voltage frame through the service:  %8.2f us\n", s * 1e6);
    std::printf("the same frame through the session:   %8.2f us\n", v * 1e6);
    std::printf("one item through the queue:           %8.3f us\n", itemUs);
    const bool frameMet = overhead <= kMaxOverhead;
    const bool itemMet = itemUs <= kMaxItemUs;
    std::printf("session overhead on a frame %5.1f %% (target <= %.0f %%): %s\n", overhead * 100,
        kMaxOverhead * 100, frameMet ? "met" : "MISSED");
    std::printf("queue item %.3f us (target <= %.1f us): %s\n", itemUs, kMaxItemUs,
        itemMet ? "met" : "MISSED");
    return frameMet && itemMet ? 0 : 2;
}
