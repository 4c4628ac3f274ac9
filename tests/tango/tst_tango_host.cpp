// The Tango server's threads on the stand-in, without Tango: request threads calling one board
// at once, each call carried to the session's thread and waited for, reads answered from the
// snapshot meanwhile; change events handed to the pusher's thread from several threads.
#include "boardhost.h"
#include "ch347sim.h"
#include "eventpusher.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

using tango508::BoardHost;
using tango508::Change;
using tango508::EventPusher;
using tango508::Snapshot;

class TangoHostTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { ch347sim_default(); }
    void cleanup() { ch347sim_default(); }
    void requestThreadsAtOnce();
    void pushesFromThreadsInTheirOrder();
};

// Four request threads write whole tables and read the snapshot: every write is one frame on
// the board, and what the snapshot holds at the end is what the board holds.
void TangoHostTest::requestThreadsAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    tango508::BoardSettings settings;
    settings.name = QStringLiteral("test/kr508/1");
    settings.recordDirectory = dir.path();
    std::atomic<int> changes { 0 };
    BoardHost host(settings, [&changes](Change, const Snapshot &) { ++changes; });
    QVERIFY(!host.on());
    QCOMPARE(host.snapshot().mode, Snapshot::Mode::On);

    constexpr int kThreads = 4;
    constexpr int kWrites = 10;
    std::atomic<int> faults { 0 };
    std::atomic<int> badReads { 0 };
    std::vector<std::thread> requests;
    for (int t = 0; t < kThreads; ++t) {
        requests.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                kr508::Codes codes;
                codes.fill(100 * t + i + 1);
                codes[255] = t;
                if (host.writeCodes(codes))
                    ++faults;
                const Snapshot snap = host.snapshot();
                if (snap.mode != Snapshot::Mode::On || snap.held[0] == 0)
                    ++badReads;
            }
        });
    }
    for (std::thread &t : requests)
        t.join();
    QCOMPARE(faults.load(), 0);
    QCOMPARE(badReads.load(), 0);
    QCOMPARE(ch347sim_frames(0, 1), kThreads * kWrites);
    QCOMPARE(ch347sim_frames(0, 0), 0);
    const Snapshot last = host.snapshot();
    for (int ch : { 1, 128, 255, 256 })
        QCOMPARE(last.held[std::size_t(ch - 1)], ch347sim_code(0, ch));
    QVERIFY(changes.load() >= kThreads * kWrites);
    QVERIFY(!host.off());
    QCOMPARE(host.snapshot().mode, Snapshot::Mode::Off);
}

// Pushes posted from four threads run one at a time on the pusher's thread, each thread's in
// the order it posted them.
void TangoHostTest::pushesFromThreadsInTheirOrder()
{
    constexpr int kThreads = 4;
    constexpr int kPushes = 50;
    std::vector<std::pair<int, int>> ran; // touched by the pushes only, until the last has run
    std::promise<void> last;
    EventPusher pusher;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&pusher, &ran, t] {
            for (int i = 0; i < kPushes; ++i)
                pusher.post([&ran, t, i] { ran.emplace_back(t, i); });
        });
    }
    for (std::thread &t : posters)
        t.join();
    pusher.post([&last] { last.set_value(); });
    QVERIFY(last.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    pusher.halt();
    QCOMPARE(int(ran.size()), kThreads * kPushes);
    std::vector<int> next(kThreads, 0);
    for (const auto &[t, i] : ran)
        QCOMPARE(i, next[std::size_t(t)]++);
}

QTEST_GUILESS_MAIN(TangoHostTest)
#include "tst_tango_host.moc"
