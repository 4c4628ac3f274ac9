// The remote suites' bounded wait: the server answers through the event loop.
#ifndef TESTS_REMOTE_WAITFOR_H
#define TESTS_REMOTE_WAITFOR_H

#include <QtTest>

namespace remotetest {

constexpr int kWaitMs = 5000;

// Runs the event loop until done() holds or the time is up; whether it holds.
template <typename F> bool waitFor(F done)
{
    for (int i = 0; i < kWaitMs / 10 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

} // namespace remotetest

#endif
