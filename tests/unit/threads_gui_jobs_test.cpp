// Work on a worker, its follow-up on the GUI thread: the follow-up sees the
// work's result on the thread that made the jobs, a failing work runs no
// follow-up, and a shutdown abandons what is still running at once.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "threads/gui_jobs.hpp"
#include "threads/threads.hpp"
#include "support/qt_app.hpp"
#include "support/support.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(GuiJobs, TheFollowUpRunsOnTheGuiThreadWithTheWorksResult) {
    testsupport::ensure_qapplication();
    threads::GuiJobs jobs;
    const auto gui = std::this_thread::get_id();
    std::thread::id worker;
    std::string got;
    std::thread::id then_on;
    ASSERT_TRUE(jobs.run(
        [&](std::stop_token) {
            worker = std::this_thread::get_id();
            return std::string("result");
        },
        [&](std::string r) {
            got = std::move(r);
            then_on = std::this_thread::get_id();
        }));
    EXPECT_EQ(jobs.pending(), 1u);
    ASSERT_TRUE(testsupport::wait_until([&] { return jobs.pending() == 0; }, 5s));
    EXPECT_EQ(got, "result");
    EXPECT_NE(worker, gui);
    EXPECT_EQ(then_on, gui);

    // A work that throws runs no follow-up and leaves nothing pending.
    bool ran = false;
    jobs.run([](std::stop_token) -> int { throw std::runtime_error("no"); }, [&](int) { ran = true; });
    bool plain = false;
    jobs.run([](std::stop_token) {}, [&] { plain = true; });
    ASSERT_TRUE(testsupport::wait_until([&] { return jobs.pending() == 0; }, 5s));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(plain);
}

TEST(GuiJobs, ShutdownStopsTheWorkAndDropsTheFollowUps) {
    testsupport::ensure_qapplication();
    threads::GuiJobs jobs;
    std::atomic<bool> stopped{false};
    bool followed = false;
    jobs.run(
        [&](std::stop_token stop) {
            // Stands in for a download that never answers.
            threads::sleep_for(stop, std::chrono::hours(1));
            stopped = stop.stop_requested();
        },
        [&] { followed = true; });
    // One that has finished, its follow-up not yet run.
    jobs.run([](std::stop_token) {}, [&] { followed = true; });
    std::this_thread::sleep_for(50ms);
    const auto t0 = Clock::now();
    jobs.shutdown();
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_TRUE(stopped.load());
    testsupport::wait_until([] { return false; }, 100ms);  // let posted events run, if any were left
    EXPECT_FALSE(followed);
    EXPECT_FALSE(jobs.run([](std::stop_token) {}, [] {})) << "no job starts after shutdown";
}
