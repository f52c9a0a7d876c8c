// The cooldown timers on the GUI thread, and the whole cooldown road: the
// scheduler presses a slot, the game paints its red veil, the watcher marks
// it, the timer frees it again.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <opencv2/imgproc.hpp>

#include "atak_panel/attack_threads.hpp"
#include "atak_panel/cooldown_timers.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "logging/log.hpp"
#include "support/event_timing.hpp"
#include "support/fake_attack_link.hpp"
#include "support/support.hpp"

using namespace atak_panel;
using namespace testsupport;
using platform::FakeEvent;
using std::chrono::milliseconds;

namespace {

struct ReadyLog {
    std::vector<std::pair<SlotKey, bool>> calls;
    CooldownTimers::SetReady fn() {
        return [this](SlotKey k, bool r) { calls.push_back({k, r}); };
    }
};

TEST(CooldownTimers, AKnownSkillIsTimedCdMinus110MsThenFreedAndShownReady) {
    logging::LogCapture log;
    SlotState slot_state;
    ReadyLog ready;
    CooldownTimers timers(slot_state, ready.fn());
    const SlotKey key{0, 2};
    slot_state.set_skill_name(key, "Stroke");
    slot_state.add_active(key);

    const auto t0 = Clock::now();
    timers.on_cd_detected(key);
    ASSERT_EQ(ready.calls.size(), 1u);
    EXPECT_FALSE(ready.calls[0].second);
    EXPECT_TRUE(log.contains("[CD] F1 Slot 3  Stroke  390ms\n"));
    // A second report while the timer runs changes nothing.
    timers.on_cd_detected(key);
    EXPECT_EQ(ready.calls.size(), 1u);
    EXPECT_EQ(log.text(), "[CD] F1 Slot 3  Stroke  390ms\n");

    ASSERT_TRUE(wait_until([&] { return !slot_state.is_active(key); }, milliseconds(2000)));
    EXPECT_GE(ms_since(t0), 389.0);
    EXPECT_LT(ms_since(t0), 390.0 + kSlackMs);
    ASSERT_EQ(ready.calls.size(), 2u);
    EXPECT_EQ(ready.calls[1], (std::pair<SlotKey, bool>{key, true}));
    EXPECT_TRUE(log.contains("[CD] Bitti → F1 Slot 3  yeşil\n"));
    EXPECT_FALSE(timers.has_timer(key));
    // Free again: the next report starts a new timer.
    timers.on_cd_detected(key);
    EXPECT_TRUE(timers.has_timer(key));
}

TEST(CooldownTimers, ASlotWithoutAKnownSkillStaysBlockedWithoutALine) {
    logging::LogCapture log;
    SlotState slot_state;
    ReadyLog ready;
    CooldownTimers timers(slot_state, ready.fn());
    const SlotKey unnamed{1, 9};
    const SlotKey unknown{2, 0};
    slot_state.set_skill_name(unnamed, std::nullopt);
    slot_state.set_skill_name(unknown, "stroke");  // names are case-sensitive
    for (SlotKey k : {unnamed, unknown}) {
        slot_state.add_active(k);
        timers.on_cd_detected(k);
        EXPECT_FALSE(timers.has_timer(k));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.calls.size(), 2u);
    EXPECT_TRUE(slot_state.is_active(unnamed));
    EXPECT_TRUE(slot_state.is_active(unknown));
    EXPECT_EQ(log.text(), "");
    // Until calibration empties the set.
    slot_state.clear_active();
    EXPECT_FALSE(slot_state.is_active(unnamed));
}

TEST(CooldownTimers, TheTenthSlotIsSlot10) { EXPECT_EQ(cd_slot_text({1, 9}), "F2 Slot 10"); }

// ---- the road ----------------------------------------------------------------

// The game: when a slot's bar F-key and then its slot key arrive, it paints
// that slot red for the skill's cooldown.
class StandInGame {
public:
    StandInGame(platform::FakeBackend& fake, std::map<SlotKey, SlotArea> areas, milliseconds cooldown)
        : fake_(fake), areas_(std::move(areas)), cooldown_(cooldown) {
        for (const auto& [k, a] : areas_) paint(k, false);
    }
    // Looks at the key events since the last call; paints and unpaints.
    void step() {
        const auto events = fake_.events_of(FakeEvent::Kind::SendInputKey);
        for (; seen_ < events.size(); ++seen_) {
            const FakeEvent& e = events[seen_];
            if (e.flags != 8) continue;
            if (e.scan >= 59 && e.scan <= 61) {
                bar_ = static_cast<int>(e.scan) - 59;
            } else if (bar_ >= 0 && e.scan >= 2 && e.scan <= 11) {
                const SlotKey k{bar_, static_cast<int>(e.scan) - 2};
                if (areas_.count(k) && !red_until_.count(k)) {
                    presses.push_back({k, e.at});
                    red_until_[k] = e.at + cooldown_;
                    paint(k, true);
                }
                bar_ = -1;
            }
        }
        for (auto it = red_until_.begin(); it != red_until_.end();) {
            if (Clock::now() >= it->second) {
                paint(it->first, false);
                it = red_until_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<std::pair<SlotKey, Clock::time_point>> presses;

private:
    void paint(SlotKey k, bool red) {
        const SlotArea a = areas_.at(k);
        fake_.paint([&](cv::Mat& bgra) {
            bgra(cv::Rect(a.x, a.y, a.w, a.h)).setTo(red ? cv::Scalar(0, 0, 255, 255) : cv::Scalar(40, 160, 40, 255));
        });
    }
    platform::FakeBackend& fake_;
    std::map<SlotKey, SlotArea> areas_;
    milliseconds cooldown_;
    std::map<SlotKey, Clock::time_point> red_until_;
    std::size_t seen_ = 0;
    int bar_ = -1;
};

TEST(CooldownRoad, PressRedMarkedTimedFreedAndTheRotationMovesOn) {
    platform::FakeBackend& fake = platform::use_fake_backend();
    input::bind_precise_sleep();
    fake.set_screen_size(300, 300);
    logging::LogCapture log;

    const SlotKey a{0, 0}, b{0, 1};
    SlotState slot_state;
    const std::map<SlotKey, SlotArea> areas{{a, {10, 10, 32, 32}}, {b, {10, 50, 32, 32}}};
    slot_state.set_areas(areas);
    slot_state.set_baselines({{a, 0.0}, {b, 0.0}});
    slot_state.set_skill_name(a, "Stroke");  // 500 ms: a 390 ms timer
    slot_state.set_skill_name(b, "Stroke");
    slot_state.set_scan_order({a, b});
    StandInGame game(fake, areas, milliseconds(500));

    FakeAttackLink link;
    link.slot_state = &slot_state;
    ReadyLog ready;
    CooldownTimers timers(slot_state, ready.fn());
    // cd_detected is queued to this (the GUI) thread.
    QObject receiver;
    link.on_cd_detected([&](SlotKey k) {
        QMetaObject::invokeMethod(
            &receiver, [&timers, k] { timers.on_cd_detected(k); }, Qt::QueuedConnection);
    });
    link.run = true;
    link.tick(Switch::chk_active);
    link.tick_slot(a);
    link.tick_slot(b);
    link.set_number(Field::edit_atk_speed, 200);  // 226 ms
    AttackShared shared;
    shared.r_held = true;
    std::vector<Clock::time_point> active_at;
    {
        AttackThreads threads(shared, link, slot_state);
        threads.start();
        const auto end = Clock::now() + std::chrono::milliseconds(1700);
        bool was_active = false;
        while (Clock::now() < end) {
            game.step();
            const bool now_active = slot_state.is_active(a);
            if (now_active && !was_active) active_at.push_back(Clock::now());
            was_active = now_active;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    const auto& p = game.presses;
    ASSERT_GE(p.size(), 3u);
    // a, then b while a cools, then a again once its timer freed it.
    EXPECT_EQ(p[0].first, a);
    EXPECT_EQ(p[1].first, b);
    EXPECT_EQ(p[2].first, a);
    ASSERT_FALSE(active_at.empty());
    EXPECT_GE(ms_between(p[0].second, active_at[0]), 110.0);
    // Freed cd - 110 ms after it was marked, and pressed at the next pass.
    EXPECT_GE(ms_between(active_at[0], p[2].second), 389.0);
    EXPECT_TRUE(log.contains("[CD] F1 Slot 1  Stroke  390ms\n"));
    EXPECT_TRUE(log.contains("[CD] F1 Slot 2  Stroke  390ms\n"));
    EXPECT_TRUE(log.contains("[CD] Bitti → F1 Slot 1  yeşil\n"));
}

TEST(AttackThreadsShutdown, EveryThreadBusyStopsWithin1s) {
    platform::FakeBackend& fake = platform::use_fake_backend();
    input::bind_precise_sleep();
    fake.set_screen_size(300, 300);
    const SlotKey a{0, 0};
    SlotState slot_state;
    slot_state.set_areas({{a, {10, 10, 32, 32}}});
    slot_state.set_baselines({{a, 0.9}});  // never red enough: grabbing on
    slot_state.set_scan_order({a});
    FakeAttackLink link;
    link.run = true;
    link.tick(Switch::chk_active);
    link.tick(Switch::chk_oto_z);
    link.tick_slot(a);
    link.set_number(Field::edit_atk_speed, 99999);  // 113 s
    AttackShared shared;
    shared.r_held = true;
    auto threads = std::make_unique<AttackThreads>(shared, link, slot_state);
    threads->start();
    ASSERT_TRUE(
        wait_until([&] { return fake.events_of(FakeEvent::Kind::SendInputKey).size() >= 4; }, milliseconds(2000)));
    const int grabs = fake.grab_count();
    ASSERT_TRUE(wait_until([&] { return fake.grab_count() > grabs; }, milliseconds(1000)));
    const auto t = Clock::now();
    threads.reset();
    EXPECT_LT(ms_since(t), 1000.0);
}

}  // namespace
