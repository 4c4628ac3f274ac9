/*
 * Runs work items one at a time, with an Item record shared between the queue and the Done handles
 * given to the work. pump() starts an item, which stays in m_current until finishItem() clears it,
 * whether through its Done or through a stop. Later steps go through schedule(), which wraps each
 * in a check of the item's state and leaves it to a Qt timer or to m_timed, the list
 * runUntilIdle() works through. m_pumping is true while a work or step is on the stack, and makes
 * nested calls leave the next start to the code that set it.
 */
#include "workqueue.h"

#include "platform_sleep.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace kr508 {

// Can outlive its turn for as long as a Done copy is held; finished then makes such copies do
// nothing.
struct WorkQueue::Done::Item
{
    quint64 id = 0;
    WorkQueue *queue = nullptr;
    Work work;
    StopHandler onStop;
    bool finished = false;
    // Never cleared, so it stays true during the steps a stop handler schedules.
    bool stop = false;
    // Bumped by a stop: the steps scheduled before it are dropped.
    int generation = 0;
};

WorkQueue::WorkQueue(QObject *parent)
    : QObject(parent)
{
    // Lets workFinished carry its Fault over a queued connection.
    qRegisterMetaType<kr508::Fault>();
}

WorkQueue::~WorkQueue()
{
    // Waiting items need no mark: a Done is first made in pump(), so only started items have
    // handles.
    m_pending.clear();
    if (m_current)
        m_current->finished = true;
}

void WorkQueue::Done::operator()(const Fault &fault) const
{
    if (m_item && !m_item->finished)
        m_item->queue->finishItem(m_item, fault);
}

void WorkQueue::Done::after(unsigned ms, std::function<void()> step) const
{
    if (m_item && !m_item->finished)
        m_item->queue->schedule(m_item, ms, std::move(step));
}

bool WorkQueue::Done::stopRequested() const
{
    return m_item && m_item->stop;
}

bool WorkQueue::Done::finished() const
{
    // A handle without an item counts as finished.
    return !m_item || m_item->finished;
}

quint64 WorkQueue::enqueue(Work work, StopHandler onStop)
{
    auto item = std::make_shared<Done::Item>();
    item->id = m_nextItem++;
    item->queue = this;
    item->work = std::move(work);
    item->onStop = std::move(onStop);
    m_pending.append(item);
    // May run the whole item, so workFinished can be emitted before the caller has its number.
    pump();
    return item->id;
}

bool WorkQueue::isBusy() const
{
    return m_current || !m_pending.isEmpty();
}

int WorkQueue::pendingCount() const
{
    return m_pending.size();
}

void WorkQueue::pump()
{
    // Nested: the loop below, or the step running now, starts the next item when it returns.
    if (m_pumping)
        return;
    m_pumping = true;
    bool ran = false;
    // An item that ends at once leaves m_current empty and the loop goes on; one that waits for a
    // later step ends the loop. Three items that each end at once run in one pass, with one idle()
    // after them.
    while (!m_current && !m_pending.isEmpty()) {
        m_current = m_pending.takeFirst();
        ran = true;
        const std::shared_ptr<Done::Item> item = m_current;
        Done done;
        done.m_item = item;
        // Taken out of the item, so a work that keeps a Done makes no cycle with it.
        const Work work = std::move(item->work);
        item->work = nullptr;
        if (work)
            work(done);
    }
    m_pumping = false;
    if (ran && !isBusy())
        emit idle();
}

// The caller passes a pointer of its own, not m_current: the reset below would empty that before
// item->id is read.
void WorkQueue::finishItem(const std::shared_ptr<Done::Item> &item, const Fault &fault)
{
    item->finished = true;
    item->onStop = nullptr;
    if (item == m_current)
        m_current.reset();
    // Emitted after m_current is cleared, so a slot that enqueues or asks isBusy() finds this item
    // gone.
    emit workFinished(item->id, fault);
    if (m_pumping)
        return;
    if (!isBusy()) {
        emit idle();
        return;
    }
    pump();
}

void WorkQueue::requestStop()
{
    const std::shared_ptr<Done::Item> item = m_current;
    if (!item || item->finished)
        return;
    item->stop = true;
    // A step scheduled under generation 0 no longer matches 1 and is dropped, while steps the
    // handler schedules from here on carry 1 and run.
    ++item->generation;
    if (item->onStop) {
        Done done;
        done.m_item = item;
        // Taken out before the call, so a second stop finds no handler and ends the item with the
        // Stopped fault.
        const StopHandler onStop = std::move(item->onStop);
        item->onStop = nullptr;
        onStop(done);
        return;
    }
    finishItem(item, { Fault::Kind::Stopped, QStringLiteral("stopped") });
}

void WorkQueue::clearPending()
{
    // Copied and emptied before any signal, so an item enqueued by a slot is not dropped with
    // these.
    const QList<std::shared_ptr<Done::Item>> dropped = m_pending;
    m_pending.clear();
    for (const std::shared_ptr<Done::Item> &item : dropped) {
        item->finished = true;
        emit workFinished(item->id, { Fault::Kind::Stopped, QStringLiteral("dropped") });
    }
    if (!isBusy() && !dropped.isEmpty())
        emit idle();
}

bool WorkQueue::useSleepTimers() const
{
    // Asked for each step, so steps of both kinds may be waiting at once.
    return m_timersSleep || !QAbstractEventDispatcher::instance(thread());
}

void WorkQueue::schedule(
    const std::shared_ptr<Done::Item> &item, unsigned ms, std::function<void()> step)
{
    const int generation = item->generation;
    const std::weak_ptr<Done::Item> weak = item;
    auto run = [this, weak, generation, step = std::move(step)] {
        const std::shared_ptr<Done::Item> it = weak.lock();
        if (!it || it->finished || it->generation != generation)
            return;
        // The step may end its item; the next one starts once the step has returned, never
        // inside it.
        const bool outer = m_pumping;
        // Restored to its earlier value, as a step may run in an event loop nested inside another
        // step.
        m_pumping = true;
        step();
        m_pumping = outer;
        if (outer)
            return;
        if (!m_current && !m_pending.isEmpty())
            pump();
        else if (!isBusy() && it->finished)
            emit idle();
    };
    if (useSleepTimers()) {
        Timed t;
        // With m_virtualMs at 40, a step after 50 ms is due at 90; order keeps steps of equal due
        // time in the order scheduled.
        t.due = m_virtualMs + qint64(ms);
        t.order = m_timedOrder++;
        t.item = item;
        t.step = std::move(run);
        m_timed.append(std::move(t));
        return;
    }
    // Capped because a larger unsigned value could turn negative as an int.
    QTimer::singleShot(int(std::min<unsigned>(ms, unsigned(INT_MAX))), this, std::move(run));
}

bool WorkQueue::runUntilIdle(int timeoutMs)
{
    // From inside an item's step the queue cannot become idle before that step returns.
    if (m_pumping)
        return !isBusy();
    QElapsedTimer clock;
    clock.start();
    const qint64 virtualStart = m_virtualMs;
    const auto spent = [&] { return clock.elapsed() + (m_virtualMs - virtualStart); };
    while (isBusy()) {
        if (timeoutMs >= 0 && spent() >= timeoutMs)
            return false;
        // Steps of items that have ended are dropped on the way.
        m_timed.erase(std::remove_if(m_timed.begin(), m_timed.end(),
                          [](const Timed &t) {
                              const std::shared_ptr<Done::Item> it = t.item.lock();
                              return !it || it->finished;
                          }),
            m_timed.end());
        if (!m_timed.isEmpty()) {
            auto next = std::min_element(
                m_timed.begin(), m_timed.end(), [](const Timed &a, const Timed &b) {
                    return a.due != b.due ? a.due < b.due : a.order < b.order;
                });
            // Taken out before it runs, as the step may append to m_timed and invalidate the
            // iterator.
            Timed t = std::move(*next);
            m_timed.erase(next);
            if (t.due > m_virtualMs) {
                qint64 wait = t.due - m_virtualMs;
                if (timeoutMs >= 0)
                    wait = std::min<qint64>(wait, std::max<qint64>(0, timeoutMs - spent()));
                // Only the time reported as waited is added. Due at 90 and woken at 60 instead,
                // the step goes back with its due time and order, and the next round waits the
                // other 30.
                const unsigned waited = platform::waitMs(unsigned(wait));
                m_virtualMs += waited;
                if (m_virtualMs < t.due) {
                    m_timed.append(std::move(t));
                    // Woken early: a stop (Ctrl-C) acts now, never after the rest of the wait.
                    if (waited < wait && interrupted())
                        requestStop();
                    continue;
                }
            }
            t.step();
            continue;
        }
        if (!QAbstractEventDispatcher::instance(thread()))
            return false; // waiting for something that cannot come without an event loop
        QEventLoop loop;
        // Queued, so the quit arrives as an event of its own, not inside the emit.
        QMetaObject::Connection quit
            = connect(this, &WorkQueue::idle, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer slice;
        slice.setSingleShot(true);
        connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Wakes now and then to look at the sleeping timers and the time-out.
        slice.start(timeoutMs >= 0 ? int(std::max<qint64>(1, timeoutMs - spent())) : 50);
        if (isBusy() && m_timed.isEmpty())
            loop.exec();
        disconnect(quit);
    }
    return true;
}

} // namespace kr508
