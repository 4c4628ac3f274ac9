/*
 * Runs posted pushes one at a time, in the order posted, on a thread that sleeps while none waits
 * and ends once halted.
 */
#include "eventpusher.h"

#include "platform_process.h"

namespace tango508 {

// The thread is declared last, so run() starts with the mutex, queue and flag already built.
EventPusher::EventPusher()
    : m_thread([this] { run(); })
{
}

EventPusher::~EventPusher()
{
    halt();
}

void EventPusher::post(std::function<void()> push)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_halted)
            return;
        m_waiting.push_back(std::move(push));
    }
    m_wake.notify_one();
}

void EventPusher::halt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_halted = true;
        m_waiting.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void EventPusher::run()
{
    platform::nameThisThread("kr508-push");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_halted || !m_waiting.empty(); });
        if (m_halted)
            return;
        std::function<void()> push = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Unlocked while the push runs, so post() and halt() can take the lock meanwhile.
        lock.unlock();
        push();
        lock.lock();
    }
}

} // namespace tango508
