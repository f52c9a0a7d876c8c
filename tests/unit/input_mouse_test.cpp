#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "input/mouse.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"

using namespace input;
using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using namespace testsupport;

namespace {

// An absolute coordinate in normalised units: the smallest that Windows (and
// the fake's cursor model) maps onto pixel v, ceil(v * 65536 / extent).
std::int32_t units(int v, int extent) { return (v * 65536 + extent - 1) / extent; }

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override { bind_precise_sleep(); }

    std::vector<FakeEvent> moves() const {
        std::vector<FakeEvent> out;
        for (const auto& e : fake.events_of(Kind::SendInputMouse))
            if (e.flags == (MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE)) out.push_back(e);
        return out;
    }

    platform::FakeBackend& fake = platform::use_fake_backend();
};

}  // namespace

TEST_F(MouseTest, FastRightClickClicksThereAndParksAtTheCentre) {
    const auto t0 = Clock::now();
    fast_right_click(300, 200);
    const auto t1 = Clock::now();
    const auto ev = fake.events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, Kind::SetCursorPos);
    EXPECT_EQ(std::pair(ev[0].x, ev[0].y), std::pair(300, 200));
    EXPECT_EQ(ev[1].kind, Kind::MouseEvent);
    EXPECT_EQ(ev[1].flags, 8u);
    EXPECT_EQ(ev[2].kind, Kind::MouseEvent);
    EXPECT_EQ(ev[2].flags, 16u);
    for (int i : {1, 2}) {
        EXPECT_EQ(std::pair(ev[i].x, ev[i].y), std::pair(0, 0));
        EXPECT_EQ(ev[i].extra, 0u);
    }
    EXPECT_EQ(ev[3].kind, Kind::SetCursorPos);
    EXPECT_EQ(std::pair(ev[3].x, ev[3].y), std::pair(960, 540));
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 30.0);
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 30.0);
    EXPECT_GE(ms_between(ev[2].at, ev[3].at), 30.0);
    EXPECT_LT(ms_between(ev[3].at, t1), kSlackMs);  // no sleep after parking
    EXPECT_LT(ms_between(t0, t1), 90.0 + kSlackMs);
    EXPECT_FALSE(fake.button_down(2));
    EXPECT_EQ(fake.cursor().x, 960);
    EXPECT_EQ(fake.cursor().y, 540);

    fake.clear_events();
    fake.set_screen_size(1365, 767);
    fast_right_click(10, 10);
    EXPECT_EQ(fake.cursor().x, 682);
    EXPECT_EQ(fake.cursor().y, 383);
}

TEST_F(MouseTest, AbsoluteMoveNormalisesAgainstTheScreen) {
    const std::pair<int, std::int32_t> xs[] = {{0, 0}, {1, 35}, {960, 32768}, {1919, 65502}, {7, 239}};
    for (const auto& [x, dx] : xs) {
        fake.clear_events();
        _mouse_move_abs(x, 1079);
        const auto ev = fake.events_of(Kind::SendInputMouse);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].x, dx) << x;
        EXPECT_EQ(ev[0].y, 65476);
        EXPECT_EQ(ev[0].flags, 1u + 32768u);
        EXPECT_EQ(ev[0].extra, 0u);
        EXPECT_EQ(ev[0].record.ii.mi.mouseData, 0u);
        EXPECT_EQ(ev[0].cb_size, 40);
    }
    // Every pixel of a row and a column is reached, on screens of odd sizes too
    // (the truncated v * 65535 / (extent - 1) landed one short on most).
    for (const auto [w, h] : {std::pair(1920, 1080), std::pair(1365, 767)}) {
        fake.set_screen_size(w, h);
        int missed = 0;
        for (int x = 0; x < w; ++x) {
            _mouse_move_abs(x, x % h);
            missed += fake.cursor().x != x || fake.cursor().y != x % h;
        }
        EXPECT_EQ(missed, 0) << w << " x " << h;
    }
    // a screen one pixel wide divides by 1, not by 0
    fake.set_screen_size(1, 1);
    fake.clear_events();
    _mouse_move_abs(1, 2);
    const auto ev = fake.events_of(Kind::SendInputMouse);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].x, 65536);
    EXPECT_EQ(ev[0].y, 131072);
}

TEST_F(MouseTest, DragPassesThroughTruncatedIntermediatePoints) {
    struct Case {
        int fx, fy, tx, ty;
        std::vector<std::pair<int, int>> points;  // start, then every step
    };
    const Case cases[] = {
        {100, 100, 200, 150, {{100, 100}, {120, 110}, {140, 120}, {160, 130}, {180, 140}, {200, 150}}},
        {0, 0, 7, 0, {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {5, 0}, {7, 0}}},
        {200, 100, 100, 100, {{200, 100}, {180, 100}, {160, 100}, {140, 100}, {120, 100}, {100, 100}}},
    };
    for (const Case& c : cases) {
        fake.clear_events();
        _do_drag(c.fx, c.fy, c.tx, c.ty);
        const auto ev = fake.events_of(Kind::SendInputMouse);
        ASSERT_EQ(ev.size(), c.points.size() + 2);
        // move to the start, down, the steps, up
        EXPECT_EQ(ev[1].flags, MOUSEEVENTF_LEFTDOWN);
        EXPECT_EQ(ev.back().flags, MOUSEEVENTF_LEFTUP);
        std::vector<std::pair<std::int32_t, std::int32_t>> got, want;
        for (std::size_t i = 0; i < ev.size(); ++i)
            if (ev[i].flags == (MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE)) got.emplace_back(ev[i].x, ev[i].y);
        for (const auto& [x, y] : c.points) want.emplace_back(units(x, 1920), units(y, 1080));
        EXPECT_EQ(got, want);
        EXPECT_EQ(fake.cursor().x, c.tx);
        EXPECT_EQ(fake.cursor().y, c.ty);
        EXPECT_FALSE(fake.button_down(1));
        EXPECT_TRUE(fake.events_of(Kind::SetCursorPos).empty());
    }
}

TEST_F(MouseTest, DragTimings) {
    const auto t0 = Clock::now();
    _do_drag(100, 100, 200, 150);
    const auto t1 = Clock::now();
    const auto ev = fake.events_of(Kind::SendInputMouse);
    ASSERT_EQ(ev.size(), 8u);
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 40.0);  // move -> down
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 30.0);  // down -> first step
    EXPECT_GE(ms_between(ev[6].at, ev[7].at), 31.0);  // last step, its delay, 30 ms -> up
    EXPECT_GE(ms_between(t0, t1), 105.0);
    EXPECT_LT(ms_between(ev[7].at, t1), kSlackMs);
    EXPECT_LT(ms_between(t0, t1), 105.0 + kSlackMs);
}

TEST_F(MouseTest, DragWithoutStepsPressesAndReleasesAtTheStart) {
    _do_drag(300, 400, 900, 900, 0);
    const auto ev = fake.events_of(Kind::SendInputMouse);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].x, units(300, 1920));
    EXPECT_EQ(ev[1].flags, MOUSEEVENTF_LEFTDOWN);
    EXPECT_EQ(ev[2].flags, MOUSEEVENTF_LEFTUP);
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 60.0);
    EXPECT_EQ(fake.cursor().x, 300);
    EXPECT_EQ(fake.cursor().y, 400);
}

TEST_F(MouseTest, FreezeConfinesToTheCurrentPixelUntilReleased) {
    platform::SetCursorPos(500, 400);
    _freeze_mouse(true);
    const auto clips = fake.events_of(Kind::ClipCursor);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].rect.left, 500);
    EXPECT_EQ(clips[0].rect.top, 400);
    EXPECT_EQ(clips[0].rect.right, 501);
    EXPECT_EQ(clips[0].rect.bottom, 401);
    platform::SetCursorPos(10, 10);
    EXPECT_EQ(fake.cursor().x, 500);
    EXPECT_EQ(fake.cursor().y, 400);

    _freeze_mouse(false);
    EXPECT_TRUE(fake.events_of(Kind::ClipCursor).back().clip_released);
    EXPECT_FALSE(fake.clip().has_value());
    platform::SetCursorPos(10, 10);
    EXPECT_EQ(fake.cursor().x, 10);

    // a release without a freeze does no harm; a second freeze follows the cursor
    _freeze_mouse(false);
    _freeze_mouse(true);
    _freeze_mouse(true);
    ASSERT_TRUE(fake.clip().has_value());
    EXPECT_EQ(fake.clip()->left, 10);
    _freeze_mouse(false);
}

// The clickers of other panels are MouseClick values; with the precise
// sleeper and the fake's instant delay every wait shows as an interval.
TEST_F(MouseTest, ClickPolicyShapesTheSequence) {
    fake.set_sleeps(false);
    // the engine's sword double click: randomised holds and gap, parked after
    const MouseClick sword{.backend = MouseBackend::MouseEvent,
                           .clicks = 2,
                           .settle = 20,
                           .hold = {20, 30},
                           .gap = {50, 70},
                           .after = 100,
                           .park_at_centre = true,
                           .after_park = 350,
                           .sleeper = Sleeper::Precise};
    sword(700, 100);
    const auto ev = fake.events();
    const std::vector<Kind> kinds{Kind::SetCursorPos,     Kind::NtDelayExecution, Kind::MouseEvent,
                                  Kind::NtDelayExecution, Kind::MouseEvent,       Kind::NtDelayExecution,
                                  Kind::MouseEvent,       Kind::NtDelayExecution, Kind::MouseEvent,
                                  Kind::NtDelayExecution, Kind::SetCursorPos,     Kind::NtDelayExecution};
    ASSERT_EQ(ev.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(ev[i].kind, kinds[i]) << i;
    EXPECT_EQ(ev[1].interval, -200000);
    EXPECT_EQ(ev[2].flags, 2u);
    for (int i : {3, 7}) {
        EXPECT_LE(ev[i].interval, -200000);
        EXPECT_GE(ev[i].interval, -300000);
    }
    EXPECT_LE(ev[5].interval, -500000);
    EXPECT_GE(ev[5].interval, -700000);
    EXPECT_EQ(ev[8].flags, 4u);
    EXPECT_EQ(ev[9].interval, -1000000);
    EXPECT_EQ(std::pair(ev[10].x, ev[10].y), std::pair(960, 540));
    EXPECT_EQ(ev[11].interval, -3500000);

    // the quick-town double click: SendInput records, fixed waits, no park
    fake.clear_events();
    const MouseClick town{.clicks = 2, .settle = 250, .hold = 10, .gap = 60, .sleeper = Sleeper::Precise};
    town(40, 50);
    const auto t = fake.events();
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[0].kind, Kind::SetCursorPos);
    EXPECT_EQ(t[1].interval, -2500000);
    EXPECT_EQ(t[2].kind, Kind::SendInputMouse);
    EXPECT_EQ(t[2].flags, 2u);
    EXPECT_EQ(t[3].interval, -100000);
    EXPECT_EQ(t[4].flags, 4u);
    EXPECT_EQ(t[5].interval, -600000);
    EXPECT_EQ(t[6].flags, 2u);
    EXPECT_EQ(t[7].interval, -100000);
    EXPECT_EQ(t[8].flags, 4u);  // no wait after the second click
    EXPECT_EQ(fake.cursor().x, 40);
}

TEST_F(MouseTest, DragPolicyWithCursorJumps) {
    fake.set_sleeps(false);
    // the item panel's drag: cursor jumps, no intermediate points, waits grown by the speed pause
    const double s = 300;
    const Drag item_drag{.move = CursorMove::SetCursorPos,
                         .after_move = 40 + s,
                         .after_down = 50 + s,
                         .steps = 1,
                         .step_delay = 50 + s,
                         .before_up = 0,
                         .after_up = 50 + s,
                         .sleeper = Sleeper::Precise};
    item_drag(10, 20, 30, 40);
    const auto ev = fake.events();
    ASSERT_EQ(ev.size(), 8u);
    EXPECT_EQ(ev[0].kind, Kind::SetCursorPos);
    EXPECT_EQ(ev[1].interval, -3400000);
    EXPECT_EQ(ev[2].flags, 2u);
    EXPECT_EQ(ev[3].interval, -3500000);
    EXPECT_EQ(ev[4].kind, Kind::SetCursorPos);
    EXPECT_EQ(std::pair(ev[4].x, ev[4].y), std::pair(30, 40));
    EXPECT_EQ(ev[5].interval, -3500000);
    EXPECT_EQ(ev[6].flags, 4u);
    EXPECT_EQ(ev[7].interval, -3500000);
}
