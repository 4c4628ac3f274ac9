// Separate SpiApi objects on separate threads share the process's bridges: one object going
// must not close a bridge that another still uses.
#include "spibridge_test_support.h"

#include <atomic>
#include <future>
#include <spibridge/spiapi.h>
#include <thread>

using namespace spibridge_test;

namespace {

const SetCommandArg kAll { 2, 0xAA, 0xAA };
const SetVotegeArg kOne { { 512 } };
constexpr int kSends = 50;

using ThreadsTest = SpiBridgeTest;

// A is set up on one thread, B on another; A goes while B still sends.
TEST_F(ThreadsTest, OneObjectGoingLeavesTheOthersBridgeOpen)
{
    ch347sim_attach(0, 1, nullptr);
    std::promise<void> aReady, bReady, aGone;
    int bFailures = -1;

    std::thread a([&] {
        {
            SpiApi api;
            ASSERT_EQ(api.initUsbDevice().size(), 1u);
            aReady.set_value();
            bReady.get_future().wait();
        }
        aGone.set_value();
    });
    std::thread b([&] {
        aReady.get_future().wait();
        SpiApi api;
        const auto list = api.initUsbDevice();
        bReady.set_value();
        aGone.get_future().wait();
        bFailures = 0;
        for (int i = 0; i < kSends; ++i)
            bFailures += list.empty() || !api.applyArg(list[0], kAll, kOne) ? 1 : 0;
    });
    a.join();
    b.join();

    EXPECT_EQ(bFailures, 0);
    EXPECT_EQ(ch347sim_packets(0, 1), kSends);
    EXPECT_EQ(ch347sim_device_is_open(0), 0) << "the last holder closes it";
}

// Eight objects on eight threads, each set up, used and destroyed in its own time.
TEST_F(ThreadsTest, EightObjectsOnEightThreadsAllSend)
{
    ch347sim_attach(0, 1, nullptr);
    constexpr int kThreads = 8;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures] {
            SpiApi api;
            const auto list = api.initUsbDevice();
            for (int i = 0; i < kSends; ++i)
                failures += list.empty() || !api.applyArg(list[0], kAll, kOne) ? 1 : 0;
        });
    }
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ch347sim_packets(0, 1), kThreads * kSends);
    EXPECT_EQ(ch347sim_device_is_open(0), 0);
}

} // namespace
