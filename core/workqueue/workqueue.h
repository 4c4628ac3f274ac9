// One ordered queue of work, run cooperatively on the thread it lives in (the session's): work
// that must not interleave with other work (a ramp of many frames, one sample of a poller, an
// instrument's "*OPC?") goes on it. It knows nothing of boards.
//
// enqueue() appends an item, items run one at a time in the order they arrived, and an item ends
// when it calls its Done handle. An item may span event-loop turns: it schedules its next step
// with Done::after() (a timer of the queue, so the window is never blocked) and calls done()
// after its last step. Nothing of the next item runs before that, so a poller's read never lands
// between two frames of a ramp, and an item enqueued behind a ramp runs once the ramp has ended.
//
//   session.queue().enqueue([&session](kr508::WorkQueue::Done done) {
//       session.sendVoltage(2, 0xAA, 0xAA);
//       done.after(50, [&session, done] { session.sendVoltage(2, 0xAA, 0xAA); done(); });
//   });
//
// requestStop() ends the current item between two of its steps, so after a whole frame: the
// item's pending after() steps are dropped and, unless it gave its own stop handler (which must
// call done() itself, now or soon), the item is ended with a Stopped fault. Items still waiting
// are kept; clearPending() drops them. Within one step, Done::stopRequested() tells a long
// synchronous item to finish early.
//
// isBusy() is true from enqueue() until the last item has ended; idle() is emitted then.
// runUntilIdle() blocks a synchronous caller (kr508ctl, Python) until then: with a Qt event
// dispatcher it runs a local event loop (also inside a running one); without one, or after
// setTimersSleep(true), it runs the after() steps itself in due order, waiting through
// platform::waitMs, which tests replace so they never spend the wall clock. platform::wake()
// (kr508ctl's Ctrl-C handler) ends such a wait at once; the interrupt check then stops the item.
#ifndef KR508_WORKQUEUE_H
#define KR508_WORKQUEUE_H

#include "fault.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

namespace kr508 {

class WorkQueue : public QObject
{
    Q_OBJECT

public:
    class Done
    {
    public:
        // Ends the item (with a fault, when it failed); later calls do nothing.
        void operator()(const Fault &fault = Fault()) const;
        // Runs step after ms as part of this item, from the queue's timer; dropped if the item
        // has ended (done, stopped) meanwhile.
        void after(unsigned ms, std::function<void()> step) const;
        bool stopRequested() const;
        bool finished() const;

    private:
        friend class WorkQueue;
        struct Item;
        std::shared_ptr<Item> m_item;
    };
    using Work = std::function<void(Done)>;
    using StopHandler = std::function<void(Done)>;

    explicit WorkQueue(QObject *parent = nullptr);
    // The items still queued never run; their owners learn it from nothing, as the queue is
    // going away with them.
    ~WorkQueue() override;

    // Appends an item; it starts at once when the queue is idle (before enqueue returns), else
    // when the items before it have ended. Returns its number (from 1), as workFinished gives it.
    quint64 enqueue(Work work, StopHandler onStop = StopHandler());
    bool isBusy() const;
    int pendingCount() const; // items waiting behind the current one
    // Ends the current item after its step in flight (see above); nothing when idle.
    void requestStop();
    // Drops the items not yet started (each ends with a Stopped fault).
    void clearPending();
    // Blocks until the queue is idle; timeoutMs < 0 waits as long as it takes. False when it
    // timed out (the queue is still busy), and at once when called from inside an item's step.
    bool runUntilIdle(int timeoutMs = -1);
    // True: after() steps wait through platform::waitMs inside runUntilIdle() instead of a Qt
    // timer (also the only way without an event dispatcher).
    void setTimersSleep(bool on) { m_timersSleep = on; }
    // Asked when runUntilIdle's wait for the next step was woken (platform::wake), and by items
    // before each of their steps (interrupted()); true stops the current item (kr508ctl's
    // Ctrl-C).
    void setInterruptCheck(std::function<bool()> check) { m_interrupted = std::move(check); }
    bool interrupted() const { return m_interrupted && m_interrupted(); }

signals:
    void workFinished(quint64 item, const kr508::Fault &fault);
    void idle();

private:
    struct Timed
    {
        qint64 due = 0;
        quint64 order = 0;
        std::weak_ptr<Done::Item> item;
        std::function<void()> step;
    };

    void pump();
    void finishItem(const std::shared_ptr<Done::Item> &item, const Fault &fault);
    void schedule(const std::shared_ptr<Done::Item> &item, unsigned ms, std::function<void()> step);
    bool useSleepTimers() const;

    std::shared_ptr<Done::Item> m_current;
    QList<std::shared_ptr<Done::Item>> m_pending;
    quint64 m_nextItem = 1;
    bool m_pumping = false;
    bool m_timersSleep = false;
    QList<Timed> m_timed; // the sleeping timers' steps, in no order
    qint64 m_virtualMs = 0;
    quint64 m_timedOrder = 0;
    std::function<bool()> m_interrupted;
};

} // namespace kr508

#endif
