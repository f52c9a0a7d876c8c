// The potion panel's hold-key capture against a scripted key state: which
// key wins among keys first seen together, the second look that confirms a
// key, the wait until nothing is held, Esc, the time-out and a stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stop_token>
#include <thread>

#include "platform/fake/fake_backend.hpp"
#include "potminor/mana_key_capture.hpp"
#include "support/event_timing.hpp"
#include "support/scripted_keys.hpp"

using potminor::capture_key;
using potminor::CaptureTiming;
using testsupport::ScriptedKeys;
using namespace std::chrono_literals;

namespace {

struct CaptureTest : ::testing::Test {
    platform::FakeBackend& fake = platform::use_fake_backend();
    // Short enough for a test, long enough for the few passes a case needs.
    CaptureTiming timing{80ms, 100, 5ms, 2000ms};

    int capture(const ScriptedKeys::Rule& rule) {
        ScriptedKeys keys(fake, rule);
        return capture_key(std::stop_token{}, timing);
    }
};

struct WinnerCase {
    const char* name;
    std::set<int> together;  // first seen down in the same pass
    int stored;
};

}  // namespace

TEST_F(CaptureTest, AmongKeysFirstSeenTogetherMouseButtonsWinThenTheLowestCode) {
    const WinnerCase cases[] = {
        {"mouse button 5 alone", {5}, 5},
        {"left click", {1}, 1},
        {"middle click", {4}, 4},
        {"letter A", {65}, 65},
        {"F5", {116}, 116},
        {"numeric pad 3", {99}, 99},
        {"left Windows key", {91}, 91},
        {"A over S", {65, 83}, 65},
        {"Tab over Space", {9, 32}, 9},
        {"mouse button over a key", {65, 5}, 5},
        {"Esc with a letter cancels", {27, 65}, 27},
        {"Esc with a mouse button does not", {27, 2}, 2},
        {"left Shift seen as 16 and 160", {16, 160}, 16},
        {"Ctrl seen as 17 and 162", {17, 162}, 17},
    };
    for (const WinnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capture(ScriptedKeys::down_from(c.together, 3)), c.stored);
    }
}

TEST_F(CaptureTest, AKeySeenAloneInAnEarlierPassWinsOverLowerCodesThatFollow) {
    // The left Shift key going down between the query of 16 and of 160: one
    // pass sees 160 alone, and 160 is stored.
    EXPECT_EQ(capture([](int vk, int phase, int) { return (vk == 160 && phase >= 3) || (vk == 16 && phase >= 4); }),
              160);
}

TEST_F(CaptureTest, AKeyMustStillBeDownAtTheSecondLook) {
    // A is down for one pass only; S, already down in that pass, does not
    // count again until a pass has seen it up.
    ScriptedKeys keys(fake, [](int vk, int phase, int) {
        if (vk == 65) return phase == 3;
        if (vk == 83) return phase == 3 || phase >= 6;
        return false;
    });
    EXPECT_EQ(capture_key(std::stop_token{}, timing), 83);
    // S was stored on its first pass down after a pass that saw it up.
    const auto s = keys.queries_of(83);
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2].phase, 6);  // the pass
    EXPECT_EQ(s.back().phase, 7);         // the second look
    // A was looked at a second time right after its pass (then the next
    // pass's sweep looked at it once more) and dropped.
    const auto a = keys.queries_of(65);
    EXPECT_EQ(std::count_if(a.begin(), a.end(), [](const auto& q) { return q.phase == 4; }), 2);
}

TEST_F(CaptureTest, TheSecondLookWaitsLongestForOrdinaryKeys) {
    struct Case {
        int vk;
        double at_least_ms;
    } cases[] = {{2, 1}, {32, 2}, {65, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        ScriptedKeys keys(fake, ScriptedKeys::down_from({c.vk}, 3));
        ASSERT_EQ(capture_key(std::stop_token{}, timing), c.vk);
        const auto q = keys.queries_of(c.vk);
        ASSERT_GE(q.size(), 2u);
        EXPECT_GE(testsupport::ms_between(q[q.size() - 2].at, q.back().at), c.at_least_ms);
    }
}

TEST_F(CaptureTest, OnlyCodesOneTo254AreQueriedAndPriorityKeysFirst) {
    ScriptedKeys keys(fake, ScriptedKeys::down_from({70}, 4));
    ASSERT_EQ(capture_key(std::stop_token{}, timing), 70);
    std::set<int> seen;
    std::vector<int> pass;  // the queries of phase 2, a polling pass without keys
    for (const auto& q : keys.queries()) {
        seen.insert(q.vk);
        if (q.phase == 2) pass.push_back(q.vk);
    }
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 254);
    ASSERT_EQ(pass.size(), 254u);
    EXPECT_TRUE(std::equal(potminor::PRIORITY_KEYS.begin(), potminor::PRIORITY_KEYS.end(), pass.begin()));
    EXPECT_EQ(pass[40], 1);
}

TEST_F(CaptureTest, AKeyHeldAtTheStartCountsOnlyIfHeldThroughTheReleaseWait) {
    // Released during the release wait: never stored, the capture times out.
    timing.max_wait = 300ms;
    EXPECT_EQ(capture([](int vk, int, int nth) { return vk == 65 && nth <= 3; }), 0);

    // Held through all 100 attempts (about half a second): it is new to the
    // first pass and stored.
    timing.max_wait = 2000ms;
    const auto t0 = testsupport::Clock::now();
    EXPECT_EQ(capture([](int vk, int, int) { return vk == 65; }), 65);
    EXPECT_GE(testsupport::ms_since(t0), 80 + 100 * 5);
}

TEST_F(CaptureTest, NothingPressedEndsAfterTheWaitWithoutAKey) {
    timing.max_wait = 300ms;
    const auto t0 = testsupport::Clock::now();
    EXPECT_EQ(capture([](int, int, int) { return false; }), 0);
    const double took = testsupport::ms_since(t0);
    EXPECT_GE(took, 80 + 300);
    EXPECT_LT(took, 80 + 300 + testsupport::kSlackMs * 4);
}

TEST_F(CaptureTest, AStopEndsTheCaptureAtOnce) {
    timing.max_wait = 10000ms;
    ScriptedKeys keys(fake, [](int, int, int) { return false; });
    std::stop_source stop;
    const auto t0 = testsupport::Clock::now();
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    EXPECT_EQ(capture_key(stop.get_token(), timing), 0);
    EXPECT_LT(testsupport::ms_since(t0), 200 + testsupport::kSlackMs * 4);
}
