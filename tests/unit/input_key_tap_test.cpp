#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "input/key_tap.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"

using namespace input;
using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using namespace testsupport;

namespace {

class KeyTapTest : public ::testing::Test {
protected:
    void SetUp() override { bind_precise_sleep(); }
    // Unbinds the client, which refers to this test's backend.
    void TearDown() override {
        fake.set_interception(platform::FakeBackend::InterceptionMode::Missing);
        probe_interception();
    }

    // The key events only (no delays), as (kind, scan, flags).
    std::vector<FakeEvent> key_events() const {
        std::vector<FakeEvent> out;
        for (const auto& e : fake.events())
            if (e.kind == Kind::SendInputKey || e.kind == Kind::KeybdEvent) out.push_back(e);
        return out;
    }

    // Shortest of a few runs: a stall of the machine cannot make it long,
    // while a tap that sleeps its hold always is.
    static double shortest_call_ms(const std::function<void()>& call) {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto t0 = Clock::now();
            call();
            best = std::min(best, ms_between(t0, Clock::now()));
        }
        return best;
    }

    platform::FakeBackend& fake = platform::use_fake_backend();
};

void expect_scan_tap(const FakeEvent& down, const FakeEvent& up, Kind kind, unsigned scan, std::uint64_t extra) {
    EXPECT_EQ(down.kind, kind);
    EXPECT_EQ(up.kind, kind);
    EXPECT_EQ(down.vk, 0u);
    EXPECT_EQ(up.vk, 0u);
    EXPECT_EQ(down.scan, scan);
    EXPECT_EQ(up.scan, scan);
    EXPECT_EQ(down.flags, 8u);
    EXPECT_EQ(up.flags, 10u);
    EXPECT_EQ(down.extra, extra);
    EXPECT_EQ(up.extra, extra);
    if (kind == Kind::SendInputKey) {
        EXPECT_EQ(down.record.type, 1u);
        EXPECT_EQ(down.record.ii.ki.time, 0u);
        EXPECT_EQ(down.cb_size, 40);
    }
}

}  // namespace

TEST_F(KeyTapTest, PressKeyTapsTheScanCodeHeldTenMilliseconds) {
    const auto t0 = Clock::now();
    press_key(" q ");
    const auto t1 = Clock::now();
    const auto ev = key_events();
    ASSERT_EQ(ev.size(), 2u);
    expect_scan_tap(ev[0], ev[1], Kind::SendInputKey, 16, 512);
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 10.0);
    EXPECT_LT(ms_between(ev[0].at, ev[1].at), 10.0 + kSlackMs);
    EXPECT_LT(ms_between(t0, ev[0].at), 5.0 + kSlackMs);
    // no pause after the key up
    EXPECT_LT(ms_between(ev[1].at, t1), kSlackMs);
}

TEST_F(KeyTapTest, FastMinorHoldsFiveMilliseconds) {
    press_key_fast_minor("8");
    const auto ev = key_events();
    ASSERT_EQ(ev.size(), 2u);
    expect_scan_tap(ev[0], ev[1], Kind::SendInputKey, 9, 512);
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 5.0);
    EXPECT_LT(ms_between(ev[0].at, ev[1].at), 5.0 + kSlackMs);
}

TEST_F(KeyTapTest, PriorityPacketTapsEachCharacterInOrder) {
    send_priority_packet("12");
    auto ev = key_events();
    ASSERT_EQ(ev.size(), 4u);
    expect_scan_tap(ev[0], ev[1], Kind::SendInputKey, 2, 512);
    expect_scan_tap(ev[2], ev[3], Kind::SendInputKey, 3, 512);
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 10.0);
    EXPECT_GE(ms_between(ev[2].at, ev[3].at), 10.0);
    EXPECT_LT(ms_between(ev[1].at, ev[2].at), kSlackMs);

    fake.clear_events();
    send_priority_packet("F1");  // a text is split: F, then 1
    ev = key_events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].scan, 33u);
    EXPECT_EQ(ev[2].scan, 2u);

    fake.clear_events();
    send_priority_packet(
        "1#\xC3\xA7"
        "2");  // '#' and a non-ASCII letter are not keys
    ev = key_events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].scan, 2u);
    EXPECT_EQ(ev[2].scan, 3u);
}

TEST_F(KeyTapTest, EmptyOrUnlistedKeysSendAndSleepNothing) {
    fake.set_interception(platform::FakeBackend::InterceptionMode::Works);
    probe_interception();
    fake.clear_events();
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"press_key empty", [] { press_key(""); }},
        {"press_key blanks", [] { press_key("   "); }},
        {"press_key F9", [] { press_key("F9"); }},
        {"press_key F9 with jitter", [] { press_key("F9", 20); }},
        {"press_key 10", [] { press_key("10"); }},
        {"fast_minor empty", [] { press_key_fast_minor(""); }},
        {"fast_minor TAB", [] { press_key_fast_minor("TAB"); }},
        {"packet empty", [] { send_priority_packet(""); }},
        {"packet unlisted", [] { send_priority_packet("#,"); }},
        {"by_vk none", [] { _press_key_by_vk(0); }},
        {"by_vk left button", [] { _press_key_by_vk(1); }},
        {"by_vk unassigned", [] { _press_key_by_vk(7); }},
        {"interception empty", [] { press_key_interception(""); }},
        {"interception blanks", [] { press_key_interception("  "); }},
    };
    for (const auto& [what, call] : cases) {
        EXPECT_LT(shortest_call_ms(call), 3.0) << what;
        EXPECT_TRUE(fake.events().empty()) << what;
        fake.clear_events();
    }
}

TEST_F(KeyTapTest, PressKeyByVkUsesTheSystemScanCodeAndPauses) {
    const auto t0 = Clock::now();
    _press_key_by_vk('A');
    const auto t1 = Clock::now();
    const auto ev = key_events();
    ASSERT_EQ(ev.size(), 2u);
    expect_scan_tap(ev[0], ev[1], Kind::KeybdEvent, 30, 0);
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 10.0);
    EXPECT_GE(ms_between(ev[1].at, t1), 5.0);  // the pause after the key up
    EXPECT_GE(ms_between(t0, t1), 15.0);
    EXPECT_LT(ms_between(t0, t1), 15.0 + kSlackMs);
}

TEST_F(KeyTapTest, JitterDelaysTheKeyDownByAtMostItsBound) {
    for (int i = 0; i < 5; ++i) {
        fake.clear_events();
        const auto t0 = Clock::now();
        press_key("1", 20);
        const auto ev = key_events();
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_LT(ms_between(t0, ev[0].at), 20.0 + kSlackMs);
        EXPECT_GE(ms_between(ev[0].at, ev[1].at), 10.0);
    }
}

// With the precise sleeper and the fake's instant delay every wait of a tap
// is recorded as its interval, so jitter draws and holds can be counted.
TEST_F(KeyTapTest, JitterSleepsOnlyForPositiveDrawsWithinTheBound) {
    fake.set_sleeps(false);
    const KeyTap tap{KeyBackend::SendInput, 0, 10, 0, Sleeper::Precise};
    constexpr int kTaps = 400;
    for (int i = 0; i < kTaps; ++i) tap("W", 20);
    int jitters = 0, holds = 0;
    bool last_was_up = true;
    for (const auto& e : fake.events()) {
        if (e.kind == Kind::SendInputKey) {
            last_was_up = e.flags == 10;
            continue;
        }
        ASSERT_EQ(e.kind, Kind::NtDelayExecution);
        if (last_was_up) {  // before a key down: a jitter draw
            ++jitters;
            EXPECT_LT(e.interval, 0);
            EXPECT_GE(e.interval, -200000);
        } else {
            ++holds;
            EXPECT_EQ(e.interval, -100000);
        }
    }
    EXPECT_EQ(holds, kTaps);
    // about half of the draws are negative and sleep nothing
    EXPECT_GT(jitters, kTaps / 4);
    EXPECT_LT(jitters, kTaps * 3 / 4);

    fake.clear_events();
    for (int i = 0; i < 20; ++i) tap("W", 0);
    EXPECT_EQ(fake.events_of(Kind::NtDelayExecution).size(), 20u);  // holds only
}

// The rows other panels define are KeyTap values; their backend, extra info,
// hold, pause, sleeper and key subset reach the events in this order.
TEST_F(KeyTapTest, PolicyParametersShapeTheEvents) {
    fake.set_sleeps(false);
    struct Row {
        const char* what;
        KeyTap tap;
        const char* key;
        Kind kind;
        unsigned scan;  // 0: nothing sent
    };
    const Row rows[] = {
        {"engine", {KeyBackend::KeybdEvent, 0, 8, 0, Sleeper::Precise}, "f1", Kind::KeybdEvent, 59},
        {"attack",
         {KeyBackend::SendInput, 0, 10, 0, Sleeper::Precise, KEYS_WITHOUT_ENTER_ESC},
         " q",
         Kind::SendInputKey,
         16},
        {"attack enter",
         {KeyBackend::SendInput, 0, 10, 0, Sleeper::Precise, KEYS_WITHOUT_ENTER_ESC},
         "ENTER",
         Kind::SendInputKey,
         0},
        {"versus",
         {KeyBackend::KeybdEvent, 0, 10, 5, Sleeper::Precise, KEYS_WITHOUT_ENTER_ESC},
         "4",
         Kind::KeybdEvent,
         5},
        {"melee",
         {KeyBackend::KeybdEvent, 0, 3, 0, Sleeper::Precise, KEYS_WITHOUT_ENTER_ESC},
         "esc",
         Kind::KeybdEvent,
         0},
        {"assassin",
         {KeyBackend::KeybdEvent, 0, 10, 0, Sleeper::Precise, DIGITS_AND_F_KEYS},
         "F3",
         Kind::KeybdEvent,
         61},
        {"assassin Q",
         {KeyBackend::KeybdEvent, 0, 10, 0, Sleeper::Precise, DIGITS_AND_F_KEYS},
         "Q",
         Kind::KeybdEvent,
         0},
        {"potion", {KeyBackend::SendInput, 0, 5, 0, Sleeper::Precise}, "enter", Kind::SendInputKey, 28},
        {"main", {KeyBackend::SendInput, 512, 10, 0, Sleeper::Precise}, "space", Kind::SendInputKey, 57},
    };
    for (const Row& r : rows) {
        fake.clear_events();
        r.tap(r.key);
        const auto ev = fake.events();
        if (r.scan == 0) {
            EXPECT_TRUE(ev.empty()) << r.what;
            continue;
        }
        const std::size_t expected = r.tap.pause_ms > 0 ? 4 : 3;
        ASSERT_EQ(ev.size(), expected) << r.what;
        expect_scan_tap(ev[0], ev[2], r.kind, r.scan, r.tap.extra_info);
        EXPECT_EQ(ev[1].kind, Kind::NtDelayExecution) << r.what;
        EXPECT_EQ(ev[1].interval, static_cast<std::int64_t>(-r.tap.hold_ms * 10000)) << r.what;
        if (expected == 4) {
            EXPECT_EQ(ev[3].interval, static_cast<std::int64_t>(-r.tap.pause_ms * 10000)) << r.what;
        }
    }
}

TEST_F(KeyTapTest, SingleEventsAndScanTapsForHeldSequences) {
    const KeyTap raw{KeyBackend::KeybdEvent, 0, 0, 0};
    raw.down(31);
    raw.tap_scan(59);
    raw.up(31);
    const auto ev = key_events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].scan, 31u);
    EXPECT_EQ(ev[0].flags, 8u);
    EXPECT_EQ(ev[1].scan, 59u);
    EXPECT_EQ(ev[2].scan, 59u);
    EXPECT_EQ(ev[2].flags, 10u);
    EXPECT_EQ(ev[3].scan, 31u);
    EXPECT_EQ(ev[3].flags, 10u);
}

TEST_F(KeyTapTest, InterceptionTapsByClientName) {
    fake.set_interception(platform::FakeBackend::InterceptionMode::Works);
    ASSERT_TRUE(probe_interception());
    const std::pair<const char*, const char*> cases[] = {
        {" ESC ", "escape"}, {"F3", "f3"},       {"W", "w"}, {"w", "w"},   {"TAB", "tab"},
        {"space", "space"},  {"Enter", "enter"}, {"1", "1"}, {"F9", "f9"},
    };
    for (const auto& [key, name] : cases) {
        fake.clear_events();
        press_key_interception(key);
        const auto ev = fake.events();
        ASSERT_EQ(ev.size(), 2u) << key;
        EXPECT_EQ(ev[0].kind, Kind::InterceptionDown);
        EXPECT_EQ(ev[0].key_name, name);
        EXPECT_EQ(ev[1].kind, Kind::InterceptionUp);
        EXPECT_EQ(ev[1].key_name, name);
    }
}

TEST_F(KeyTapTest, InterceptionErrorsNeverReachTheCaller) {
    fake.set_interception(platform::FakeBackend::InterceptionMode::Works);
    probe_interception();
    fake.set_interception(platform::FakeBackend::InterceptionMode::Throws);  // driver gone later
    fake.clear_events();
    EXPECT_NO_THROW(press_key_interception("R"));
    EXPECT_TRUE(fake.events().empty());
}

TEST_F(KeyTapTest, ProbeTapsAOnceAndSetsTheFlag) {
    using Mode = platform::FakeBackend::InterceptionMode;
    fake.set_interception(Mode::Missing);
    EXPECT_FALSE(probe_interception());
    EXPECT_FALSE(HAS_INTERCEPTION);
    EXPECT_EQ(_interception(), nullptr);
    EXPECT_TRUE(fake.events().empty());

    fake.set_interception(Mode::Throws);
    EXPECT_FALSE(probe_interception());
    EXPECT_FALSE(HAS_INTERCEPTION);

    fake.set_interception(Mode::Works);
    EXPECT_TRUE(probe_interception());
    EXPECT_TRUE(HAS_INTERCEPTION);
    EXPECT_NE(_interception(), nullptr);
    const auto ev = fake.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, Kind::InterceptionDown);
    EXPECT_EQ(ev[0].key_name, "a");
    EXPECT_EQ(ev[1].kind, Kind::InterceptionUp);
    EXPECT_EQ(ev[1].key_name, "a");
}
