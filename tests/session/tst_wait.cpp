// The queue's wait on the operating system: a wake ends it at once, from another thread or from
// a signal handler, and a wake that comes first ends the next wait; a signal alone does not.
#include "platform_sleep.h"

#include <QtTest>
#include <atomic>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace {

// Far longer than any machine takes to pass a wake along; a broken wake fails by returning it.
constexpr unsigned kLong = 20000;

#ifndef _WIN32
extern "C" void wakeOnSignal(int)
{
    platform::wake();
}

extern "C" void ignoreSignal(int) { }
#endif

} // namespace

class TestWait : public QObject
{
    Q_OBJECT

private slots:
    void wakeFromAnotherThread();
    void wakeBeforeTheWait();
    void unwokenWaitRunsItsTime();
    void signalHandlerWakes();
    void signalAloneDoesNotEndIt();
};

void TestWait::wakeFromAnotherThread()
{
    std::atomic<bool> waiting { false };
    std::thread waker([&waiting] {
        // Bounded: the waiting thread is about to wait, whether it says so or not.
        for (int i = 0; i < 1000 && !waiting; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::wake();
    });
    waiting = true;
    const unsigned waited = platform::waitMs(kLong);
    waker.join();
    QVERIFY2(waited < kLong, qPrintable(QString::number(waited)));
}

void TestWait::wakeBeforeTheWait()
{
    platform::wake();
    QVERIFY(platform::waitMs(kLong) < kLong);
    // One wake, one wait: the next runs its time.
    QCOMPARE(platform::waitMs(5), 5u);
}

void TestWait::unwokenWaitRunsItsTime()
{
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(platform::waitMs(30), 30u);
    QVERIFY(clock.elapsed() >= 29);
    QCOMPARE(platform::waitMs(0), 0u);
}

void TestWait::signalHandlerWakes()
{
#ifdef _WIN32
    QSKIP("signals are a POSIX matter");
#else
    struct sigaction sa
    {
    };
    sa.sa_handler = wakeOnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction old
    {
    };
    QCOMPARE(::sigaction(SIGUSR1, &sa, &old), 0);
    const pthread_t self = pthread_self();
    std::thread sender([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(self, SIGUSR1);
    });
    const unsigned waited = platform::waitMs(kLong);
    sender.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    QVERIFY2(waited < kLong, qPrintable(QString::number(waited)));
#endif
}

void TestWait::signalAloneDoesNotEndIt()
{
#ifdef _WIN32
    QSKIP("signals are a POSIX matter");
#else
    struct sigaction sa
    {
    };
    sa.sa_handler = ignoreSignal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old
    {
    };
    QCOMPARE(::sigaction(SIGUSR2, &sa, &old), 0);
    const pthread_t self = pthread_self();
    std::thread sender([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pthread_kill(self, SIGUSR2);
    });
    QElapsedTimer clock;
    clock.start();
    const unsigned waited = platform::waitMs(60);
    sender.join();
    ::sigaction(SIGUSR2, &old, nullptr);
    QCOMPARE(waited, 60u);
    QVERIFY(clock.elapsed() >= 59);
#endif
}

QTEST_GUILESS_MAIN(TestWait)
#include "tst_wait.moc"
