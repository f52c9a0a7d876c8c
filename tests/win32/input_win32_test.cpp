// The key taps, clicks, drags, the cursor freeze, the precise sleep and the
// start-up of input, sent through the win32 backend to a real Win32 window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "input/key_tap.hpp"
#include "input/mouse.hpp"
#include "input/startup.hpp"
#include "input/timing.hpp"
#include "platform/platform.hpp"

#include "window_test.hpp"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using InputOnWindows = wintest::WindowTest;

TEST_F(InputOnWindows, KeyTapsReachTheWindowByScanCodeWithTheirExtraInfoAndHold) {
    struct Case {
        const char* name;
        input::KeyTap tap;
    };
    const Case cases[] = {
        {"main (SendInput)", input::MAIN_KEY_TAP},
        {"fast (SendInput)", input::MAIN_FAST_KEY_TAP},
        {"by virtual key (keybd_event)", input::VK_KEY_TAP},
        {"precise sleeper", input::KeyTap{input::KeyBackend::SendInput, 77, 10, 0, input::Sleeper::Precise}},
    };
    input::bind_precise_sleep();
    for (const Case& c : cases) {
        window.clear();
        const auto t0 = Clock::now();
        c.tap.tap_scan(0x12);  // E
        const auto took = Clock::now() - t0;
        const std::chrono::duration<double, std::milli> waits(c.tap.hold_ms + c.tap.pause_ms);
        EXPECT_GE(took, waits) << c.name;
        EXPECT_LT(took, milliseconds(250)) << c.name;
        ASSERT_TRUE(window.pump_until([&] { return window.keys().size() >= 2; })) << c.name;
        ASSERT_EQ(window.keys().size(), 2u) << c.name;
        EXPECT_FALSE(window.keys()[0].up) << c.name;
        EXPECT_TRUE(window.keys()[1].up) << c.name;
        for (const wintest::KeyMessage& k : window.keys()) {
            EXPECT_EQ(k.scan, 0x12u) << c.name;
            EXPECT_EQ(k.extra_info, c.tap.extra_info) << c.name;
        }
    }
}

TEST_F(InputOnWindows, TapByVirtualKeySendsTheScanCodeWindowsGives) {
    input::_press_key_by_vk(VK_F3);
    ASSERT_TRUE(window.pump_until([&] { return window.keys().size() >= 2; }));
    EXPECT_EQ(window.keys()[0].scan, 61u);
    EXPECT_EQ(window.keys()[1].scan, 61u);
    EXPECT_TRUE(window.keys()[1].up);

    // None, and a mouse button (no scan code): nothing is sent.
    window.clear();
    input::_press_key_by_vk(0);
    input::_press_key_by_vk(VK_XBUTTON1);
    window.pump_for(milliseconds(100));
    EXPECT_TRUE(window.keys().empty());
}

TEST_F(InputOnWindows, ClicksLandWhereTheCursorWasSet) {
    const POINT a = inside(40, 30);
    const input::MouseClick twice{.clicks = 2, .hold = 5, .gap = 5};
    twice(a.x, a.y);
    const POINT b = inside(250, 190);
    const input::MouseClick right{
        .button = input::MouseButton::Right, .backend = input::MouseBackend::MouseEvent, .extra_info = 3};
    right(b.x, b.y);
    ASSERT_TRUE(window.pump_until([&] { return window.clicks().size() >= 6; }));
    const UINT expected[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
    ASSERT_EQ(window.clicks().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const wintest::MouseMessage& m = window.clicks()[i];
        const POINT want = i < 4 ? a : b;
        EXPECT_EQ(m.message, expected[i]) << i;
        EXPECT_EQ(m.screen.x, want.x) << i;
        EXPECT_EQ(m.screen.y, want.y) << i;
        EXPECT_EQ(m.extra_info, i < 4 ? 0u : 3u) << i;
    }
}

TEST_F(InputOnWindows, FastRightClickParksTheCursorAtTheScreenCentre) {
    const POINT at = inside(120, 80);
    input::fast_right_click(at.x, at.y);
    ASSERT_TRUE(window.pump_until([&] { return window.clicks().size() >= 2; }));
    EXPECT_EQ(window.clicks()[0].message, UINT(WM_RBUTTONDOWN));
    EXPECT_EQ(window.clicks()[1].message, UINT(WM_RBUTTONUP));
    EXPECT_EQ(window.clicks()[1].screen.x, at.x);
    EXPECT_EQ(window.clicks()[1].screen.y, at.y);
    EXPECT_EQ(cursor().x, 960);
    EXPECT_EQ(cursor().y, 540);
}

TEST_F(InputOnWindows, AbsoluteMovesLandOnThePixelAsked) {
    const POINT points[] = {{0, 0}, {1, 1}, {1919, 1079}, {1918, 1078}, {960, 540}, {777, 333}, {3, 1077}};
    for (const POINT p : points) {
        input::_mouse_move_abs(p.x, p.y);
        window.pump_until([&] { return cursor().x == p.x && cursor().y == p.y; }, milliseconds(300));
        EXPECT_EQ(cursor().x, p.x) << p.x << ", " << p.y;
        EXPECT_EQ(cursor().y, p.y) << p.x << ", " << p.y;
    }
}

TEST_F(InputOnWindows, DragPressesAtTheStartAndReleasesAtTheEnd) {
    const POINT from = inside(30, 40);
    const POINT to = inside(230, 140);
    input::_do_drag(from.x, from.y, to.x, to.y, 4, 0.005);
    ASSERT_TRUE(window.pump_until([&] { return window.clicks().size() >= 2; }));
    ASSERT_EQ(window.clicks().size(), 2u);
    EXPECT_EQ(window.clicks()[0].message, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(window.clicks()[0].screen.x, from.x);
    EXPECT_EQ(window.clicks()[0].screen.y, from.y);
    EXPECT_EQ(window.clicks()[1].message, UINT(WM_LBUTTONUP));
    EXPECT_EQ(window.clicks()[1].screen.x, to.x);
    EXPECT_EQ(window.clicks()[1].screen.y, to.y);
    // (The steps between are merged by the window's queue into its last move;
    // AbsoluteMovesLandOnThePixelAsked shows that each lands where it is sent.)
}

TEST_F(InputOnWindows, FreezeHoldsTheCursorOnItsPixelUntilReleased) {
    const POINT p = inside(100, 100);
    SetCursorPos(p.x, p.y);
    input::_freeze_mouse(true);
    RECT clip{};
    GetClipCursor(&clip);
    EXPECT_EQ(clip.left, p.x);
    EXPECT_EQ(clip.top, p.y);
    EXPECT_EQ(clip.right, p.x + 1);
    EXPECT_EQ(clip.bottom, p.y + 1);
    SetCursorPos(10, 900);
    input::_mouse_move_abs(1500, 20);
    window.pump_for(milliseconds(50));
    EXPECT_EQ(cursor().x, p.x);
    EXPECT_EQ(cursor().y, p.y);

    input::_freeze_mouse(false);
    SetCursorPos(10, 900);
    EXPECT_EQ(cursor().x, 10);
    EXPECT_EQ(cursor().y, 900);
}

TEST_F(InputOnWindows, PreciseSleepIsTheNativeDelay) {
    ASSERT_TRUE(input::bind_precise_sleep());
    EXPECT_TRUE(input::precise_sleep_is_native());
    platform::timeBeginPeriod(1);
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        input::_precise_sleep_ms(10);
        const auto took = Clock::now() - t0;
        EXPECT_GE(took, milliseconds(10));
        EXPECT_LT(took, milliseconds(200));
    }
    const auto t0 = Clock::now();
    input::_precise_sleep_ms(-5);
    EXPECT_LT(Clock::now() - t0, milliseconds(5));
}

TEST_F(InputOnWindows, StartUpReadsTheScaleAndBindsTheNativeDelay) {
    input::DPI_SCALE.store(0.5);
    input::init_startup();
    EXPECT_DOUBLE_EQ(input::DPI_SCALE.load(), 1.0);  // 96 dpi
    EXPECT_DOUBLE_EQ(input::_get_dpi_scale(), 1.0);
    EXPECT_TRUE(input::precise_sleep_is_native());
    EXPECT_FALSE(input::HAS_INTERCEPTION.load());
}

}  // namespace
