// Change events pushed from a thread of its own. Tango's push takes the device's lock; a request
// may hold that lock while it waits on the session's thread, so a push made there would stall
// both. The session's thread only hands pushes to this one, which never waits on it.
#ifndef KR508_TANGO_EVENTPUSHER_H
#define KR508_TANGO_EVENTPUSHER_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tango508 {

class EventPusher
{
public:
    EventPusher();
    // Drops what is still waiting and ends the thread after the push in hand.
    ~EventPusher();
    EventPusher(const EventPusher &) = delete;
    EventPusher &operator=(const EventPusher &) = delete;

    // From any thread; never blocks on a push.
    void post(std::function<void()> push);
    // No more pushes run after this returns (the one in hand, if any, has ended).
    void halt();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_waiting;
    bool m_halted = false;
    std::thread m_thread;
};

} // namespace tango508

#endif
