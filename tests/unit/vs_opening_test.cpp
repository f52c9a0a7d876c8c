// The versus opening on the fake backend: the keys it taps and their order,
// its waits, the slots it skips, the Light Feet box around it and the
// closing toggle tap; a stop ends it at its next wait.

#include <algorithm>
#include <array>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/fake_vs_link.hpp"
#include "vs/opening.hpp"

using namespace std::chrono_literals;
using platform::FakeEvent;
using testsupport::Clock;
using testsupport::ms_between;

namespace {

constexpr int F8 = 66, W = 17, R = 19, TOGGLE_F = 33;
int slot_scan(int key) { return key == 0 ? 11 : key + 1; }  // "1".."9" -> 2..10, "0" -> 11

struct Slots {
    std::array<bool, 10> ticked{};
    std::array<std::string, 10> action;
    Slots() {
        ticked.fill(true);
        action.fill(std::string(vs::ATAK_SKILLI));
    }
};

class VsOpeningTest : public ::testing::Test {
protected:
    void SetUp() override { fake = &platform::use_fake_backend(); }

    void run(std::stop_token stop = {}) {
        const vs::OpeningView view{
            .slot_ticked = [this](std::size_t i) { return slots.ticked[i]; },
            .slot_action = [this](std::size_t i) { return slots.action[i]; },
            .delay = [this](std::string_view action) { return action == vs::ATAK_SKILLI ? 0.0 : wait_s; },
        };
        vs::_run_sequence(stop, &link, view);
    }
    // The key downs in order (scan codes), every one followed by its up.
    std::vector<int> downs() const {
        std::vector<int> out;
        int open = -1;
        for (const FakeEvent& e : fake->events_of(FakeEvent::Kind::KeybdEvent)) {
            EXPECT_EQ(e.vk, 0u);
            EXPECT_TRUE(e.flags & vs::KEYEVENTF_SCANCODE);
            if (e.flags & vs::KEYEVENTF_KEYUP) {
                EXPECT_EQ(static_cast<int>(e.scan), open);
                open = -1;
            } else {
                EXPECT_EQ(open, -1);
                open = static_cast<int>(e.scan);
                out.push_back(open);
            }
        }
        return out;
    }
    // When the nth down (from 0) / the last up of a scan code went out.
    Clock::time_point down_at(int scan, int nth = 0) const {
        for (const FakeEvent& e : fake->events_of(FakeEvent::Kind::KeybdEvent))
            if (static_cast<int>(e.scan) == scan && !(e.flags & vs::KEYEVENTF_KEYUP) && nth-- == 0) return e.at;
        ADD_FAILURE() << "no down of " << scan;
        return {};
    }
    Clock::time_point last_up() const {
        const auto events = fake->events_of(FakeEvent::Kind::KeybdEvent);
        EXPECT_FALSE(events.empty());
        return events.empty() ? Clock::time_point{} : events.back().at;
    }

    platform::FakeBackend* fake = nullptr;
    testsupport::FakeVsLink link;
    Slots slots;
    double wait_s = 0.1;
};

std::vector<int> atak_skill(int key) { return {W, R, slot_scan(key), W}; }

TEST_F(VsOpeningTest, DefaultOpeningSkipsTheLockedSlotsAndEndsWithTheToggleKey) {
    link.lf.store(true);
    const auto start = Clock::now();
    run();
    std::vector<int> expected{F8};
    for (int key : {2, 3, 4, 5, 6, 8, 0})  // "1", "7" and "9" carry Light Feet, HP potion and minor heal
        for (int scan : atak_skill(key)) expected.push_back(scan);
    expected.push_back(TOGGLE_F);
    EXPECT_EQ(downs(), expected);
    // F8, 50 ms, then the first slot.
    EXPECT_GE(ms_between(down_at(F8), down_at(W)), 50);
    // The last slot is an attack skill: the attack interval (765 ms) before the toggle tap.
    const auto last_slot_w = down_at(W, 13);
    EXPECT_GE(ms_between(last_slot_w, down_at(TOGGLE_F)), 765);
    EXPECT_LT(ms_between(start, Clock::now()), 765 + 65 + 7 * 48 + testsupport::kSlackMs * 2);
    // The Light Feet box: unticked before the first slot, ticked again after the toggle tap.
    const auto posts = link.lf_posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_FALSE(posts[0].ticked);
    EXPECT_LT(posts[0].at, down_at(W));
    EXPECT_TRUE(posts[1].ticked);
    EXPECT_GE(posts[1].at, last_up());
    EXPECT_TRUE(link.lf.load());
}

TEST_F(VsOpeningTest, TheAttackWaitFollowsOnlyALastAttackSkill) {
    struct Case {
        const char* name;
        std::vector<int> ticked;  // slot indices
        int last;                 // the slot that plays last
        const char* last_action;
        const char* atk_speed;
        std::optional<std::string> lf_key;
        double min_gap_ms, max_gap_ms;  // last slot key up .. toggle down
    };
    const double slack = testsupport::kSlackMs;
    for (const Case& c : {
             Case{"attack skill, 765", {1}, 1, "Atak Skilli", "765", "1", 765, 765 + slack},
             Case{"attack skill, no number", {1}, 1, "Atak Skilli", "fast", "1", 820, 820 + slack},
             Case{"attack skill, empty", {1}, 1, "Atak Skilli", "", "1", 820, 820 + slack},
             Case{"attack skill, zero", {1}, 1, "Atak Skilli", "0", "1", 0, slack},
             Case{"attack skill, negative", {1}, 1, "Atak Skilli", "-300", "1", 0, slack},
             Case{"timed action: its own wait only", {1}, 1, "Yüzde 10", "765", "1", 100, 100 + slack},
             Case{"tenth locked, ninth an attack skill", {8, 9}, 8, "Atak Skilli", "765", "0", 765, 765 + slack},
         }) {
        SCOPED_TRACE(c.name);
        fake->clear_events();
        slots = Slots();
        slots.ticked.fill(false);
        for (int i : c.ticked) slots.ticked[static_cast<std::size_t>(i)] = true;
        slots.action[9] = "Yüzde 5";  // were the locked slot "0" played, it would end the opening
        slots.action[static_cast<std::size_t>(c.last)] = c.last_action;
        link.set_atk_speed(c.atk_speed);
        link.set_keys("7", "5", c.lf_key);
        run();
        const auto events = fake->events_of(FakeEvent::Kind::KeybdEvent);
        ASSERT_GE(events.size(), 4u);
        const FakeEvent& toggle_down = events[events.size() - 2];
        const FakeEvent& slot_up = events[events.size() - 3];
        ASSERT_EQ(toggle_down.scan, static_cast<unsigned>(TOGGLE_F));
        const double gap = ms_between(slot_up.at, toggle_down.at);
        EXPECT_GE(gap, c.min_gap_ms);
        EXPECT_LT(gap, c.max_gap_ms);
        const std::vector<int> keys = downs();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), slot_scan(0)), 0);
    }
}

TEST_F(VsOpeningTest, NothingToPlayStillTapsF8AndTheToggleKey) {
    link.lf.store(true);
    slots.ticked.fill(false);
    const auto start = Clock::now();
    run();
    EXPECT_EQ(downs(), (std::vector<int>{F8, TOGGLE_F}));
    EXPECT_GE(ms_between(down_at(F8), down_at(TOGGLE_F)), 50);
    EXPECT_LT(ms_between(start, Clock::now()), 65 + testsupport::kSlackMs);
    ASSERT_EQ(link.lf_posts().size(), 2u);
    EXPECT_TRUE(link.lf.load());
}

TEST_F(VsOpeningTest, EveryTickedSlotLockedAndLightFeetUntickedLeavesTheBoxAlone) {
    slots.ticked.fill(false);
    slots.ticked[0] = slots.ticked[6] = slots.ticked[8] = true;  // "1", "7", "9": all locked
    run();
    EXPECT_EQ(downs(), (std::vector<int>{F8, TOGGLE_F}));
    EXPECT_TRUE(link.lf_posts().empty());
}

TEST_F(VsOpeningTest, TimedActionsWaitTheirScaledDelayAfterTheirKey) {
    slots.ticked.fill(false);
    slots.ticked[1] = slots.ticked[2] = true;
    slots.action[1] = "Bıçak Fırlat";
    slots.action[2] = "Yüzde 5";
    wait_s = 0.2;
    run();
    EXPECT_EQ(downs(), (std::vector<int>{F8, slot_scan(2), slot_scan(3), TOGGLE_F}));
    EXPECT_GE(ms_between(down_at(slot_scan(2)), down_at(slot_scan(3))), 200);
    EXPECT_GE(ms_between(down_at(slot_scan(3)), down_at(TOGGLE_F)), 200);
}

TEST_F(VsOpeningTest, AToggleKeyWithoutAScanCodeSendsNothingAtTheEnd) {
    slots.ticked.fill(false);
    for (int vk : {1, 0}) {  // the left mouse button; none
        fake->clear_events();
        link.toggle.store(vk);
        run();
        EXPECT_EQ(downs(), (std::vector<int>{F8}));
    }
}

TEST_F(VsOpeningTest, TheLocksAreTheKeyChoicesAtTheStart) {
    slots.ticked.fill(false);
    slots.ticked[2] = slots.ticked[3] = true;
    slots.action[2] = "Yüzde 10";
    slots.action[3] = "Yüzde 5";
    wait_s = 0.3;
    std::jthread change([this] {
        std::this_thread::sleep_for(150ms);
        link.set_keys("4", "9", "1");  // too late for this opening
    });
    run();
    EXPECT_EQ(downs(), (std::vector<int>{F8, slot_scan(3), slot_scan(4), TOGGLE_F}));
}

TEST_F(VsOpeningTest, AStopEndsALongWaitAtOnceAndTicksLightFeetAgain) {
    link.lf.store(true);
    slots.ticked.fill(false);
    slots.ticked[1] = true;
    slots.action[1] = "Yüzde 10";
    wait_s = 30;
    std::stop_source stop;
    const auto start = Clock::now();
    std::jthread quit([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    run(stop.get_token());
    EXPECT_LT(ms_between(start, Clock::now()), 1000);
    EXPECT_EQ(downs(), (std::vector<int>{F8, slot_scan(2)}));
    ASSERT_EQ(link.lf_posts().size(), 2u);
    EXPECT_TRUE(link.lf.load());
}

}  // namespace
