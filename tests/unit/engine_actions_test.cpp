// The engine's one-shot actions against the fake backend: the key tap, the
// shield equip, the durat cast, the sword run and the marked-target run.

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/bot_engine.hpp"
#include "engine/target_mark.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/engine_events.hpp"
#include "support/engine_fixture.hpp"
#include "support/event_timing.hpp"
#include "support/fake_main_link.hpp"
#include "support/screens.hpp"
#include "support/support.hpp"

using namespace engine;
using namespace testsupport;
using namespace std::chrono_literals;
using Kind = platform::FakeEvent::Kind;
using Strings = std::vector<std::string>;

namespace {

class EngineActionsTest : public EngineFixture {
protected:
    EngineActionsTest() {
        platform::SetCursorPos(100, 100);
        fake.clear_events();
    }
};

}  // namespace

TEST_F(EngineActionsTest, TheKeyTapSendsKnownNamesByScanCodeHeldEightMilliseconds) {
    struct Case {
        const char* name;
        int scan;  // 0: nothing is sent
    };
    for (const Case& c : {Case{" f1 ", 59}, Case{"0", 11}, Case{"I", 23}, Case{"F9", 0}, Case{"", 0}, Case{"   ", 0}}) {
        SCOPED_TRACE(c.name);
        fake.clear_events();
        const auto t0 = Clock::now();
        _press_key(c.name);
        const double took = ms_since(t0);
        const auto ev = fake.events();
        if (c.scan == 0) {
            EXPECT_TRUE(ev.empty());
            EXPECT_LT(took, 5.0);
            continue;
        }
        const std::string s = std::to_string(c.scan);
        ASSERT_EQ(describe(ev), (Strings{"key " + s + " down", "key " + s + " up"}));
        EXPECT_GE(ms_between(ev[0].at, ev[1].at), 8.0);
        EXPECT_LT(ms_between(ev[1].at, Clock::now()), kSlackMs);
    }
}

TEST_F(EngineActionsTest, ShieldEquipWithTheInventoryAndTheLeftButtonHeld) {
    link->set_shield_pos(platform::POINT{700, 400});
    link->tick(Box::inv_chk);
    link->set_inv_ms(250);
    fake.set_key_down(1, true);
    const auto t0 = Clock::now();
    engine->do_shield_equip();
    const double took = ms_since(t0);
    const auto ev = fake.events();
    EXPECT_EQ(describe(ev), (Strings{
                                "clip 100,100,101,101",  // frozen where it stood
                                "key 23 down",
                                "key 23 up",  // inventory open
                                "si 4",       // the user's left button let go
                                "clip 699,399,702,402",
                                "move 700,400",
                                "si 8",
                                "si 16",  // the right click on the shield
                                "key 23 down",
                                "key 23 up",  // inventory closed
                                "clip 959,539,962,542",
                                "move 960,540",
                                "si 2",  // the left button pressed again
                                "unclip",
                            }));
    ASSERT_EQ(ev.size(), 14u);
    EXPECT_GE(ms_between(ev[2].at, ev[3].at), 250.0) << "the inventory wait";
    EXPECT_GE(ms_between(ev[5].at, ev[6].at), 50.0);
    EXPECT_GE(ms_between(ev[6].at, ev[7].at), 80.0) << "the right button held";
    EXPECT_GE(took, 540.0);
    EXPECT_LT(took, 540.0 + kSlackMs);
    EXPECT_FALSE(engine->_shield_busy.is_set());
    EXPECT_FALSE(fake.clip().has_value());
}

TEST_F(EngineActionsTest, ShieldEquipReturnPointsButtonsAndInventoryDelays) {
    struct Case {
        const char* name;
        std::optional<int> ox, oy;
        bool right_held;
        std::optional<int> inv_ms;  // with the inventory option on; nullopt: not a number
        Strings tail;               // from the shield click on
        double min_ms;
    };
    const Case cases[] = {
        {"back to 0,0",
         0,
         0,
         false,
         std::nullopt,
         {"si 8", "si 16", "key 23 down", "key 23 up", "clip -1,-1,2,2", "move 0,0", "unclip"},
         200 + 230},
        {"ox only: the centre",
         5,
         std::nullopt,
         false,
         0,
         {"si 8", "si 16", "key 23 down", "key 23 up", "clip 959,539,962,542", "move 960,540", "unclip"},
         230},
        {"right held",
         300,
         200,
         true,
         300,
         {"si 8", "si 16", "key 23 down", "key 23 up", "clip 299,199,302,202", "move 300,200", "si 8", "unclip"},
         300 + 100 + 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link->set_shield_pos(platform::POINT{50, 60});
        link->tick(Box::inv_chk);
        link->set_inv_ms(c.inv_ms);
        fake.set_key_down(2, c.right_held);
        platform::SetCursorPos(10, 10);
        fake.clear_events();
        const auto t0 = Clock::now();
        engine->do_shield_equip(c.ox, c.oy);
        EXPECT_GE(ms_since(t0), c.min_ms);
        Strings all = describe(fake.events());
        const auto click = std::find(all.begin(), all.end(), "clip 49,59,52,62");
        ASSERT_NE(click, all.end());
        // Before the move: a right button held is let go, and again while it still reads held.
        const Strings before(all.begin() + 3, click);
        EXPECT_EQ(before, (c.right_held ? Strings{"si 16", "si 16"} : Strings{}));
        EXPECT_EQ(Strings(click + 2, all.end()), c.tail);
    }
}

TEST_F(EngineActionsTest, ShieldEquipDoesNothingWithoutAPositionOrWhileBusy) {
    engine->do_shield_equip();
    EXPECT_TRUE(fake.events().empty());
    EXPECT_FALSE(engine->_shield_busy.is_set());

    link->set_shield_pos(platform::POINT{700, 400});
    {
        const auto claim = engine->_shield_busy.try_claim();
        engine->do_shield_equip();
        EXPECT_TRUE(fake.events().empty());
    }
    // Two at once: exactly one clicks.
    std::thread other([&] { engine->do_shield_equip(); });
    engine->do_shield_equip();
    other.join();
    EXPECT_EQ(describe(fake.events_of(Kind::SendInputMouse)), (Strings{"si 8", "si 16"}));
    EXPECT_FALSE(engine->_shield_busy.is_set());
}

TEST_F(EngineActionsTest, ShieldEquipLiftsTheConfinementWhenStoppedOrFailing) {
    link->set_shield_pos(platform::POINT{700, 400});
    // Stopped in the middle (the application quits).
    std::stop_source quit;
    std::thread t([&] { engine->do_shield_equip(std::nullopt, std::nullopt, quit.get_token()); });
    ASSERT_TRUE(fake.wait_for_events(3, 2s));
    quit.request_stop();
    t.join();
    EXPECT_EQ(describe(fake.events()).back(), "unclip");
    EXPECT_FALSE(fake.clip().has_value());
    EXPECT_FALSE(engine->_shield_busy.is_set());
}

TEST_F(EngineActionsTest, DuratCastTapsBarAndSlotRightClicksAndHoldsTheClaimOneSecond) {
    auto claim = engine->_durat_busy.try_claim();
    ASSERT_TRUE(claim);
    const auto t0 = Clock::now();
    std::thread cast([&] { engine->do_durat_cast("F2", "0", 500, 300, std::move(claim)); });
    ASSERT_TRUE(testsupport::wait_until([&] { return fake.events().size() >= 7; }, 3s));
    EXPECT_TRUE(engine->_durat_busy.is_set()) << "held through the closing second";
    cast.join();
    const double took = ms_since(t0);
    const auto ev = fake.events();
    EXPECT_EQ(describe(ev), (Strings{"key 60 down", "key 60 up", "key 11 down", "key 11 up", "move 500,300", "si 8",
                                     "si 16", "move 960,540"}));
    ASSERT_EQ(ev.size(), 8u);
    EXPECT_NE(ev[5].extra, 0u) << "the extra info points at a zero word";
    EXPECT_GE(ms_between(ev[5].at, ev[6].at), 50.0);
    EXPECT_GE(took, 1360.0);
    EXPECT_LT(took, 1370.0 + kSlackMs);
    EXPECT_FALSE(engine->_durat_busy.is_set());

    // An unknown bar key skips only its tap.
    fake.clear_events();
    engine->do_durat_cast("F9", "1", 10, 20, engine->_durat_busy.try_claim());
    EXPECT_EQ(describe(fake.events()),
              (Strings{"key 2 down", "key 2 up", "move 10,20", "si 8", "si 16", "move 960,540"}));
    EXPECT_FALSE(engine->_durat_busy.is_set());
}

TEST_F(EngineActionsTest, TheSwordRunDoubleClicksTheIconUntilItIsGone) {
    const cv::Mat sword = testscreens::icon(24, 77);
    engine->_kilic_template.set(sword);
    link->run = true;
    link->tick(Box::torment_killic_chk);
    fake.paint([&](cv::Mat& bgra) {
        cv::Mat bgr = testscreens::screen(bgra.size(), 5);
        testscreens::plant(bgr, sword, {1000, 200});
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    });
    const auto t0 = Clock::now();
    std::thread run([&] { engine->do_kilic_sil_loop(); });
    // Two double clicks, then the icon goes away.
    ASSERT_TRUE(testsupport::wait_until([&] { return fake.events_of(Kind::MouseEvent).size() >= 8; }, 5s));
    // Gone: a black screen (a flat grey one may still correlate above 0.55).
    fake.paint([](cv::Mat& bgra) { bgra.setTo(cv::Scalar(0, 0, 0, 255)); });
    const bool ended = testsupport::wait_until([&] { return !engine->_kilic_sil_running.is_set(); }, 5s);
    link->run = false;  // ends it in any case
    run.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(engine->_kilic_sil_running.is_set());
    const auto ev = fake.events();
    const Strings one{"move 1012,212", "me 2", "me 4", "me 2", "me 4", "move 960,540"};
    Strings seen = describe(ev);
    ASSERT_GE(seen.size(), 12u);
    EXPECT_EQ(Strings(seen.begin(), seen.begin() + 6), one);
    EXPECT_EQ(Strings(seen.begin() + 6, seen.begin() + 12), one);
    EXPECT_GE(ms_between(t0, ev[0].at), 200.0) << "the start delay";
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 20.0);
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 20.0);  // hold 15 + 5..15
    EXPECT_GE(ms_between(ev[2].at, ev[3].at), 50.0);  // gap 40 + 10..30
    EXPECT_GE(ms_between(ev[4].at, ev[5].at), 100.0);
    EXPECT_GE(ms_between(ev[5].at, ev[6].at), 350.0);

    // A second run while one holds the flag returns without clicking.
    fake.clear_events();
    {
        const auto claim = engine->_kilic_sil_running.try_claim();
        engine->do_kilic_sil_loop();
    }
    EXPECT_TRUE(fake.events().empty());
    // No template: no click, the flag is given back.
    engine->_kilic_template.set(cv::Mat());
    engine->do_kilic_sil_loop();
    EXPECT_TRUE(fake.events().empty());
    EXPECT_FALSE(engine->_kilic_sil_running.is_set());
}

TEST(TargetMark, BlobRulesPickTheLargestQualifyingGreenMark) {
    struct Blob {
        cv::Rect box;
        int pixels = -1;  // -1: solid; else an L along the top and left edges, filled up row by row
    };
    struct Case {
        const char* name;
        std::vector<Blob> blobs;
        std::optional<cv::Point> click;
        cv::Vec3b hsv = {50, 200, 150};
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"20 wide", {{{100, 100, 20, 40}}}, std::nullopt},
        {"100 wide", {{{100, 100, 100, 80}}}, std::nullopt},
        {"20 tall", {{{100, 100, 25, 20}}}, std::nullopt},
        {"110 tall", {{{100, 100, 80, 110}}}, std::nullopt},
        {"w/h 0.5", {{{100, 100, 30, 60}}}, std::nullopt},
        {"w/h 1.5", {{{100, 100, 45, 30}}}, std::nullopt},
        {"31 x 60", {{{100, 100, 31, 60}}}, cv::Point(115, 229)},
        {"21 x 21, 133 px", {{{100, 100, 21, 21}, 133}}, cv::Point(108, 203)},
        {"21 x 21, 132 px", {{{100, 100, 21, 21}, 132}}, std::nullopt},
        {"largest wins", {{{100, 100, 30, 30}}, {{500, 300, 40, 40}}}, cv::Point(519, 419)},
        {"a larger one failing the fill loses", {{{100, 100, 30, 30}}, {{500, 300, 60, 60}, 500}}, cv::Point(114, 214)},
        {"equal: first label", {{{500, 300, 30, 30}}, {{100, 100, 30, 30}}}, cv::Point(114, 214)},
        {"hue 39", {{{100, 100, 30, 30}}}, std::nullopt, {39, 200, 150}},
        {"hue 40", {{{100, 100, 30, 30}}}, cv::Point(114, 214), {40, 200, 150}},
        {"hue 63", {{{100, 100, 30, 30}}}, cv::Point(114, 214), {63, 200, 150}},
        {"hue 64", {{{100, 100, 30, 30}}}, std::nullopt, {64, 200, 150}},
        {"value 200", {{{100, 100, 30, 30}}}, cv::Point(114, 214), {50, 200, 200}},
        {"value 201", {{{100, 100, 30, 30}}}, std::nullopt, {50, 200, 201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat hsv(1080, 1920, CV_8UC3, cv::Scalar(0, 0, 0));
        for (const Blob& b : c.blobs) {
            if (b.pixels < 0) {
                hsv(b.box).setTo(cv::Scalar(c.hsv[0], c.hsv[1], c.hsv[2]));
                continue;
            }
            cv::Mat part = hsv(b.box);
            int left = b.pixels;
            for (int y = 0; y < b.box.height; ++y, --left) part.at<cv::Vec3b>(y, 0) = c.hsv;
            for (int x = 1; x < b.box.width; ++x, --left) part.at<cv::Vec3b>(0, x) = c.hsv;
            for (int y = 1; y < b.box.height && left > 0; ++y)
                for (int x = 1; x < b.box.width && left > 0; ++x, --left) part.at<cv::Vec3b>(y, x) = c.hsv;
        }
        cv::Mat bgr;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        const std::optional<cv::Point> at = target_click_point(bgr);
        EXPECT_EQ(at.has_value(), c.click.has_value());
        if (at && c.click) {
            EXPECT_EQ(*at, *c.click);
        }
    }
}

TEST_F(EngineActionsTest, TheTrackRunClicksBelowTheMarkForThreeTenthsAndGivesItsClaimBack) {
    fake.paint([](cv::Mat& bgra) {
        cv::Mat hsv(bgra.size(), CV_8UC3, cv::Scalar(0, 0, 0)), bgr;
        hsv(cv::Rect(800, 380, 30, 40)).setTo(cv::Scalar(50, 200, 150));
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    });
    auto claim = engine->_lenli_running.try_claim();
    const auto t0 = Clock::now();
    engine->lenli_hedef_track_loop(std::move(claim));
    const double took = ms_since(t0);
    EXPECT_FALSE(engine->_lenli_running.is_set());
    const auto ev = fake.events();
    ASSERT_GE(ev.size(), 3u);
    // No pass starts after the 0.3 s. A pass (a grab, the search, a click)
    // takes as long as the machine makes it: at most the time to the first
    // click, or between two clicks. The run ends within about one pass more.
    double pass = ms_between(t0, ev[0].at);
    for (size_t i = 3; i < ev.size(); i += 3) pass = std::max(pass, ms_between(ev[i - 3].at, ev[i].at));
    EXPECT_GE(took, 300.0);
    EXPECT_LT(took, 300.0 + 2 * pass + 50.0) << "passes of " << pass << " ms";
    EXPECT_EQ(describe(ev[0]), "move 814,499");
    EXPECT_EQ(describe(ev[1]), "si 2");
    EXPECT_EQ(describe(ev[2]), "si 4");
    EXPECT_NE(ev[1].extra, 0u);
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 20.0);
    EXPECT_EQ(ev.size() % 3, 0u) << "whole clicks only";
}
