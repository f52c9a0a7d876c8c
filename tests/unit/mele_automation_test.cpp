// The melee automation's parts that need no widget: the key output on both
// paths, the R + skill cache and loops, the hotkey monitor and the HP
// reaction rule, against the fake backend.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "input/hotkey_monitor.hpp"
#include "input/key_tap.hpp"
#include "input/timing.hpp"
#include "mele_panel/hp_reactions.hpp"
#include "mele_panel/keys.hpp"
#include "mele_panel/r_rhythm.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/support.hpp"
#include "threads/run_flag.hpp"

using namespace std::chrono_literals;
using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using testsupport::Clock;
using testsupport::ms_between;

namespace {

class MeleTest : public ::testing::Test {
protected:
    void TearDown() override {
        fake.set_interception(platform::FakeBackend::InterceptionMode::Missing);
        input::probe_interception();
    }
    std::vector<FakeEvent> keys() const {
        std::vector<FakeEvent> out;
        for (const auto& e : fake.events())
            if (e.kind == Kind::KeybdEvent || e.kind == Kind::InterceptionDown || e.kind == Kind::InterceptionUp)
                out.push_back(e);
        return out;
    }
    // Scan codes of the key downs recorded so far.
    std::vector<unsigned> downs_of(unsigned scan) const {
        std::vector<unsigned> out;
        for (const auto& e : keys())
            if (e.kind == Kind::KeybdEvent && e.flags == 8 && e.scan == scan) out.push_back(e.scan);
        return out;
    }
    platform::FakeBackend& fake = platform::use_fake_backend();
};

// ---- key output ----------------------------------------------------------------

TEST_F(MeleTest, PressKeyTapsByScanCodeWithoutTheDriver) {
    struct Case {
        const char* key;
        int scan;  // 0: nothing is sent
    };
    const Case cases[] = {{"r", 19},    {" R ", 19}, {"R", 19}, {"F1", 59}, {"SPACE", 57}, {"8", 9},
                          {"ENTER", 0}, {"ESC", 0},  {"F9", 0}, {"TAB", 0}, {"  ", 0},     {"", 0}};
    input::probe_interception();  // no client: the scan-code path
    ASSERT_FALSE(input::HAS_INTERCEPTION.load());
    for (const Case& c : cases) {
        fake.clear_events();
        const auto t0 = Clock::now();
        mele_panel::press_key(c.key);
        const double took = ms_between(t0, Clock::now());
        const auto ev = keys();
        if (c.scan == 0) {
            EXPECT_TRUE(ev.empty()) << '"' << c.key << '"';
            continue;
        }
        ASSERT_EQ(ev.size(), 2u) << c.key;
        EXPECT_EQ(ev[0].vk, 0u);
        EXPECT_EQ(ev[0].scan, static_cast<unsigned>(c.scan)) << c.key;
        EXPECT_EQ(ev[0].flags, 8u);
        EXPECT_EQ(ev[0].extra, 0u);
        EXPECT_EQ(ev[1].scan, static_cast<unsigned>(c.scan));
        EXPECT_EQ(ev[1].flags, 10u);
        EXPECT_EQ(ev[1].extra, 0u);
        EXPECT_GE(ms_between(ev[0].at, ev[1].at), 2.5) << "held 3 ms";
        // No pause after the key up.
        EXPECT_LT(ms_between(ev[1].at, t0 + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double, std::milli>(took))),
                  testsupport::kSlackMs);
    }
}

TEST_F(MeleTest, PressKeyGoesThroughTheDriverByNameOnceTheProbeWorked) {
    fake.set_interception(platform::FakeBackend::InterceptionMode::Works);
    ASSERT_TRUE(input::probe_interception());
    const std::pair<const char*, const char*> cases[] = {{"r", "r"},         {" R ", "r"},       {"F1", "f1"},
                                                         {"SPACE", "space"}, {"ENTER", "enter"}, {"ESC", "escape"},
                                                         {"F9", "f9"},       {"Z", "z"}};
    for (const auto& [key, name] : cases) {
        fake.clear_events();
        mele_panel::press_key(key);
        const auto ev = keys();
        ASSERT_EQ(ev.size(), 2u) << key;
        EXPECT_EQ(ev[0].kind, Kind::InterceptionDown);
        EXPECT_EQ(ev[0].key_name, name);
        EXPECT_EQ(ev[1].kind, Kind::InterceptionUp);
        EXPECT_EQ(ev[1].key_name, name);
    }
    fake.clear_events();
    mele_panel::press_key("");
    EXPECT_TRUE(keys().empty());
    // The bar and slot keys of the combos never take the driver.
    mele_panel::key_down(59);
    mele_panel::key_up(59);
    const auto ev = keys();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, Kind::KeybdEvent);
    EXPECT_EQ(ev[1].kind, Kind::KeybdEvent);
}

TEST_F(MeleTest, AFailingDriverLeavesTheScanCodePath) {
    fake.set_interception(platform::FakeBackend::InterceptionMode::Throws);
    EXPECT_FALSE(input::probe_interception());
    fake.clear_events();
    mele_panel::press_key("R");
    const auto ev = keys();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, Kind::KeybdEvent);
    EXPECT_EQ(ev[0].scan, 19u);
}

// ---- the R + skill cache ------------------------------------------------------------

TEST(RCache, IntervalsFromTheFieldsWithTheirFallbacks) {
    struct Case {
        const char* text;
        double skill_s;
        double r_s;
    };
    const Case cases[] = {{"20", 0.02, 0.02},   {" 20 ", 0.02, 0.02}, {"50", 0.05, 0.05},   {"0", 0.001, 0.001},
                          {"-5", 0.001, 0.001}, {"", 0.01, 0.001},    {"abc", 0.01, 0.001}, {"2.5", 0.01, 0.001}};
    mele_panel::RRhythm rhythm([] { return false; });
    for (const Case& c : cases) {
        rhythm.update_cache(
            {.r_speed = c.text, .r_hizi = c.text, .skill_no = "5", .r_chk = true, .basili_tut = false, .r_tus_vk = 70});
        EXPECT_DOUBLE_EQ(rhythm._cache_skill_delay.load(), c.skill_s) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(rhythm._cache_r_delay.load(), c.r_s) << '"' << c.text << '"';
    }
    EXPECT_EQ(rhythm._cache_skill_no.load(), '5');
    EXPECT_TRUE(rhythm._cache_r_chk.load());
    EXPECT_FALSE(rhythm._cache_basili_tut.load());
    EXPECT_EQ(rhythm._cache_r_tus_vk.load(), 70);
}

// ---- the R + skill loops --------------------------------------------------------------

class RRhythmTest : public MeleTest {
protected:
    static constexpr int TRIGGER = 70;  // "F"
    std::atomic<bool> run{true};
    mele_panel::RRhythm rhythm{[this] { return run.load(); }};

    void SetUp() override {
        input::probe_interception();
        rhythm.update_cache(
            {.r_speed = "20", .r_hizi = "10", .skill_no = "3", .r_chk = true, .basili_tut = true, .r_tus_vk = TRIGGER});
        rhythm.start();
    }
    void TearDown() override {
        rhythm.stop();
        MeleTest::TearDown();
    }
    std::size_t r_taps() const { return downs_of(19).size(); }
    std::size_t skill_taps() const { return downs_of(4).size(); }
};

TEST_F(RRhythmTest, HoldModeTapsBothKeysWhileTheTriggerIsHeld) {
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(keys().size(), 0u) << "nothing before the key goes down";
    fake.set_key_down(TRIGGER, true);
    std::this_thread::sleep_for(400ms);
    fake.set_key_down(TRIGGER, false);
    const auto released = Clock::now();
    std::this_thread::sleep_for(100ms);
    const std::size_t r = r_taps(), s = skill_taps();
    // 400 ms at 10 ms (+3 ms hold) and 20 ms (+3 ms): generous bounds.
    EXPECT_GE(r, 8u);
    EXPECT_LE(r, 41u);
    EXPECT_GE(s, 4u);
    EXPECT_LE(s, 21u);
    EXPECT_GT(r, s) << "R runs at the shorter interval";
    for (const auto& e : keys()) EXPECT_LT(ms_between(released, e.at), testsupport::kSlackMs);
    fake.clear_events();
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(keys().empty()) << "stopped after the release";
}

TEST_F(RRhythmTest, ToggleModeSwitchesOnARisingEdgeAndSurvivesAClosedGate) {
    rhythm.update_cache(
        {.r_speed = "20", .r_hizi = "10", .skill_no = "3", .r_chk = true, .basili_tut = false, .r_tus_vk = TRIGGER});
    fake.set_key_down(TRIGGER, true);
    std::this_thread::sleep_for(60ms);
    fake.set_key_down(TRIGGER, false);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(rhythm._r_toggle_active.load());
    EXPECT_GT(r_taps(), 3u) << "on after the release, without the key";

    // The bot stops: the taps stop, the toggle stays on.
    run.store(false);
    std::this_thread::sleep_for(80ms);
    fake.clear_events();
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(rhythm._r_toggle_active.load());
    // And the taps come back with the bot, without a key press.
    run.store(true);
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(r_taps(), 3u);

    // A second press switches them off.
    fake.set_key_down(TRIGGER, true);
    std::this_thread::sleep_for(60ms);
    fake.set_key_down(TRIGGER, false);
    std::this_thread::sleep_for(80ms);
    fake.clear_events();
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(keys().empty());
    EXPECT_FALSE(rhythm._r_toggle_active.load());
}

TEST_F(RRhythmTest, ACombosPauseStopsToggledTapsAndItsResumeWaitsOneSkillInterval) {
    rhythm.update_cache(
        {.r_speed = "100", .r_hizi = "10", .skill_no = "3", .r_chk = true, .basili_tut = false, .r_tus_vk = TRIGGER});
    fake.set_key_down(TRIGGER, true);
    std::this_thread::sleep_for(40ms);
    fake.set_key_down(TRIGGER, false);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(rhythm._r_active.load());

    const bool was = rhythm._r_active.load();
    const auto t0 = Clock::now();
    ASSERT_TRUE(rhythm.pause_for_combo());
    EXPECT_GE(ms_between(t0, Clock::now()), 45) << "50 ms before the combo's first step";
    EXPECT_FALSE(rhythm._r_active.load());
    std::this_thread::sleep_for(30ms);  // a tap under way ends
    fake.clear_events();
    std::this_thread::sleep_for(120ms);
    EXPECT_TRUE(keys().empty()) << "no taps during the combo";

    const auto resumed = Clock::now();
    rhythm.resume_after_combo(was);
    EXPECT_GE(ms_between(resumed, Clock::now()), 95) << "one skill interval";
    std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(downs_of(19).empty()) << "taps again";

    // Hold mode: nothing to pause.
    rhythm.update_cache(
        {.r_speed = "100", .r_hizi = "10", .skill_no = "3", .r_chk = true, .basili_tut = true, .r_tus_vk = TRIGGER});
    EXPECT_FALSE(rhythm.pause_for_combo());
}

TEST_F(RRhythmTest, AResumeAfterTheBotStoppedTapsNothing) {
    rhythm.update_cache(
        {.r_speed = "20", .r_hizi = "10", .skill_no = "3", .r_chk = true, .basili_tut = false, .r_tus_vk = TRIGGER});
    fake.set_key_down(TRIGGER, true);
    std::this_thread::sleep_for(40ms);
    fake.set_key_down(TRIGGER, false);
    std::this_thread::sleep_for(60ms);
    const bool was = rhythm._r_active.load();
    ASSERT_TRUE(was);
    ASSERT_TRUE(rhythm.pause_for_combo());
    run.store(false);  // the bot stops while the combo runs
    std::this_thread::sleep_for(60ms);
    fake.clear_events();
    rhythm.resume_after_combo(was);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(keys().empty());
    EXPECT_FALSE(rhythm._r_active.load());
}

TEST_F(RRhythmTest, WithoutATriggerKeyOrTheSwitchNothingIsTapped) {
    for (auto in :
         {mele_panel::RRhythm::Inputs{
              .r_speed = "10", .r_hizi = "1", .skill_no = "2", .r_chk = true, .basili_tut = true, .r_tus_vk = 0},
          mele_panel::RRhythm::Inputs{.r_speed = "10",
          .r_hizi = "1",
          .skill_no = "2",
          .r_chk = false,
          .basili_tut = true,
          .r_tus_vk = TRIGGER}}) {
        rhythm.update_cache(in);
        fake.set_key_down(TRIGGER, true);
        std::this_thread::sleep_for(150ms);
        fake.set_key_down(TRIGGER, false);
        EXPECT_TRUE(keys().empty());
    }
}

TEST(RRhythmStop, StoppingJoinsTheLoopsAtOnce) {
    platform::FakeBackend& fake = platform::use_fake_backend();
    auto rhythm = std::make_unique<mele_panel::RRhythm>([] { return true; });
    rhythm->update_cache(
        {.r_speed = "5000", .r_hizi = "5000", .skill_no = "2", .r_chk = true, .basili_tut = true, .r_tus_vk = 70});
    rhythm->start();
    fake.set_key_down(70, true);
    std::this_thread::sleep_for(60ms);  // both loops now sleep their 5 s interval
    const auto t0 = Clock::now();
    rhythm.reset();
    EXPECT_LT(ms_between(t0, Clock::now()), 1000);
    fake.set_key_down(70, false);
}

// ---- hotkey monitor -------------------------------------------------------------------

TEST_F(MeleTest, AHotkeyStartsItsActionOncePerPressAndAgainWhenTheGateReopens) {
    std::atomic<bool> gate{true};
    std::atomic<int> presses{0};
    const input::HotkeyMonitor monitor{
        .gate = [&] { return gate.load(); }, .vk = [] { return 71; }, .on_press = [&] { presses.fetch_add(1); }};
    std::jthread t([&](std::stop_token s) { monitor.run(s); });
    fake.set_key_down(71, true);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(presses.load(), 1) << "held: one start";
    fake.set_key_down(71, false);
    std::this_thread::sleep_for(50ms);
    fake.set_key_down(71, true);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(presses.load(), 2);
    // A closed gate forgets the key: still down when it opens, it is a new press.
    gate.store(false);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(presses.load(), 2);
    gate.store(true);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(presses.load(), 3);
    fake.set_key_down(71, false);
}

// A stopped bot: the monitor and the R trigger loop sleep on the run flag
// instead of polling it, and wake when it is set.
TEST_F(MeleTest, StoppedLoopsSleepOnTheRunFlagAndWakeWhenItIsSet) {
    threads::RunFlag run;
    std::atomic<int> gate_reads{0}, run_reads{0}, presses{0};
    const input::HotkeyMonitor monitor{.gate =
                                           [&] {
                                               gate_reads.fetch_add(1);
                                               return run.load();
                                           },
                                       .vk = [] { return 71; },
                                       .on_press = [&] { presses.fetch_add(1); },
                                       .wait_open = [&](std::stop_token s) { return run.wait_for(true, s); }};
    mele_panel::RRhythm rhythm(
        [&] {
            run_reads.fetch_add(1);
            return run.load();
        },
        [&](std::stop_token s) { return run.wait_for(true, s); });
    rhythm.update_cache(
        {.r_speed = "20", .r_hizi = "10", .skill_no = "3", .r_chk = true, .basili_tut = true, .r_tus_vk = 70});
    rhythm.start();
    std::jthread t([&](std::stop_token s) { monitor.run(s); });
    fake.set_key_down(71, true);
    std::this_thread::sleep_for(300ms);
    // Polling would have looked 30 (monitor, 10 ms) and 15 (trigger, 20 ms) times.
    EXPECT_LE(gate_reads.load(), 3);
    EXPECT_LE(run_reads.load(), 3);
    EXPECT_EQ(presses.load(), 0);
    run.store(true);
    EXPECT_TRUE(testsupport::wait_until([&] { return presses.load() == 1; }, 2s));
    EXPECT_TRUE(testsupport::wait_until([&] { return run_reads.load() > 3; }, 2s));
    // A stop request ends both waits at once.
    run.store(false);
    std::this_thread::sleep_for(50ms);
    const auto t0 = Clock::now();
    t.request_stop();
    t.join();
    rhythm.stop();
    EXPECT_LT(ms_between(t0, Clock::now()), 1000);
    fake.set_key_down(71, false);
}

// ---- the HP reaction rule --------------------------------------------------------------

TEST(HpReaction, ActsBelowTheThresholdOnly) {
    struct Case {
        const char* threshold;
        int hp;
        bool acts;
    };
    const Case cases[] = {{"30", 30, false},  {"30", 29, true},    {"30", 0, false},  {"30", -1, false},
                          {" 25 ", 24, true}, {"25.5", 10, false}, {"", 10, false},   {"abc", 10, false},
                          {"1", 1, false},    {"0", 1, false},     {"150", 99, true}, {"150", 0, false}};
    const auto now = mele_panel::ReactionClock::now();
    for (const Case& c : cases) {
        std::optional<mele_panel::ReactionClock::time_point> last;
        const mele_panel::ReactionTick tick{.box_ticked = true, .running = true, .threshold = c.threshold, .hp = c.hp};
        EXPECT_EQ(mele_panel::reaction_due(tick, now, last, mele_panel::FRENZY_INTERVAL), c.acts)
            << '"' << c.threshold << "\" at " << c.hp;
        EXPECT_EQ(last.has_value(), c.acts) << "stamped only when it acts";
    }
    std::optional<mele_panel::ReactionClock::time_point> last;
    EXPECT_FALSE(mele_panel::reaction_due({.box_ticked = false, .running = true, .threshold = "30", .hp = 5}, now, last,
                                          mele_panel::FRENZY_INTERVAL));
    EXPECT_FALSE(mele_panel::reaction_due({.box_ticked = true, .running = false, .threshold = "30", .hp = 5}, now, last,
                                          mele_panel::FRENZY_INTERVAL));
}

TEST(HpReaction, WaitsItsIntervalOnASteppedClock) {
    using namespace std::chrono;
    for (const auto interval : {mele_panel::FRENZY_INTERVAL, mele_panel::KRITIK_HP_INTERVAL}) {
        // A clock that reads zero ticks: "never acted" must not count as
        // "acted at time zero".
        const mele_panel::ReactionClock::time_point zero{};
        std::optional<mele_panel::ReactionClock::time_point> last;
        const mele_panel::ReactionTick low{.box_ticked = true, .running = true, .threshold = "30", .hp = 10};
        std::vector<milliseconds> acted;
        for (milliseconds t{0}; t <= 3 * interval; t += 500ms)
            if (mele_panel::reaction_due(low, zero + t, last, interval)) acted.push_back(t);
        ASSERT_EQ(acted.size(), 4u) << "at 0, 1, 2 and 3 intervals";
        for (std::size_t i = 0; i < acted.size(); ++i) EXPECT_EQ(acted[i], duration_cast<milliseconds>(interval * i));
        // One tick short of the interval is still too early.
        std::optional<mele_panel::ReactionClock::time_point> last2 = zero;
        EXPECT_FALSE(mele_panel::reaction_due(low, zero + interval - 500ms, last2, interval));
        EXPECT_TRUE(mele_panel::reaction_due(low, zero + interval, last2, interval));
    }
}

}  // namespace
