// The attack panel's key taps, the press hand-off and the press worker.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "atak_panel/attack_keys.hpp"
#include "atak_panel/press_handoff.hpp"
#include "atak_panel/press_worker.hpp"
#include "atak_panel/tables.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"

using namespace atak_panel;
using namespace testsupport;
using platform::FakeEvent;

namespace {

std::vector<FakeEvent> key_events(const platform::FakeBackend& fake) {
    return fake.events_of(FakeEvent::Kind::SendInputKey);
}

// (scan, hold at least, ms) of each down/up pair, checking the records.
struct Tap {
    unsigned scan;
    double held_ms;
    FakeEvent down, up;
};
std::vector<Tap> taps_of(const std::vector<FakeEvent>& events) {
    std::vector<Tap> taps;
    for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
        const FakeEvent& d = events[i];
        const FakeEvent& u = events[i + 1];
        EXPECT_EQ(d.scan, u.scan);
        EXPECT_EQ(d.flags, 8u);
        EXPECT_EQ(u.flags, 10u);
        EXPECT_EQ(d.vk, 0u);
        EXPECT_EQ(d.extra, 0u);
        EXPECT_EQ(u.extra, 0u);
        EXPECT_EQ(d.cb_size, static_cast<int>(sizeof(platform::Input)));
        taps.push_back({d.scan, ms_between(d.at, u.at), d, u});
    }
    EXPECT_EQ(events.size() % 2, 0u);
    return taps;
}

class AttackPressTest : public ::testing::Test {
protected:
    void SetUp() override { input::bind_precise_sleep(); }
    platform::FakeBackend& fake = platform::use_fake_backend();
};

TEST_F(AttackPressTest, EachTapSendsItsScanCodeWithItsHold) {
    struct Case {
        const char* what;
        std::function<void()> tap;
        unsigned scan;
        double hold_ms;
    };
    const std::vector<Case> cases{
        {"press_key q between blanks", [] { press_key("  q "); }, 16, 10},
        {"press_key 0", [] { press_key("0"); }, 11, 10},
        {"press_key_fast 8", [] { press_key_fast("8"); }, 9, 5},
        {"press_r", [] { press_r(); }, 19, 10},
        {"F1", [] { press_fn_key(0); }, 59, 8},
        {"F3", [] { press_fn_key(2); }, 61, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clear_events();
        c.tap();
        const std::vector<Tap> taps = taps_of(key_events(fake));
        ASSERT_EQ(taps.size(), 1u);
        EXPECT_EQ(taps[0].scan, c.scan);
        EXPECT_GE(taps[0].held_ms, c.hold_ms - 0.5);
        EXPECT_LT(taps[0].held_ms, c.hold_ms + kSlackMs);
        // Through the precise sleep: one native delay of the hold.
        const auto delays = fake.events_of(FakeEvent::Kind::NtDelayExecution);
        ASSERT_EQ(delays.size(), 1u);
        EXPECT_EQ(delays[0].interval, static_cast<std::int64_t>(-c.hold_ms * 10000));
    }
}

TEST_F(AttackPressTest, NamesOutsideTheTableSendNothing) {
    for (const char* name : {"", "   ", "F12", "ENTER", "ESC", "Ğ"}) {
        SCOPED_TRACE(name);
        fake.clear_events();
        const auto t0 = Clock::now();
        press_key(name);
        press_key_fast(name);
        EXPECT_TRUE(fake.events().empty());
        EXPECT_LT(ms_since(t0), 5.0 + kSlackMs);
    }
}

TEST_F(AttackPressTest, SubmitReplacesAnUntakenCommandAndTakeEmptiesTheStore) {
    PressHandoff h;
    h.submit({0, "1", false});
    h.submit({1, "2", true});
    EXPECT_TRUE(h.event_is_set());
    EXPECT_FALSE(h.done_is_set());
    EXPECT_EQ(h.take({}), (PressCommand{1, "2", true}));
    // Taken and emptied at once: nothing waits any more.
    EXPECT_FALSE(h.event_is_set());
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop.request_stop();
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(h.take(stop.get_token()), std::nullopt);
    EXPECT_GE(ms_since(t0), 25.0);
}

TEST_F(AttackPressTest, WaitDoneTimesOutAndWakesForStop) {
    PressHandoff h;
    h.submit({0, "1", false});
    auto t0 = Clock::now();
    EXPECT_FALSE(h.wait_done(std::chrono::milliseconds(40), {}));
    EXPECT_GE(ms_since(t0), 39.0);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    t0 = Clock::now();
    EXPECT_FALSE(h.wait_done(std::chrono::seconds(60), stop.get_token()));
    EXPECT_LT(ms_since(t0), 20.0 + kSlackMs);
    h.set_done();
    EXPECT_TRUE(h.wait_done(std::chrono::seconds(1), {}));
}

// The worker's presses as (scan codes, in order).
std::vector<unsigned> scans(const std::vector<Tap>& taps) {
    std::vector<unsigned> out;
    for (const Tap& t : taps) out.push_back(t.scan);
    return out;
}

TEST_F(AttackPressTest, WorkerPressesFKeyThenSlotKeyAndInTokatModeWAndR) {
    PressHandoff h;
    std::jthread worker([&](std::stop_token st) { press_worker_loop(h, st); });

    h.submit({0, "3", false});
    EXPECT_FALSE(h.done_is_set());
    ASSERT_TRUE(h.wait_done(std::chrono::seconds(2), {}));
    std::vector<Tap> taps = taps_of(key_events(fake));
    ASSERT_EQ(scans(taps), (std::vector<unsigned>{59, 4}));
    EXPECT_GE(taps[0].held_ms, 7.5);
    EXPECT_GE(taps[1].held_ms, 9.5);
    // Right after the F-key's key-up.
    EXPECT_LT(ms_between(taps[0].up.at, taps[1].down.at), kSlackMs);

    // The worker runs at time-critical priority.
    bool raised = false;
    for (const FakeEvent& e : fake.events_of(FakeEvent::Kind::SetThreadPriority))
        raised = raised || (e.interval == 15 && e.thread == worker.get_id());
    EXPECT_TRUE(raised);

    fake.clear_events();
    h.submit({2, "0", true});
    ASSERT_TRUE(h.wait_done(std::chrono::seconds(2), {}));
    const auto done_at = Clock::now();
    taps = taps_of(key_events(fake));
    EXPECT_EQ(scans(taps), (std::vector<unsigned>{61, 11, 17, 19}));
    ASSERT_EQ(taps.size(), 4u);
    EXPECT_LE(taps.back().up.at, done_at);
}

TEST_F(AttackPressTest, TwoSubmitsBeforeTheWorkerWakesPressOnlyTheSecond) {
    PressHandoff h;
    h.submit({0, "1", false});
    h.submit({1, "5", false});
    std::jthread worker([&](std::stop_token st) { press_worker_loop(h, st); });
    ASSERT_TRUE(h.wait_done(std::chrono::seconds(2), {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(scans(taps_of(key_events(fake))), (std::vector<unsigned>{60, 6}));
}

TEST_F(AttackPressTest, CommandsSubmittedWhileTheWorkerPressesAreEachPressedOnce) {
    PressHandoff h;
    std::jthread worker([&](std::stop_token st) { press_worker_loop(h, st); });
    // Thirty different commands, submitted at varying moments of the
    // worker's taps: each one is pressed at most once, and the last one is.
    std::vector<PressCommand> sent;
    for (int i = 0; i < 30; ++i) {
        sent.push_back({i % 3, std::string(SLOT_KEYS[i / 3]), false});
        h.submit(sent.back());
        std::this_thread::sleep_for(std::chrono::microseconds(700 * (i % 7) + 200 * (i % 3)));
    }
    ASSERT_TRUE(h.wait_done(std::chrono::seconds(2), {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::vector<unsigned> got = scans(taps_of(key_events(fake)));
    ASSERT_EQ(got.size() % 2, 0u);
    std::set<std::pair<unsigned, unsigned>> seen;
    for (std::size_t i = 0; i < got.size(); i += 2) {
        EXPECT_TRUE(seen.insert({got[i], got[i + 1]}).second) << "pressed twice: " << got[i] << "+" << got[i + 1];
    }
    const auto last = sent.back();
    EXPECT_TRUE(seen.count({59u + last.fn_idx, 11u})) << "the last command was not pressed";
}

}  // namespace
