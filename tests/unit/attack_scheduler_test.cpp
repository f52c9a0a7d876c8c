// The attack scheduler: its gates, picks, bursts and next times, pass by
// pass, and its timeline with the press worker on the fake backend.

#include <gtest/gtest.h>

#include <thread>

#include "atak_panel/attack_scheduler.hpp"
#include "atak_panel/press_worker.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/fake_attack_link.hpp"
#include "support/support.hpp"

using namespace atak_panel;
using namespace testsupport;
using platform::FakeEvent;
using std::chrono::milliseconds;

namespace {

double seconds_between(AttackClock::time_point a, AttackClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

class AttackSchedulerTest : public ::testing::Test {
public:
    void SetUp() override {
        input::bind_precise_sleep();
        link.slot_state = &slot_state;
        link.run = true;
        link.tick(Switch::chk_active);
        link.set_number(Field::edit_atk_speed, 765);
        shared.r_held = true;
    }

    void locate(SlotKey key, bool ticked = true) {
        slot_state.set_area(key, {100, 100 + 40 * key.slot, 32, 32});
        if (ticked) link.tick_slot(key);
    }
    // The command the pass handed over, if any (taken, so the next pass
    // starts with an empty store).
    std::optional<PressCommand> handed() {
        if (!press.event_is_set()) return std::nullopt;
        return press.take({});
    }

    platform::FakeBackend& fake = platform::use_fake_backend();
    FakeAttackLink link;
    AttackShared shared;
    SlotState slot_state;
    PressHandoff press;
    AttackScheduler scheduler{shared, link, slot_state, press};
    AttackClock::time_point t0 = AttackClock::now();
};

TEST_F(AttackSchedulerTest, EachGateAloneHoldsThePressAndRetriesIn8Ms) {
    locate({0, 0});
    struct Case {
        const char* what;
        std::function<void(AttackSchedulerTest&)> fail;
    };
    const std::vector<Case> cases{
        {"switch unticked", [](AttackSchedulerTest& t) { t.link.tick(Switch::chk_active, false); }},
        {"bot stopped", [](AttackSchedulerTest& t) { t.link.run = false; }},
        {"not engaged", [](AttackSchedulerTest& t) { t.shared.r_held = false; }},
        {"no slot areas", [](AttackSchedulerTest& t) { t.slot_state.set_areas({}); }},
        {"paused", [](AttackSchedulerTest& t) { t.shared._atk_paused = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        locate({0, 0});
        c.fail(*this);
        const auto next = scheduler.pass(t0, {});
        EXPECT_EQ(handed(), std::nullopt);
        EXPECT_TRUE(link.statuses().empty());
        EXPECT_NEAR(seconds_between(t0, next.at), 0.008, 1e-6);
        EXPECT_FALSE(next.press_time);  // slept to, not spun
        // Undo for the next case.
        link.tick(Switch::chk_active);
        link.run = true;
        shared.r_held = true;
        shared._atk_paused = false;
    }
}

TEST_F(AttackSchedulerTest, IntervalIsTheFieldStretchedBy13PercentOr082) {
    EXPECT_NEAR(AttackScheduler::interval_of(765), 0.86445, 1e-9);
    EXPECT_NEAR(AttackScheduler::interval_of(1000), 1.13, 1e-9);
    EXPECT_NEAR(AttackScheduler::interval_of(800), 0.904, 1e-9);
    EXPECT_NEAR(AttackScheduler::interval_of(std::nullopt), 0.82, 1e-9);
    EXPECT_LE(AttackScheduler::interval_of(-5), 0.0);
}

TEST_F(AttackSchedulerTest, PicksBarBySlotSkippingCoolingAndUnlocatedSlots) {
    locate({1, 0});
    locate({0, 4});
    link.tick_slot({0, 1});  // ticked, but no area: never fired
    locate({0, 2}, false);   // located, not ticked
    auto next = scheduler.pass(t0, {});
    EXPECT_EQ(handed(), (PressCommand{0, "5", false}));
    EXPECT_EQ(link.statuses().back(), "▶ F1 Slot 5  [F1+5]");
    EXPECT_TRUE(next.press_time);
    // The next press comes one interval later.
    EXPECT_NEAR(seconds_between(t0, next.at), 0.86445, 0.01);

    // Not yet marked by the watcher: the same slot again.
    next = scheduler.pass(next.at, {});
    EXPECT_EQ(handed(), (PressCommand{0, "5", false}));
    slot_state.add_active({0, 4});
    next = scheduler.pass(next.at, {});
    EXPECT_EQ(handed(), (PressCommand{1, "1", false}));
    EXPECT_EQ(link.statuses().back(), "▶ F2 Slot 1  [F2+1]");
}

TEST_F(AttackSchedulerTest, StatusTextsAreNamedAndPostedOnlyWhenTheyChange) {
    EXPECT_EQ(press_status_text({0, 2}, false), "▶ F1 Slot 3  [F1+3]");
    EXPECT_EQ(press_status_text({1, 9}, false), "▶ F2 Slot 10  [F2+0]");
    EXPECT_EQ(press_status_text({2, 9}, true), "🔥 F3 PATLA  Slot 10  [F3+0]");

    locate({1, 9});
    auto next = scheduler.pass(t0, {});
    next = scheduler.pass(next.at, {});
    EXPECT_EQ(handed(), (PressCommand{1, "0", false}));
    EXPECT_EQ(link.statuses(), (std::vector<std::string>{"▶ F2 Slot 10  [F2+0]"}));
}

TEST_F(AttackSchedulerTest, NothingToFireSaysRAkarOutsideTokatAndRetriesIn4Ms) {
    locate({0, 0});
    slot_state.add_active({0, 0});
    auto next = scheduler.pass(t0, {});
    EXPECT_EQ(handed(), std::nullopt);
    EXPECT_EQ(link.statuses(), (std::vector<std::string>{"R akar..."}));
    EXPECT_NEAR(seconds_between(t0, next.at), 0.004, 1e-6);
    EXPECT_FALSE(next.press_time);

    FakeAttackLink tokat_link;
    tokat_link.run = true;
    tokat_link.tick(Switch::chk_active);
    tokat_link.tick(Switch::chk_tokat_combo);
    tokat_link.tick_slot({0, 0});
    AttackScheduler tokat{shared, tokat_link, slot_state, press};
    tokat.pass(t0, {});
    EXPECT_TRUE(tokat_link.statuses().empty());
}

TEST_F(AttackSchedulerTest, F3BoxKeepsTheF3BarOutOfTheNormalPick) {
    locate({2, 0});
    link.tick(Switch::chk_f3_patla);
    scheduler.pass(t0, {});
    EXPECT_EQ(handed(), std::nullopt);
    link.tick(Switch::chk_f3_patla, false);
    scheduler.pass(t0, {});
    EXPECT_EQ(handed(), (PressCommand{2, "1", false}));
}

TEST_F(AttackSchedulerTest, F3BurstFiresTickedF3SlotsInOrderMarkingEachThenTheNormalPick) {
    locate({0, 3});
    locate({2, 0});
    locate({2, 2});
    link.tick_slot({2, 5});  // no area
    link.tick(Switch::chk_f3_patla);
    shared._f3_patla_active = true;

    auto next = scheduler.pass(t0, {});
    EXPECT_EQ(handed(), (PressCommand{2, "1", false}));
    EXPECT_EQ(link.statuses().back(), "🔥 F3 PATLA  Slot 1  [F3+1]");
    ASSERT_EQ(link.reports().size(), 1u);
    EXPECT_EQ(link.reports()[0].key, (SlotKey{2, 0}));
    EXPECT_TRUE(link.reports()[0].was_active);  // marked before the signal
    EXPECT_TRUE(next.press_time);

    next = scheduler.pass(next.at, {});
    EXPECT_EQ(handed(), (PressCommand{2, "3", false}));
    EXPECT_TRUE(shared._f3_patla_active);

    next = scheduler.pass(next.at, {});
    EXPECT_FALSE(shared._f3_patla_active);
    EXPECT_EQ(handed(), (PressCommand{0, "4", false}));
    EXPECT_EQ(link.reports().size(), 2u);
}

TEST_F(AttackSchedulerTest, BurstRequestWithoutF3SlotsIsClearedAndThePassFiresNormally) {
    locate({0, 0});
    shared._f3_patla_active = true;
    scheduler.pass(t0, {});
    EXPECT_FALSE(shared._f3_patla_active);
    EXPECT_EQ(handed(), (PressCommand{0, "1", false}));
    EXPECT_TRUE(link.reports().empty());
}

TEST_F(AttackSchedulerTest, CriticalPointDoesNotSpendTheInterval) {
    locate({0, 0});
    slot_state.set_skill_name({0, 0}, "CriticalPoint");
    auto next = scheduler.pass(t0, {});
    EXPECT_EQ(handed(), (PressCommand{0, "1", false}));
    EXPECT_FALSE(next.press_time);
    EXPECT_LT(seconds_between(t0, next.at), 0.1);
    next = scheduler.pass(next.at, {});
    EXPECT_EQ(handed(), (PressCommand{0, "1", false}));  // resubmitted
}

TEST_F(AttackSchedulerTest, CriticalPointInABurstGoesWithoutTheTokatFlag) {
    locate({2, 0});
    slot_state.set_skill_name({2, 0}, "CriticalPoint");
    link.tick(Switch::chk_tokat_combo);
    shared._f3_patla_active = true;
    const auto t = AttackClock::now();
    auto next = scheduler.pass(t, {});
    EXPECT_EQ(handed(), (PressCommand{2, "1", false}));
    EXPECT_LT(seconds_between(t, next.at), 0.1);
}

TEST_F(AttackSchedulerTest, TokatPressWaitsForThePressAndTheInterval) {
    locate({0, 0});
    link.tick(Switch::chk_tokat_combo);
    link.set_number(Field::edit_atk_speed, 100);  // 0.113 s
    // No worker: _press_done never comes, the wait ends after 0.113 + 0.5 s.
    const auto t = AttackClock::now();
    auto next = scheduler.pass(t, {});
    const double took = seconds_between(t, AttackClock::now());
    EXPECT_EQ(handed(), (PressCommand{0, "1", true}));
    EXPECT_GE(took, 0.613 - 0.002);
    EXPECT_LT(took, 0.613 + kSlackMs / 1000);
    EXPECT_FALSE(next.press_time);

    // With the worker the pass ends at wake_at, not earlier.
    std::jthread worker([&](std::stop_token st) { press_worker_loop(press, st); });
    const auto t2 = AttackClock::now();
    next = scheduler.pass(t2, {});
    const double took2 = seconds_between(t2, AttackClock::now());
    EXPECT_GE(took2, 0.113 - 0.001);
    EXPECT_LT(took2, 0.5);
    ASSERT_TRUE(press.wait_done(std::chrono::seconds(1), {}));
    const auto taps = fake.events_of(FakeEvent::Kind::SendInputKey);
    ASSERT_EQ(taps.size(), 8u);
    EXPECT_EQ(taps[4].scan, 17u);  // W
    EXPECT_EQ(taps[6].scan, 19u);  // R
}

TEST_F(AttackSchedulerTest, EngagingAgainWithinTheIntervalWaitsItOut) {
    locate({0, 0});
    auto next = scheduler.pass(t0, {});
    const auto first_until = next.at;
    EXPECT_TRUE(handed());
    shared.r_held = false;
    next = scheduler.pass(after(t0, 0.05), {});
    EXPECT_FALSE(handed());
    shared.r_held = true;
    next = scheduler.pass(after(t0, 0.3), {});
    EXPECT_FALSE(handed());
    EXPECT_TRUE(next.press_time);
    EXPECT_GE(next.at, first_until - milliseconds(1));
    next = scheduler.pass(next.at, {});
    EXPECT_TRUE(handed());
}

TEST_F(AttackSchedulerTest, ZeroIntervalStillWaitsAStepAfterAFire) {
    locate({0, 0});
    link.set_number(Field::edit_atk_speed, 0);
    const auto next = scheduler.pass(t0, {});
    EXPECT_TRUE(handed());
    EXPECT_FALSE(next.press_time);
    EXPECT_GT(next.at, t0);
}

// ---- timelines on the fake backend, with the press worker ------------------

class AttackTimelineTest : public AttackSchedulerTest {
public:
    void start() {
        shared._atk_thread_running = true;
        worker = std::jthread([this](std::stop_token st) { press_worker_loop(press, st); });
        loop = std::jthread([this](std::stop_token st) { scheduler.run(st); });
    }
    // Key-down times of the given scan code.
    std::vector<Clock::time_point> downs(unsigned scan) const {
        std::vector<Clock::time_point> out;
        for (const FakeEvent& e : fake.events_of(FakeEvent::Kind::SendInputKey))
            if (e.scan == scan && e.flags == 8) out.push_back(e.at);
        return out;
    }
    std::jthread worker;
    std::jthread loop;
};

TEST_F(AttackTimelineTest, FirstPressAtOnceThenOnePerStretchedInterval) {
    struct Case {
        std::optional<int> field;
        double expected;
    };
    for (const Case& c : {Case{765, 0.86445}, Case{800, 0.904}, Case{std::nullopt, 0.82}}) {
        SCOPED_TRACE(c.expected);
        platform::FakeBackend& f = platform::use_fake_backend();
        AttackShared sh;
        sh.r_held = true;
        sh._atk_thread_running = true;
        SlotState st;
        st.set_area({0, 0}, {1, 1, 32, 32});
        FakeAttackLink l;
        l.run = true;
        l.tick(Switch::chk_active);
        l.tick_slot({0, 0});
        l.set_number(Field::edit_atk_speed, c.field);
        PressHandoff h;
        AttackScheduler s{sh, l, st, h};
        const auto start_at = Clock::now();
        std::jthread w([&](std::stop_token tok) { press_worker_loop(h, tok); });
        std::jthread run([&](std::stop_token tok) { s.run(tok); });
        ASSERT_TRUE(wait_until([&] { return f.events_of(FakeEvent::Kind::SendInputKey).size() >= 8; },
                               std::chrono::seconds(5)));
        run.request_stop();
        std::vector<Clock::time_point> f1;
        for (const FakeEvent& e : f.events_of(FakeEvent::Kind::SendInputKey))
            if (e.scan == 59 && e.flags == 8) f1.push_back(e.at);
        ASSERT_GE(f1.size(), 2u);
        EXPECT_LT(ms_between(start_at, f1[0]), 50.0 + kSlackMs);
        const double gap = ms_between(f1[0], f1[1]) / 1000.0;
        // Key-downs, not submissions: a worker that woke late for the first
        // press shortens the gap by its delay.
        EXPECT_GE(gap, c.expected - 0.03);
        EXPECT_LT(gap, c.expected + kSlackMs / 1000);
    }
}

TEST_F(AttackTimelineTest, ZeroIntervalPostsABoundedNumberOfTexts) {
    locate({0, 0});
    locate({0, 1});
    link.set_number(Field::edit_atk_speed, 0);
    start();
    std::this_thread::sleep_for(milliseconds(100));
    slot_state.add_active({0, 0});
    std::this_thread::sleep_for(milliseconds(100));
    loop.request_stop();
    loop.join();
    // Two slot_state, two texts: not one per pass.
    EXPECT_EQ(link.statuses(), (std::vector<std::string>{"▶ F1 Slot 1  [F1+1]", "▶ F1 Slot 2  [F1+2]"}));
}

TEST_F(AttackTimelineTest, StopWakesALongInterval) {
    locate({0, 0});
    link.set_number(Field::edit_atk_speed, 99999);  // 113 s
    start();
    ASSERT_TRUE(wait_until([&] { return !downs(59).empty(); }, std::chrono::seconds(2)));
    std::this_thread::sleep_for(milliseconds(50));
    const auto t = Clock::now();
    loop.request_stop();
    loop.join();
    EXPECT_LT(ms_since(t), 100.0 + kSlackMs);
    EXPECT_EQ(downs(59).size(), 1u);
}

}  // namespace
