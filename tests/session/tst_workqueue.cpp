// The queue of work on its own, no board: items one at a time in arrival order, an item spanning
// steps, a stop between two steps (by requestStop, or by the interrupt check when a wait is
// woken), a stop handler, and runUntilIdle on an event loop, on the platform's waits, timed out
// and on a plain thread without an event dispatcher.
#include "fault.h"
#include "platform_sleep.h"
#include "workqueue.h"

#include <QSignalSpy>
#include <QtTest>
#include <thread>

using kr508::Fault;
using kr508::WorkQueue;

namespace {

// Waits recorded instead of spent.
class Sleeps
{
public:
    Sleeps()
    {
        platform::setSleeper([this](unsigned ms) { waits << ms; });
    }
    ~Sleeps()
    {
        platform::setSleeper({});
        platform::setWaiter({});
    }

    QList<unsigned> waits;
};

Fault::Kind kindOf(const QSignalSpy &finished, int row)
{
    return finished.at(row).at(1).value<Fault>().kind;
}

} // namespace

class WorkQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void itemsRunOneAtATimeInArrivalOrder();
    void itemSpanningStepsKeepsTheNextWaiting();
    void stopEndsAfterAWholeStep();
    void wokenWait_data();
    void wokenWait();
    void stopHandlerDecidesTheEnd();
    void runUntilIdleOnTheEventLoop();
    void runUntilIdleTimesOut();
    void runUntilIdleWithoutAnEventDispatcher();
};

void WorkQueueTest::itemsRunOneAtATimeInArrivalOrder()
{
    WorkQueue q;
    QSignalSpy idle(&q, &WorkQueue::idle);
    QSignalSpy finished(&q, &WorkQueue::workFinished);
    QStringList order;
    WorkQueue::Done first;
    q.enqueue([&](WorkQueue::Done done) {
        order << "a";
        first = done;
        // Enqueued from inside an item: waits for it.
        q.enqueue([&](WorkQueue::Done d) {
            order << "c";
            d();
        });
    });
    q.enqueue([&](WorkQueue::Done done) {
        order << "b";
        done();
    });
    QVERIFY(q.isBusy());
    QCOMPARE(q.pendingCount(), 2);
    QCOMPARE(order, QStringList { "a" });
    q.enqueue([&](WorkQueue::Done d) {
        // Waiting from inside an item cannot end: it says so at once.
        QVERIFY(!q.runUntilIdle(1000));
        d();
    });
    first();
    first(); // a second call does nothing
    // c arrived while a ran, before b was enqueued.
    QCOMPARE(order, (QStringList { "a", "c", "b" }));
    QVERIFY(!q.isBusy());
    QCOMPARE(idle.size(), 1);
    QCOMPARE(finished.size(), 4);
    QCOMPARE(finished.at(0).at(0).toULongLong(), 1ull);
    QCOMPARE(finished.at(1).at(0).toULongLong(), 2ull);
    QCOMPARE(finished.at(2).at(0).toULongLong(), 3ull);
}

// Three steps 25 ms apart, then an item behind them: it runs after the last step; the waits are
// the platform's (recorded here, never spent).
void WorkQueueTest::itemSpanningStepsKeepsTheNextWaiting()
{
    Sleeps sleeps;
    WorkQueue q;
    q.setTimersSleep(true);
    QStringList order;
    std::function<void(WorkQueue::Done, int)> step = [&](WorkQueue::Done done, int value) {
        order << QStringLiteral("step %1").arg(value);
        if (value == 3) {
            done();
            return;
        }
        done.after(25, [&, done, value] { step(done, value + 1); });
    };
    q.enqueue([&](WorkQueue::Done done) { step(done, 1); });
    q.enqueue([&](WorkQueue::Done done) {
        order << QStringLiteral("next");
        done();
    });
    QCOMPARE(order, QStringList { "step 1" });
    QVERIFY(q.runUntilIdle(1000));
    QCOMPARE(order, (QStringList { "step 1", "step 2", "step 3", "next" }));
    QCOMPARE(sleeps.waits, (QList<unsigned> { 25, 25 }));
}

void WorkQueueTest::stopEndsAfterAWholeStep()
{
    Sleeps sleeps;
    WorkQueue q;
    q.setTimersSleep(true);
    QSignalSpy finished(&q, &WorkQueue::workFinished);
    int steps = 0;
    bool stepAfterStop = false;
    std::function<void(WorkQueue::Done)> step = [&](WorkQueue::Done done) {
        stepAfterStop = stepAfterStop || done.stopRequested();
        if (++steps == 2) {
            q.requestStop(); // as a Stop button would, between two steps
            // The step in flight goes on to its end.
            QVERIFY(done.stopRequested());
            QVERIFY(done.finished());
        }
        done.after(10, [&, done] { step(done); });
    };
    q.enqueue([&](WorkQueue::Done done) { step(done); });
    bool afterRan = false;
    q.enqueue([&](WorkQueue::Done done) {
        afterRan = true;
        done();
    });
    QVERIFY(q.runUntilIdle(1000));
    QCOMPARE(steps, 2);
    QVERIFY(!stepAfterStop);
    QVERIFY(afterRan); // the items behind it are kept
    QCOMPARE(kindOf(finished, 0), Fault::Kind::Stopped);
    QCOMPARE(kindOf(finished, 1), Fault::Kind::None);
    // One wait between the two steps; the step after the stop never waited.
    QCOMPARE(sleeps.waits, QList<unsigned> { 10 });
}

// A wait of a minute between two steps, woken a second in (platform::wake, Ctrl-C's handler):
// with a stop asked for, the item ends there after its first step; without, a stray wake costs
// nothing and the rest of the minute is waited.
void WorkQueueTest::wokenWait_data()
{
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<QList<unsigned>>("waits");
    QTest::addColumn<int>("steps");
    QTest::newRow("stop asked for") << true << QList<unsigned> { 60000 } << 1;
    QTest::newRow("a stray wake") << false << QList<unsigned> { 60000, 59000 } << 2;
}

void WorkQueueTest::wokenWait()
{
    QFETCH(bool, interrupted);
    QFETCH(QList<unsigned>, waits);
    QFETCH(int, steps);
    Sleeps sleeps;
    WorkQueue q;
    q.setTimersSleep(true);
    QList<unsigned> asked;
    platform::setWaiter([&asked](unsigned ms) {
        asked << ms;
        return asked.size() == 1 ? 1000u : ms;
    });
    q.setInterruptCheck([interrupted] { return interrupted; });
    QSignalSpy finished(&q, &WorkQueue::workFinished);
    int ran = 0;
    q.enqueue([&](WorkQueue::Done done) {
        ++ran;
        done.after(60000, [&ran, done] {
            ++ran;
            done();
        });
    });
    QVERIFY(q.runUntilIdle());
    QCOMPARE(asked, waits);
    QCOMPARE(ran, steps);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(kindOf(finished, 0), interrupted ? Fault::Kind::Stopped : Fault::Kind::None);
}

void WorkQueueTest::stopHandlerDecidesTheEnd()
{
    Sleeps sleeps;
    WorkQueue q;
    q.setTimersSleep(true);
    QSignalSpy finished(&q, &WorkQueue::workFinished);
    bool stopped = false;
    q.enqueue([](WorkQueue::Done) {},
        [&](WorkQueue::Done done) {
            stopped = done.stopRequested();
            done({ Fault::Kind::Stopped, QStringLiteral("ramp stopped at 40") });
        });
    q.enqueue([](WorkQueue::Done done) { done(); });
    QCOMPARE(q.pendingCount(), 1);
    q.clearPending();
    QCOMPARE(q.pendingCount(), 0);
    q.requestStop();
    QVERIFY(stopped);
    QVERIFY(!q.isBusy());
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).at(1).value<Fault>().text, QStringLiteral("ramp stopped at 40"));
}

// With a Qt event dispatcher the steps run from Qt timers, also while runUntilIdle waits.
void WorkQueueTest::runUntilIdleOnTheEventLoop()
{
    WorkQueue q;
    int steps = 0;
    q.enqueue([&](WorkQueue::Done done) {
        done.after(1, [&, done] {
            ++steps;
            done.after(1, [&, done] {
                ++steps;
                done();
            });
        });
    });
    QVERIFY(q.isBusy());
    QVERIFY(q.runUntilIdle(5000));
    QCOMPARE(steps, 2);
}

void WorkQueueTest::runUntilIdleTimesOut()
{
    Sleeps sleeps;
    WorkQueue q;
    q.setTimersSleep(true);
    WorkQueue::Done held;
    q.enqueue([&](WorkQueue::Done done) {
        held = done;
        done.after(1000, [] {});
    });
    QVERIFY(!q.runUntilIdle(30));
    QCOMPARE(sleeps.waits, QList<unsigned> { 30 });
    QVERIFY(q.isBusy());
    held();
    QVERIFY(q.runUntilIdle(0));
}

// A caller with no Qt event loop at all (a plain thread, as a Python interpreter's): the steps run
// in order, their waits through the platform's sleep.
void WorkQueueTest::runUntilIdleWithoutAnEventDispatcher()
{
    Sleeps sleeps;
    QStringList order;
    bool idle = false;
    std::thread plain([&] {
        WorkQueue q;
        q.enqueue([&](WorkQueue::Done done) {
            order << "a";
            done.after(40, [&, done] {
                order << "a2";
                done();
            });
        });
        q.enqueue([&](WorkQueue::Done done) {
            order << "b";
            done.after(5, [&order, done] {
                order << "b2";
                done();
            });
        });
        idle = q.runUntilIdle(1000);
    });
    plain.join();
    QVERIFY(idle);
    QCOMPARE(order, (QStringList { "a", "a2", "b", "b2" }));
    QCOMPARE(sleeps.waits, (QList<unsigned> { 40, 5 }));
}

QTEST_GUILESS_MAIN(WorkQueueTest)
#include "tst_workqueue.moc"
