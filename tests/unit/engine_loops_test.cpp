// The engine's loops against the fake backend and painted screens: Light
// Feet, the debuff shield triggers and the sword run, the durat casts, the
// skill control, the marked-target scan, and stop/start.

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/bot_engine.hpp"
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

// Icons are planted in the scan region (x >= 640, y < 540 on 1920 x 1080).
const cv::Point TORMENT_AT{900, 100}, PARASITE_AT{1300, 300}, SWORD_AT{1500, 200}, LF_AT{700, 50}, CURE_AT{1100, 400},
    STR15_AT{1600, 100};

class EngineLoopsTest : public EngineFixture {
protected:
    EngineLoopsTest() {
        show({});
        fake.clear_events();
    }

    // Paints a fresh background with the given icons on it.
    void show(const std::vector<std::pair<cv::Mat, cv::Point>>& icons) {
        fake.paint([&](cv::Mat& bgra) {
            cv::Mat bgr = background.clone();
            for (const auto& [icon, at] : icons) testscreens::plant(bgr, icon, at);
            cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        });
    }
    // Events of one kind (and flags) recorded so far.
    std::vector<platform::FakeEvent> events(const std::string& what) const {
        std::vector<platform::FakeEvent> out;
        for (const auto& e : fake.events())
            if (describe(e) == what) out.push_back(e);
        return out;
    }
    std::size_t count(const std::string& what) const { return events(what).size(); }

    // Dark: unmasked correlation at 0.55 "finds" an icon on many a bright,
    // busy picture, so an icon counts as absent only where the screen is dark.
    cv::Mat background = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat torment = testscreens::icon(30, 1), parasite = testscreens::icon(30, 2), sword = testscreens::icon(26, 3),
            lf = testscreens::icon(28, 4), cure = testscreens::icon(32, 5), str15 = testscreens::icon(30, 6);
};

}  // namespace

TEST_F(EngineLoopsTest, LightFeetIsTappedWhileMissingAndAgainAQuarterSecondAfterItsLastSighting) {
    engine->_lf_template.set(lf);
    link->tick(Box::lf_chk_panel);
    link->set_text(Choice::lf_key_panel, " 3 ");
    link->run = true;
    engine->start_skill_scan_thread();
    ASSERT_TRUE(wait_until([&] { return count("key 4 down") >= 3; }, 3s)) << "tapped on every pass while missing";
    // One pass as this build and machine run it (a sanitizer build on a busy
    // machine is many times slower than the 80 ms the loop asks for).
    const auto missing_taps = events("key 4 down");
    const double pass_ms = ms_between(missing_taps.front().at, missing_taps.back().at) / (missing_taps.size() - 1);

    show({{lf, LF_AT}});
    ASSERT_TRUE(wait_until([&] { return engine->_lf_visible.load(); }, 2s));
    const std::size_t taps = count("key 4 down");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count("key 4 down"), taps) << "no tap while the icon shows";

    show({});
    const auto gone = Clock::now();
    ASSERT_TRUE(wait_until([&] { return count("key 4 down") > taps; }, 2s));
    const auto first = events("key 4 down")[taps].at;
    // The last sighting lies up to a pass before the icon went, and one pass
    // may run half as long again as the passes measured.
    EXPECT_GE(ms_between(gone, first), 250.0 - std::max(100.0, 1.5 * pass_ms))
        << "the grace counts from the last sighting, one pass before";
    EXPECT_LT(ms_between(gone, first), 250.0 + 2 * pass_ms + kSlackMs);
    EXPECT_TRUE(wait_until([&] { return count("key 4 down") >= taps + 3; }, 2s)) << "and on every pass after";

    // The bot stopped: nothing is grabbed or tapped.
    link->run = false;
    std::this_thread::sleep_for(200ms);
    const int grabs = fake.grab_count();
    const std::size_t now_taps = count("key 4 down");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(fake.grab_count(), grabs);
    EXPECT_EQ(count("key 4 down"), now_taps);
}

TEST_F(EngineLoopsTest, OneShieldEquipPerDebuffAppearanceAndTheSwordRunWithIt) {
    engine->_torment_template.set(torment);
    engine->_kilic_template.set(sword);
    link->tick(Box::torment_kalkan_chk);
    link->tick(Box::torment_killic_chk);
    link->set_shield_pos(platform::POINT{200, 800});
    link->run = true;
    engine->start_skill_scan_thread();

    show({{torment, TORMENT_AT}, {sword, SWORD_AT}});
    ASSERT_TRUE(wait_until([&] { return count("move 200,800") == 1; }, 3s));
    // The sword run: double clicks on the sword's centre, after the shield click.
    ASSERT_TRUE(wait_until([&] { return count("me 2") >= 2; }, 3s));
    const auto sword_moves = events("move 1513,213");
    ASSERT_FALSE(sword_moves.empty());
    EXPECT_GT(sword_moves[0].at, events("move 200,800")[0].at);
    // Still showing a second later: the same appearance.
    show({{torment, TORMENT_AT}});
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(count("move 200,800"), 1u);

    // Missing for well over half a second, then back: a new appearance.
    show({});
    ASSERT_TRUE(wait_until([&] { return !engine->_torment_visible.load(); }, 2s));
    EXPECT_TRUE(wait_until([&] { return !engine->_kilic_sil_running.is_set(); }, 2s))
        << "the sword run ends once nothing sword-like is left";
    show({{torment, TORMENT_AT}});
    ASSERT_TRUE(wait_until([&] { return count("si 16") == 2; }, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count("si 8"), 2u) << "one right click per appearance";
    EXPECT_EQ(count("move 200,800"), 2u);
}

TEST_F(EngineLoopsTest, TormentAndParasiteInOnePassEquipTheShieldOnce) {
    engine->_torment_template.set(torment);
    engine->_hpdebuff_templates.set({parasite});
    link->tick(Box::torment_kalkan_chk);
    link->tick(Box::hpdebuff_kalkan_chk);
    link->set_shield_pos(platform::POINT{200, 800});
    show({{torment, TORMENT_AT}, {parasite, PARASITE_AT}});
    link->run = true;
    engine->start_skill_scan_thread();
    ASSERT_TRUE(wait_until([&] { return engine->_torment_visible.load() && engine->_hpdebuff_visible.load(); }, 3s));
    ASSERT_TRUE(wait_until([&] { return !engine->_shield_busy.is_set() && count("si 16") >= 1; }, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count("si 8"), 1u);
}

TEST_F(EngineLoopsTest, AutomaticDuratCastsTwiceThenPausesTheIcon) {
    engine->_cure_template.set(cure);
    link->tick(Box::oto_durat_chk);
    link->tick(Box::chk_pri80cure);
    link->set_text(Choice::combo_durat_bar, "F2");
    link->set_text(Choice::combo_durat_slot, "5");
    show({{cure, CURE_AT}});
    link->run = true;
    engine->start_skill_scan_thread();
    const std::string click_at = "move " + std::to_string(CURE_AT.x + 16) + "," + std::to_string(CURE_AT.y + 16);
    ASSERT_TRUE(wait_until([&] { return count(click_at) == 2; }, 5s));
    const auto casts = events(click_at);
    // The second starts only after the first has released the busy flag (about 1.37 s).
    EXPECT_GE(ms_between(casts[0].at, casts[1].at), 1250.0);
    // Each cast: bar, slot, move, right click.
    const Strings all = describe(fake.events());
    const Strings first(all.begin(), all.begin() + 8);
    EXPECT_EQ(first, (Strings{"key 60 down", "key 60 up", "key 6 down", "key 6 up", click_at, "si 8", "si 16",
                              "move 960,540"}));
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(count(click_at), 2u) << "paused for 60 s after the second cast";
}

TEST_F(EngineLoopsTest, ManualDuratCastsOnlyWhileItsKeyIsHeld) {
    engine->_cure_template.set(cure);
    link->tick(Box::manuel_durat_chk);
    link->tick(Box::chk_pri80cure);
    link->set_text(Choice::combo_durat_bar, "F1");
    link->set_text(Choice::combo_durat_slot, "1");
    show({{cure, CURE_AT}});
    link->run = true;
    engine->start_skill_scan_thread();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(count("si 8"), 0u) << "no key captured";
    link->set_vk(HotKey::manuel_durat_vk, 0x47);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(count("si 8"), 0u) << "key not held";
    fake.set_key_down(0x47, true);
    ASSERT_TRUE(wait_until([&] { return count("si 8") >= 3; }, 6s)) << "no counter, no pause";
    fake.set_key_down(0x47, false);
    ASSERT_TRUE(wait_until([&] { return !engine->_durat_busy.is_set(); }, 3s));
    const std::size_t casts = count("si 8");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(count("si 8"), casts);
}

TEST_F(EngineLoopsTest, SkillControlPressesAMissingBuffsBarAndSlotThenF1) {
    engine->_str15_template.set(str15);
    link->tick(Box::chk_sk_str15);
    link->set_text(Choice::combo_sk_str15_bar, "F2");
    link->set_text(Choice::combo_sk_str15_key, "5");
    link->run = true;
    engine->start_skill_kontrol_thread();
    ASSERT_TRUE(wait_until([&] { return count("key 59 up") >= 1; }, 3s));
    const auto ev = fake.events_of(Kind::KeybdEvent);
    ASSERT_EQ(describe(ev),
              (Strings{"key 60 down", "key 60 up", "key 6 down", "key 6 up", "key 59 down", "key 59 up"}));
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 30.0);
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 30.0);
    EXPECT_GE(ms_between(ev[3].at, ev[4].at), 80.0 + 50.0);
    EXPECT_GE(ms_between(ev[4].at, ev[5].at), 30.0);

    // Showing: nothing more is pressed.
    show({{str15, STR15_AT}});
    std::this_thread::sleep_for(1500ms);
    fake.clear_events();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(fake.events_of(Kind::KeybdEvent).empty());
    engine->stop_skill_kontrol_thread();
}

TEST_F(EngineLoopsTest, TheBoosterRowRestsFortyOneSecondsAfterAPress) {
    engine->_booster_template.set(str15);
    link->tick(Box::chk_sk_boost);
    link->set_text(Choice::combo_sk_boost_bar, "F3");
    link->set_text(Choice::combo_sk_boost_key, "0");
    link->run = true;
    engine->start_skill_kontrol_thread();
    ASSERT_TRUE(wait_until([&] { return count("key 59 up") >= 1; }, 3s));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(count("key 61 down"), 1u) << "one press, then the row rests";
}

TEST_F(EngineLoopsTest, TheMarkedTargetKeyChainsTrackRunsWhileHeld) {
    fake.paint([](cv::Mat& bgra) {
        cv::Mat hsv(bgra.size(), CV_8UC3, cv::Scalar(0, 0, 0)), bgr;
        hsv(cv::Rect(800, 380, 30, 40)).setTo(cv::Scalar(50, 200, 150));
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    });
    link->tick(Box::lenli_hedef_chk);
    link->set_vk(HotKey::lenli_hedef_vk, 5);  // Mouse4
    link->run = true;
    engine->start_lenli_scan_thread();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count("si 2"), 0u) << "key not held";
    fake.set_key_down(5, true);
    const auto t0 = Clock::now();
    // Held for about three runs of 0.3 s. A run starts no pass after its 0.3 s,
    // so clicks spanning 0.9 s come from runs started one after another. Waited
    // for rather than timed, since a busy machine makes every pass slower.
    const auto span = [&] {
        const auto clicks = events("move 814,499");
        return clicks.size() < 2 ? 0.0 : ms_between(clicks.front().at, clicks.back().at);
    };
    const bool chained = wait_until([&] { return span() >= 900.0; }, 10s);
    fake.set_key_down(5, false);
    ASSERT_TRUE(chained) << "the runs did not follow one another while the key was held";
    ASSERT_TRUE(wait_until([&] { return !engine->_lenli_running.is_set(); }, 2s));
    const auto clicks = events("move 814,499");
    EXPECT_GE(clicks.size(), 3u);
    EXPECT_GT(ms_between(t0, clicks.front().at), 0.0) << "no click before the key went down";
    const std::size_t n = clicks.size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count("move 814,499"), n) << "released: no further run";
}

TEST_F(EngineLoopsTest, QuickStopsAndStartsLeaveExactlyOneLoopOfEach) {
    using Start = void (BotEngine::*)();
    struct Loop {
        const char* name;
        Start start;
        Start stop;
    };
    const Loop loops[] = {
        {"skill scan", &BotEngine::start_skill_scan_thread, &BotEngine::stop_skill_scan_thread},
        {"marked target", &BotEngine::start_lenli_scan_thread, &BotEngine::stop_lenli_scan_thread},
        {"skill control", &BotEngine::start_skill_kontrol_thread, &BotEngine::stop_skill_kontrol_thread},
    };
    // The bot stopped: every pass of every loop reads the run flag and sleeps.
    auto reads_per_second = [&] {
        const long before = link->running_reads.load();
        std::this_thread::sleep_for(1000ms);
        return static_cast<double>(link->running_reads.load() - before);
    };
    for (const Loop& l : loops) {
        SCOPED_TRACE(l.name);
        (engine.get()->*l.start)();
        std::this_thread::sleep_for(100ms);
        const double one = reads_per_second();
        ASSERT_GT(one, 0.0);
        for (int i = 0; i < 20; ++i) {
            (engine.get()->*l.stop)();
            (engine.get()->*l.start)();
            (engine.get()->*l.start)();
        }
        std::this_thread::sleep_for(300ms);
        const double after = reads_per_second();
        EXPECT_LT(after, one * 1.5) << "one loop polls, not several";
        EXPECT_GT(after, one * 0.5);
        (engine.get()->*l.stop)();
        std::this_thread::sleep_for(400ms);
        EXPECT_LT(reads_per_second(), 1.0) << "stopped";
    }
}

TEST_F(EngineLoopsTest, AClaimIsGivenBackWhenItsActionThreadCannotStart) {
    engine->_cure_template.set(cure);
    link->tick(Box::oto_durat_chk);
    link->tick(Box::chk_pri80cure);
    link->set_text(Choice::combo_durat_bar, "F1");
    link->set_text(Choice::combo_durat_slot, "1");
    show({{cure, CURE_AT}});
    link->run = true;
    // After shutdown no action thread starts any more.
    engine->shutdown();
    BotEngine::SkillScanRun run;
    engine->skill_scan_pass(run);
    EXPECT_EQ(run.tries[0], 1) << "the pass found the icon and tried to cast";
    EXPECT_FALSE(engine->_durat_busy.is_set()) << "the claim went back with the action that never ran";
    EXPECT_TRUE(fake.events_of(Kind::SendInputMouse).empty());
}
