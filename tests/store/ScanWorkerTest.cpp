#include "store/ScanWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace berthline {
namespace {

using namespace std::chrono_literals;

// The kept thread takes one job at a time, on a thread of its own, and takes
// the next once the first has returned; a job offered while it is busy is
// refused and left with the caller, who runs it elsewhere.
TEST(ScanWorkerTest, RunsOneJobAtATimeOffTheCallersThread) {
    ScanWorker worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> firstRanOn;
    std::function<void()> first = [&] {
        firstRanOn.set_value(std::this_thread::get_id());
        released.wait();
    };
    ASSERT_TRUE(worker.tryRun(first));
    auto ranOn = firstRanOn.get_future();
    ASSERT_EQ(ranOn.wait_for(10s), std::future_status::ready);
    EXPECT_NE(ranOn.get(), std::this_thread::get_id());

    // Busy: refused, and the job is still the caller's to run.
    std::atomic<int> secondRuns = 0;
    std::function<void()> second = [&] { ++secondRuns; };
    EXPECT_FALSE(worker.tryRun(second));
    ASSERT_TRUE(static_cast<bool>(second));
    second();
    EXPECT_EQ(secondRuns.load(), 1);

    release.set_value();
    // Free again once the first job has returned.
    std::promise<void> thirdRan;
    std::function<void()> third = [&] { thirdRan.set_value(); };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!worker.tryRun(third) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(thirdRan.get_future().wait_for(10s), std::future_status::ready);
}

// Ending the worker waits for the job in hand, so nothing it uses is gone
// while it still runs.
TEST(ScanWorkerTest, EndingWaitsForTheJobInHand) {
    std::atomic<bool> finished = false;
    std::promise<void> started;
    {
        ScanWorker worker;
        std::function<void()> job = [&] {
            started.set_value();
            std::this_thread::sleep_for(100ms);
            finished = true;
        };
        ASSERT_TRUE(worker.tryRun(job));
        started.get_future().wait();
    }
    EXPECT_TRUE(finished.load());
}

} // namespace
} // namespace berthline
