// A melee combo as a real X client receives it: the warrior combo run by the
// panel through the x11 backend reaches a window of the test's own, clicks at
// the picked position and keys in the order and spacing the combo sends them.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "input/key_tap.hpp"
#include "mele_panel/mele_panel.hpp"
#include "support/support.hpp"
#include "support/x11_test_window.hpp"

using namespace std::chrono_literals;
using testsupport::X11InputEvent;
using Type = X11InputEvent::Type;

namespace {

std::string describe(const X11InputEvent& e) {
    switch (e.type) {
        case Type::KeyDown:
            return "key " + std::to_string(e.code - 8) + " down";
        case Type::KeyUp:
            return "key " + std::to_string(e.code - 8) + " up";
        case Type::ButtonDown:
            return "button " + std::to_string(e.code) + " down";
        case Type::ButtonUp:
            return "button " + std::to_string(e.code) + " up";
    }
    return {};
}

void tap(std::vector<std::string>& v, int scan) {
    v.push_back("key " + std::to_string(scan) + " down");
    v.push_back("key " + std::to_string(scan) + " up");
}

TEST(MeleCombo, TheWarriorCombosEventsReachARealWindowInOrder) {
    input::probe_interception();  // no driver here: scan codes through XTest
    testsupport::X11TestWindow target(200, 150, 500, 400);
    QWidget main_window;
    main_window.setFixedSize(308, 620);
    main_window.move(900, 100);
    mele_panel::MelePanel panel(&main_window);
    panel.des_pos.set(platform::POINT{450, 300});
    panel.chk_kilici->setChecked(true);
    panel.combo_kilici_bar->setCurrentText(QStringLiteral("F2"));
    panel.combo_kilici_key->setCurrentText(QStringLiteral("1"));
    panel.combo_yv_bar->setCurrentText(QStringLiteral("F3"));
    panel.yv_chks[1]->setChecked(true);
    panel.atla_delay->setText(QStringLiteral("100"));
    target.focus();
    target.clear_events();

    panel._execute_warrior_combo();

    std::vector<std::string> want = {"button 1 down", "button 1 up", "button 1 down", "button 1 up"};
    tap(want, 60);
    tap(want, 2);
    want.push_back("key 31 down");
    tap(want, 59);
    tap(want, 4);
    want.push_back("key 31 up");
    tap(want, 44);
    tap(want, 44);
    tap(want, 44);
    for (int twice = 0; twice < 2; ++twice) {
        tap(want, 61);
        tap(want, 3);
    }
    tap(want, 19);
    tap(want, 19);
    tap(want, 59);
    ASSERT_TRUE(target.wait_for_events(want.size(), 5s)) << "only " << target.events().size() << " events";
    const std::vector<X11InputEvent> ev = target.events();
    std::vector<std::string> got;
    for (const auto& e : ev) got.push_back(describe(e));
    EXPECT_EQ(got, want);
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0].root_x, 450);
    EXPECT_EQ(ev[0].root_y, 300);
    // "S" from its key down to its key up: 0.11 s of waits, on the server's clock.
    EXPECT_GE(ev[13].server_time - ev[8].server_time, 100u);
    EXPECT_GE(ev[14].server_time - ev[13].server_time, 140u) << "0.15 s from S up to Z";
}

}  // namespace
