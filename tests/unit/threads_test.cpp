#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/log.hpp"
#include "threads/run_flag.hpp"
#include "threads/threads.hpp"
#include "support/support.hpp"

using namespace std::chrono_literals;
using threads::ActionRegistry;
using threads::BusyFlag;
using threads::RestartableLoop;

TEST(SleepFor, SleepsTheWholeTimeUnlessStopped) {
    std::stop_source src;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(threads::sleep_for(src.get_token(), 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);

    EXPECT_TRUE(threads::sleep_ms(src.get_token(), -5)) << "a negative sleep is no sleep";

    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        src.request_stop();
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(threads::sleep_for(src.get_token(), 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "a stop request wakes the sleeper";
    EXPECT_FALSE(threads::sleep_for(src.get_token(), 1ms)) << "already stopped: no sleep";
}

TEST(BusyFlag, OnlyOneClaimAtATimeAndReleasedOnEveryPath) {
    BusyFlag flag;
    {
        auto first = flag.try_claim();
        ASSERT_TRUE(first);
        EXPECT_FALSE(flag.try_claim());
        EXPECT_TRUE(flag.is_set());
    }
    EXPECT_FALSE(flag.is_set());

    try {
        auto claim = flag.try_claim();
        ASSERT_TRUE(claim);
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag.is_set()) << "an exception releases the claim";

    // Many threads racing: exactly one wins each round.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<BusyFlag::Claim> kept(8);
        {
            std::vector<std::jthread> ts;
            for (int i = 0; i < 8; ++i)
                ts.emplace_back([&, i] {
                    while (!go) std::this_thread::yield();
                    auto c = flag.try_claim();
                    if (c) {
                        ++winners;
                        kept[i] = std::move(c);
                    }
                });
            go = true;
        }
        EXPECT_EQ(winners, 1);
        kept.clear();
        EXPECT_FALSE(flag.is_set());
    }
}

// Counts the bodies that run at once, and the most that ever did.
struct Overlap {
    std::atomic<int> alive{0};
    std::atomic<int> max_alive{0};
    void enter() {
        const int now = ++alive;
        int prev = max_alive.load();
        while (now > prev && !max_alive.compare_exchange_weak(prev, now)) {
        }
    }
    void leave() { --alive; }
};

TEST(RestartableLoop, QuickStopAndStartLeavesExactlyOneLoopRunning) {
    RestartableLoop loop;
    Overlap bodies;
    std::atomic<int> passes{0};
    auto body = [&](std::stop_token st) {
        bodies.enter();
        while (!st.stop_requested()) {
            ++passes;
            threads::sleep_for(st, 2ms);
        }
        bodies.leave();
    };
    ASSERT_TRUE(loop.start(body));
    EXPECT_FALSE(loop.start(body)) << "a second start while running does nothing";
    for (int i = 0; i < 20; ++i) {
        loop.stop();
        EXPECT_FALSE(loop.running());
        ASSERT_TRUE(loop.start(body));
    }
    // The retired loops end after their current pass; one stays.
    EXPECT_TRUE(testsupport::wait_until([&] { return bodies.alive == 1; }, 5s));
    EXPECT_EQ(bodies.max_alive, 1);
    int before = passes;
    EXPECT_TRUE(testsupport::wait_until([&] { return passes > before + 3; }, 5s)) << "the survivor keeps looping";
    loop.shutdown();
    EXPECT_EQ(bodies.alive, 0) << "shutdown joins every loop";
    EXPECT_FALSE(loop.start(body)) << "no loop starts after shutdown";
}

TEST(RestartableLoop, ALoopThatEndsOnItsOwnCanBeStartedAgain) {
    RestartableLoop loop;
    std::atomic<int> runs{0};
    ASSERT_TRUE(loop.start([&](std::stop_token) { ++runs; }));
    ASSERT_TRUE(testsupport::wait_until([&] { return runs == 1; }, 5s));
    EXPECT_TRUE(testsupport::wait_until([&] { return loop.start([&](std::stop_token) { ++runs; }); }, 5s));
    EXPECT_TRUE(testsupport::wait_until([&] { return runs == 2; }, 5s));
}

TEST(RestartableLoop, AnErrorEndsTheLoopWithoutEscaping) {
    RestartableLoop loop;
    std::atomic<int> runs{0};
    auto failing = [&](std::stop_token) {
        ++runs;
        throw std::runtime_error("pass failed");
    };
    ASSERT_TRUE(loop.start(failing));
    // The error stays inside the thread; the loop counts as ended and can start again.
    EXPECT_TRUE(testsupport::wait_until([&] { return runs == 1 && loop.start(failing); }, 5s));
    EXPECT_TRUE(testsupport::wait_until([&] { return runs == 2; }, 5s));
}

TEST(RestartableLoop, ARestartBeginsTheNewBodyOnlyAfterTheOldOneHasReturned) {
    RestartableLoop loop;
    Overlap running;
    std::atomic<int> bodies{0};
    // Each body's last pass outlasts its stop request by 30 ms, as a pass
    // that is tapping keys would: a new body must not begin meanwhile.
    auto body = [&](std::stop_token st) {
        ++bodies;
        running.enter();
        while (!st.stop_requested()) threads::sleep_for(st, 1ms);
        std::this_thread::sleep_for(30ms);
        running.leave();
    };
    ASSERT_TRUE(loop.start(body, "restarted"));
    ASSERT_TRUE(testsupport::wait_until([&] { return bodies == 1; }, 5s));
    for (int i = 0; i < 5; ++i) {
        loop.stop();
        ASSERT_TRUE(loop.start(body, "restarted")) << "a restart is never refused";
        EXPECT_TRUE(loop.running());
        std::this_thread::sleep_for(5ms);
    }
    // A run stopped while it waited for its predecessor never begins its
    // body; the last one does, and no two bodies ever ran at once.
    EXPECT_TRUE(testsupport::wait_until([&] { return bodies >= 2 && running.alive == 1; }, 10s));
    EXPECT_EQ(running.max_alive, 1) << "two bodies ran at once";
    loop.shutdown();
    EXPECT_EQ(running.alive, 0);
    EXPECT_EQ(running.max_alive, 1);
}

TEST(RestartableLoop, APublicRunFlagIsClaimedByStartAndGivenBackWhenTheBodyEnds) {
    std::atomic<bool> flag{false};
    RestartableLoop loop(flag);
    std::atomic<int> passes{0};
    std::atomic<int> runs{0};
    auto body = [&](std::stop_token st) {
        ++runs;
        while (loop.keep_going(st)) {
            ++passes;
            threads::sleep_for(st, 1ms);
        }
    };
    ASSERT_TRUE(loop.start(body));
    EXPECT_TRUE(flag.load()) << "start sets the public flag";
    EXPECT_FALSE(loop.start(body)) << "a set flag refuses a second start";

    // Clearing the flag from outside ends the loop after its pass; the flag
    // stays clear and a new start is taken.
    ASSERT_TRUE(testsupport::wait_until([&] { return passes > 0; }, 5s));
    flag.store(false);
    EXPECT_FALSE(loop.running());
    ASSERT_TRUE(loop.start(body));
    ASSERT_TRUE(testsupport::wait_until([&] { return runs == 2; }, 5s));
    loop.stop();
    EXPECT_FALSE(flag.load());

    // A flag set by someone else while no loop runs is a claim too: start
    // does nothing until it is cleared.
    flag.store(true);
    EXPECT_FALSE(loop.start(body));
    flag.store(false);

    // A body that returns on its own gives the flag back.
    ASSERT_TRUE(loop.start([&](std::stop_token) { ++runs; }));
    EXPECT_TRUE(testsupport::wait_until([&] { return runs == 3 && !flag.load(); }, 5s));
    EXPECT_TRUE(testsupport::wait_until([&] { return loop.start(body); }, 5s));
    loop.shutdown();
    EXPECT_FALSE(flag.load()) << "shutdown clears the flag";
    EXPECT_FALSE(loop.start(body));
    EXPECT_FALSE(flag.load()) << "a refused start leaves the flag clear";
}

TEST(ActionRegistry, RunsActionsAndJoinsThemAtShutdownWithAStopRequest) {
    ActionRegistry reg;
    std::atomic<int> finished{0};
    std::atomic<int> stopped_early{0};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(reg.spawn([&](std::stop_token st) {
            if (!threads::sleep_for(st, 30s)) ++stopped_early;
            ++finished;
        }));
    EXPECT_TRUE(testsupport::wait_until([&] { return reg.active() == 4; }, 5s));
    auto t0 = std::chrono::steady_clock::now();
    reg.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ(finished, 4) << "shutdown returns only after every action ended";
    EXPECT_EQ(stopped_early, 4);
    EXPECT_FALSE(reg.spawn([](std::stop_token) {})) << "nothing starts after shutdown";
}

TEST(ActionRegistry, FinishedActionsAreReapedAndErrorsStayInside) {
    ActionRegistry reg;
    std::atomic<int> ran{0};
    ASSERT_TRUE(reg.spawn([&](std::stop_token) { ++ran; }));
    ASSERT_TRUE(reg.spawn([&](std::stop_token) {
        ++ran;
        throw std::runtime_error("step failed");
    }));
    EXPECT_TRUE(testsupport::wait_until([&] { return ran == 2 && reg.active() == 0; }, 5s));
    reg.reap();
    EXPECT_EQ(reg.active(), 0u);
}

TEST(LogLine, WholeLinesFromManyThreadsNeverInterleave) {
    logging::LogCapture capture;
    {
        std::vector<std::jthread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    logging::log_line("[CD] thread " + std::to_string(t) + " line " + std::to_string(i));
            });
    }
    std::string text = capture.text();
    std::size_t lines = 0, pos = 0;
    while ((pos = text.find('\n', pos)) != std::string::npos) {
        ++lines;
        ++pos;
    }
    EXPECT_EQ(lines, 800u);
    EXPECT_TRUE(capture.contains("[CD] thread 3 line 199\n"));
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        ASSERT_EQ(line.rfind("[CD] thread ", 0), 0u) << line;
        start = end + 1;
    }
}

TEST(ThreadNames, LoopsAndActionsCarryTheNameTheyWereStartedWith) {
    std::mutex m;
    std::vector<std::string> seen;
    auto record = [&](std::stop_token) {
        std::lock_guard lock(m);
        seen.push_back(threads::thread_name());
    };
    {
        RestartableLoop loop;
        ASSERT_TRUE(loop.start(record, "skill-scan"));
        ActionRegistry registry;
        ASSERT_TRUE(registry.spawn(record, "shield-equip"));
        // Linux keeps 15 bytes of a name: a longer one is cut, not refused.
        ASSERT_TRUE(registry.spawn(record, "a-name-longer-than-fifteen"));
        ASSERT_TRUE(testsupport::wait_until(
            [&] {
                std::lock_guard lock(m);
                return seen.size() == 3;
            },
            5s));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a-name-longer-t", "shield-equip", "skill-scan"}));
    // The caller's own name is untouched.
    EXPECT_NE(threads::thread_name(), "skill-scan");
}

TEST(RunFlag, AWaiterSleepsUntilTheFlagIsSetOrStopIsRequested) {
    threads::RunFlag flag;
    std::atomic<int> woke{0};
    std::atomic<bool> result{false};
    std::jthread waiter([&](std::stop_token stop) {
        result = flag.wait_for(true, stop);
        woke.fetch_add(1);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woke.load(), 0);  // still waiting: nothing changed
    flag.store(true);
    ASSERT_TRUE(testsupport::wait_until([&] { return woke.load() == 1; }, 5s));
    EXPECT_TRUE(result.load());
    waiter.join();

    // Off again, a stop request ends the wait, reported as not reached.
    flag.store(false);
    std::jthread stopped([&](std::stop_token stop) {
        result = flag.wait_for(true, stop);
        woke.fetch_add(1);
    });
    std::this_thread::sleep_for(20ms);
    stopped.request_stop();
    ASSERT_TRUE(testsupport::wait_until([&] { return woke.load() == 2; }, 5s));
    EXPECT_FALSE(result.load());
    // A flag that already holds the value returns at once.
    flag.store(true);
    EXPECT_TRUE(flag.wait_for(true, std::stop_token{}));
}

TEST(RunSource, WaitsForTheFlagAndWithoutASourceSleepsUntilStopped) {
    // A source with no flag to wait on looks at running() until it holds.
    struct Polled : threads::RunSource {
        std::atomic<bool> on{false};
        mutable std::atomic<int> looks{0};
        bool running() const override {
            ++looks;
            return on.load();
        }
    } source;
    std::atomic<int> result{-1};
    std::jthread waiter([&](std::stop_token stop) { result = threads::wait_running(&source, stop) ? 1 : 0; });
    ASSERT_TRUE(testsupport::wait_until([&] { return source.looks.load() >= 2; }, 5s));
    EXPECT_EQ(result.load(), -1) << "still waiting while the flag is off";
    source.on = true;
    ASSERT_TRUE(testsupport::wait_until([&] { return result.load() == 1; }, 5s));
    waiter.join();

    // Without a source the bot never runs: the wait ends only by a stop, with false.
    result = -1;
    std::jthread sleeper([&](std::stop_token stop) { result = threads::wait_running(nullptr, stop) ? 1 : 0; });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(result.load(), -1);
    sleeper.request_stop();
    ASSERT_TRUE(testsupport::wait_until([&] { return result.load() == 0; }, 5s));
}
