// The attack panel's loops against a stand-in game on a real X server: keys
// go out through XTest, the cooldown watcher grabs the screen through XShm. The
// stand-in logs the keys it receives with their times and paints a red veil
// over a slot for its skill's cooldown when it gets the bar's F-key and then
// the slot key.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "atak_panel/atak_panel.hpp"
#include "atak_panel/red_ratio.hpp"
#include "atak_panel/tables.hpp"
#include "input/timing.hpp"
#include "platform/platform.hpp"
#include "support/event_timing.hpp"
#include "support/stand_in_main.hpp"
#include "support/support.hpp"
#include "support/x11_test_window.hpp"

using namespace atak_panel;
using namespace testsupport;
using std::chrono::milliseconds;

namespace {

constexpr unsigned KEYCODE_OFFSET = 8;  // X keycode = set-1 scan code + 8
constexpr unsigned F1_SCAN = 59, R_SCAN = 19, F_SCAN = 33;

struct Slot {
    SlotKey key;
    cv::Rect rect;  // inside the window
    std::string skill;
};

// Paints the slot_list' icons, veiled red while their skill cools down.
class StandInGame {
public:
    StandInGame(X11TestWindow& window, std::vector<Slot> slot_list)
        : window_(window), slot_list_(std::move(slot_list)) {
        repaint();
    }
    // Follows the key events the window received; true when the picture changed.
    void step() {
        const auto events = window_.events();
        bool changed = false;
        for (; seen_ < events.size(); ++seen_) {
            const X11InputEvent& e = events[seen_];
            if (e.type != X11InputEvent::Type::KeyDown) continue;
            const unsigned scan = e.code - KEYCODE_OFFSET;
            if (scan >= F1_SCAN && scan < F1_SCAN + 3) {
                bar_ = static_cast<int>(scan - F1_SCAN);
                continue;
            }
            for (const Slot& s : slot_list_) {
                if (bar_ == s.key.bar && scan == 2u + static_cast<unsigned>(s.key.slot)) {
                    presses.push_back({s.key, e.received});
                    if (!red_until_.count(s.key)) {
                        red_until_[s.key] = e.received + milliseconds(find_skill(s.skill)->cd);
                        changed = true;
                    }
                }
            }
            if (scan >= 2 && scan <= 11) bar_ = -1;
        }
        for (auto it = red_until_.begin(); it != red_until_.end();) {
            if (Clock::now() >= it->second) {
                it = red_until_.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        if (changed) repaint();
    }
    std::vector<std::pair<SlotKey, Clock::time_point>> presses;

private:
    void repaint() {
        cv::Mat picture(window_.height(), window_.width(), CV_8UC3, cv::Scalar(0, 0, 0));
        for (const Slot& s : slot_list_) {
            picture(s.rect).setTo(cv::Scalar(160, 120, 40));
            if (red_until_.count(s.key)) {
                cv::Mat veil(s.rect.size(), CV_8UC3, cv::Scalar(0, 0, 220));
                cv::addWeighted(picture(s.rect), 0.3, veil, 0.7, 0, picture(s.rect));
            }
        }
        window_.paint(picture);
    }
    X11TestWindow& window_;
    std::vector<Slot> slot_list_;
    std::map<SlotKey, Clock::time_point> red_until_;
    std::size_t seen_ = 0;
    int bar_ = -1;
};

class RunningMain final : public MainLink {
public:
    bool running() const override { return true; }
    std::string hp_key() const override { return "7"; }
    std::string mp_key() const override { return "8"; }
    std::string minor_key() const override { return "9"; }
};

TEST(AttackLoopOnX11, HeldAttackKeyFiresTheRotationAroundTheCooldowns) {
    platform::select_backend();
    input::bind_precise_sleep();
    X11TestWindow window(600, 200, 200, 200);
    const std::vector<Slot> slot_list{
        {{0, 0}, {20, 20, 32, 32}, "Jab"}, {{0, 1}, {20, 70, 32, 32}, "Cut"}, {{0, 2}, {20, 120, 32, 32}, "Stab"}};
    StandInGame game(window, slot_list);

    // The panel as the main window makes it, with the bot running; the
    // slots located, calibrated and ticked, "Atak Döngüsü" ticked, the
    // intervals and hold mode at their defaults.
    QWidget dock;
    make_stand_in_main(dock, false);
    RunningMain main;
    auto panel = std::make_unique<AtakPanel>(&dock, &main);
    std::vector<SlotKey> order;
    for (const Slot& s : slot_list) {
        const SlotArea area{window.x() + s.rect.x, window.y() + s.rect.y, s.rect.width, s.rect.height};
        panel->slot_state.set_area(s.key, area);
        panel->slot_state.set_baseline(s.key, RedRatio(panel->_grab_slot(area)));
        panel->slot_state.set_skill_name(s.key, s.skill);
        panel->slot_chks.at(s.key)->setChecked(true);
        order.push_back(s.key);
    }
    panel->slot_state.set_scan_order(order);
    panel->chk_active->setChecked(true);

    auto run_for = [&](milliseconds d) {
        const auto end = Clock::now() + d;
        while (Clock::now() < end) {
            game.step();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(milliseconds(1));
        }
    };
    run_for(milliseconds(200));
    window.clear_events();
    const Clock::time_point held_at = Clock::now();
    platform::keybd_event(0, F_SCAN, 8, 0);  // F down, held
    run_for(milliseconds(2000));
    EXPECT_EQ(panel->slot_widgets.at({0, 0})->ready, false) << "cooling down";
    run_for(milliseconds(3600));
    platform::keybd_event(0, F_SCAN, 10, 0);
    const Clock::time_point released_at = Clock::now();
    run_for(milliseconds(1200));
    panel.reset();

    // Skill presses as the game saw them.
    const auto& p = game.presses;
    ASSERT_GE(p.size(), 4u);
    EXPECT_LT(ms_between(held_at, p[0].second), 50.0 + kSlackMs);
    EXPECT_EQ(p[0].first, (SlotKey{0, 0}));
    EXPECT_EQ(p[1].first, (SlotKey{0, 1}));
    EXPECT_EQ(p[2].first, (SlotKey{0, 2}));
    for (int i = 1; i < 3; ++i) {
        const double gap = ms_between(p[i - 1].second, p[i].second);
        EXPECT_GT(gap, 864.45 - 20) << i;
        EXPECT_LT(gap, 864.45 + kSlackMs) << i;
    }
    // No slot again before its skill's cooldown has run out.
    std::map<SlotKey, Clock::time_point> last;
    for (const auto& [key, at] : p) {
        if (last.count(key)) {
            EXPECT_GE(ms_between(last[key], at), 5200.0 - 20) << key.slot;
        }
        last[key] = at;
    }
    // The first slot comes back once its cooldown is over.
    EXPECT_EQ(p[3].first, (SlotKey{0, 0}));

    // R between the presses, and no skill press begun 150 ms after release.
    const auto events = window.events();
    for (int i = 1; i < 3; ++i) {
        bool r_between = false;
        for (const X11InputEvent& e : events)
            r_between = r_between || (e.type == X11InputEvent::Type::KeyDown && e.code == R_SCAN + KEYCODE_OFFSET &&
                                      e.received > p[i - 1].second && e.received < p[i].second);
        EXPECT_TRUE(r_between) << i;
    }
    for (const X11InputEvent& e : events) {
        if (e.type == X11InputEvent::Type::KeyDown && e.code >= F1_SCAN + KEYCODE_OFFSET &&
            e.code < F1_SCAN + 3 + KEYCODE_OFFSET) {
            EXPECT_LT(ms_between(released_at, e.received), 150.0 + 30) << "F-key after the release";
        }
    }
}

}  // namespace
