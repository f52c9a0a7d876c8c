// The cooldown watcher on a painted screen.

#include <gtest/gtest.h>

#include <thread>

#include <opencv2/imgproc.hpp>

#include "atak_panel/cooldown_watcher.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/fake_attack_link.hpp"
#include "support/support.hpp"

using namespace atak_panel;
using namespace testsupport;
using Pass = CooldownWatcher::Pass;
using std::chrono::milliseconds;

namespace {

const SlotKey A{0, 0};
const SlotKey B{0, 1};

struct WatcherTest : ::testing::Test {
    void SetUp() override {
        fake.set_screen_size(400, 400);
        link.slot_state = &slot_state;
        for (SlotKey k : {A, B}) {
            slot_state.set_area(k, area_of(k));
            slot_state.set_baseline(k, 0.0);
            paint(k, false);
        }
        slot_state.set_scan_order({A, B});
    }
    static SlotArea area_of(SlotKey k) { return {100, 100 + 40 * k.slot, 32, 32}; }
    void paint(SlotKey k, bool red) {
        const SlotArea a = area_of(k);
        fake.paint([&](cv::Mat& bgra) {
            bgra(cv::Rect(a.x, a.y, a.w, a.h)).setTo(red ? cv::Scalar(0, 0, 255, 255) : cv::Scalar(40, 160, 40, 255));
        });
    }
    // Passes with the watcher's own sleeps until `until` holds or time runs out.
    std::vector<Pass> run_for(milliseconds limit, const std::function<bool(Pass)>& until) {
        std::vector<Pass> out;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            out.push_back(watcher.pass());
            if (until(out.back())) break;
            std::this_thread::sleep_for(CooldownWatcher::sleep_after(out.back()));
        }
        return out;
    }

    platform::FakeBackend& fake = platform::use_fake_backend();
    FakeAttackLink link;
    AttackShared shared;
    SlotState slot_state;
    CooldownWatcher watcher{shared, link, slot_state};
};

TEST_F(WatcherTest, ASlotRedFor110MsIsMarkedThenReportedAndTheNextSlotIsWatched) {
    EXPECT_EQ(watcher.pass(), Pass::NotRed);
    EXPECT_EQ(watcher.cur_key(), A);
    paint(A, true);
    const auto red_at = Clock::now();
    const auto passes = run_for(milliseconds(2000), [](Pass p) { return p == Pass::Detected; });
    ASSERT_EQ(passes.back(), Pass::Detected);
    EXPECT_GE(ms_since(red_at), 110.0);
    ASSERT_EQ(link.reports().size(), 1u);
    EXPECT_EQ(link.reports()[0].key, A);
    EXPECT_TRUE(link.reports()[0].was_active);
    EXPECT_TRUE(slot_state.is_active(A));
    EXPECT_EQ(watcher.cur_key(), std::nullopt);
    // At once on to the next slot that is not cooling down.
    EXPECT_EQ(watcher.pass(), Pass::NotRed);
    EXPECT_EQ(watcher.cur_key(), B);
}

TEST_F(WatcherTest, OnePassThatIsNotRedStartsTheTimingAgain) {
    paint(A, true);
    auto passes = run_for(milliseconds(95), [](Pass) { return false; });
    EXPECT_EQ(passes.back(), Pass::Red);
    paint(A, false);
    EXPECT_EQ(watcher.pass(), Pass::NotRed);
    paint(A, true);
    const auto again = Clock::now();
    passes = run_for(milliseconds(2000), [](Pass p) { return p == Pass::Detected; });
    EXPECT_GE(ms_since(again), 110.0);
    EXPECT_EQ(link.reports().size(), 1u);
}

TEST_F(WatcherTest, NothingToWatchGrabsNothing) {
    slot_state.set_scan_order({});
    const int grabs = fake.grab_count();
    EXPECT_EQ(watcher.pass(), Pass::NoTarget);
    slot_state.set_scan_order({A, B});
    slot_state.add_active(A);
    slot_state.add_active(B);
    EXPECT_EQ(watcher.pass(), Pass::NoTarget);
    EXPECT_EQ(watcher.cur_key(), std::nullopt);
    EXPECT_EQ(fake.grab_count(), grabs);
    EXPECT_EQ(CooldownWatcher::sleep_after(Pass::NoTarget), milliseconds(2));
}

TEST_F(WatcherTest, ATargetWithoutBaselineOrWithAnEmptyAreaHoldsTheWatcherOnIt) {
    paint(B, true);
    slot_state.set_baselines({{B, 0.0}});  // A lost its baseline
    for (int i = 0; i < 3; ++i) EXPECT_EQ(watcher.pass(), Pass::NoBaseline);
    EXPECT_EQ(watcher.cur_key(), A);

    slot_state.set_baseline(A, 0.0);
    slot_state.set_area(A, {100, 100, 0, 32});
    EXPECT_EQ(watcher.pass(), Pass::GrabFailed);
    EXPECT_EQ(watcher.cur_key(), A);
    fake.set_grab_fails(true);
    slot_state.set_area(A, area_of(A));
    EXPECT_EQ(watcher.pass(), Pass::GrabFailed);
    EXPECT_TRUE(link.reports().empty());
}

TEST_F(WatcherTest, AGrabFailureKeepsTheRedTiming) {
    paint(A, true);
    EXPECT_EQ(watcher.pass(), Pass::Red);
    const auto first_red = Clock::now();
    fake.set_grab_fails(true);
    std::this_thread::sleep_for(milliseconds(120));
    EXPECT_EQ(watcher.pass(), Pass::GrabFailed);
    fake.set_grab_fails(false);
    EXPECT_EQ(watcher.pass(), Pass::Detected);
    EXPECT_GE(ms_since(first_red), 110.0);
}

TEST_F(WatcherTest, ASlotMarkedByABurstWhileTimedIsLeftForTheNext) {
    paint(A, true);
    EXPECT_EQ(watcher.pass(), Pass::Red);
    slot_state.add_active(A);
    paint(B, true);
    EXPECT_EQ(watcher.pass(), Pass::Red);
    EXPECT_EQ(watcher.cur_key(), B);
    EXPECT_TRUE(link.reports().empty());
}

TEST_F(WatcherTest, RatioAtTheMarginIsNotRed) {
    // A centre exactly half red against a baseline 0.08 below a half.
    const SlotArea a = area_of(A);
    fake.paint([&](cv::Mat& bgra) {
        bgra(cv::Rect(a.x, a.y, a.w, a.h)).setTo(cv::Scalar(40, 160, 40, 255));
        bgra(cv::Rect(a.x, a.y, a.w / 2, a.h)).setTo(cv::Scalar(0, 0, 255, 255));
    });
    slot_state.set_baseline(A, 0.5 - CooldownWatcher::RED_MARGIN);
    EXPECT_EQ(watcher.pass(), Pass::NotRed);
    slot_state.set_baseline(A, 0.5 - CooldownWatcher::RED_MARGIN - 0.001);
    EXPECT_EQ(watcher.pass(), Pass::Red);
}

TEST_F(WatcherTest, TheThreadWatchesWithTheBotStoppedAndEndsOnStop) {
    shared._cd_thread_running = true;
    std::jthread loop([&](std::stop_token st) { watcher.run(st); });
    paint(A, true);
    ASSERT_TRUE(wait_until([&] { return !link.reports().empty(); }, milliseconds(2000)));
    EXPECT_FALSE(link.run);
    const auto t = Clock::now();
    loop.request_stop();
    loop.join();
    EXPECT_LT(ms_since(t), 50.0 + kSlackMs);
}

}  // namespace
