// With a template repository that accepts connections and never answers,
// nothing the user does may hold up the GUI thread: the window is built at
// once, ticking every feature switch while the bot runs keeps the 15 ms tick
// tapping potions, and closing the window does not wait for the downloads.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "a/hpmp_templates.hpp"
#include "a/main_window.hpp"
#include "atak_panel/atak_panel.hpp"
#include "atak_panel/tables.hpp"
#include "engine/bot_engine.hpp"
#include "support/main_window_env.hpp"
#include "support/template_repo.hpp"

using a::Main;
using platform::FakeEvent;
using platform::ScreenRect;
using Route = testsupport::HttpTestServer::Route;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr ScreenRect HP{113, 48, 196, 16};
constexpr ScreenRect MP{113, 64, 196, 16};

const char* const EVERY_TEMPLATE[] = {
    "hpmp.png",
    "hp_mp_bar.jpg",
    "Skiller/Torment.png",
    "Skiller/Parasite.png",
    "Skiller/SuperiorParasite.png",
    "Skiller/kilic.png",
    "Skiller/LightFeet.png",
    "Skiller/80Cure.png",
    "Skiller/MagicShield.png",
    "Skiller/CriticalPoint.png",
};

std::size_t potion_taps(const platform::FakeBackend& fake) {
    std::size_t n = 0;
    for (const auto& e : fake.events_of(FakeEvent::Kind::SendInputKey)) n += !(e.flags & platform::KEYEVENTF_KEYUP);
    return n;
}

// Runs the event loop for the duration, as the application would.
void run_events_for(std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// HP low, the HP potion and the shield on, the bot running: every tick taps the HP key.
void start_tapping_hp(testsupport::MainWindowEnv& env, Main& w) {
    env.fake.paint([](cv::Mat& s) {
        s(cv::Rect(HP.x, HP.y, HP.width, HP.height)).setTo(cv::Scalar(40, 40, 40, 255));
        s(cv::Rect(HP.x, HP.y, 60, HP.height)).setTo(cv::Scalar(20, 20, 220, 255));
        s(cv::Rect(MP.x, MP.y, MP.width, MP.height)).setTo(cv::Scalar(220, 60, 10, 255));
    });
    w.hp_area.set(HP);
    w.mp_area.set(MP);
    w.area_selected({HP.x, HP.y, 196, 32});
    w.hp_pot_chk->setChecked(true);
    w.shield_chk->setChecked(true);
    w.toggle_bot();
}

}  // namespace

TEST(DownloadsOffTheGuiThread, ASilentRepositoryNeverStopsTheTickOrTheWindow) {
    testsupport::MainWindowEnv env;
    for (const char* path : EVERY_TEMPLATE) env.repo.route(path, Route::never_answer());

    const auto t0 = Clock::now();
    auto w = std::make_unique<Main>();
    w->show();
    // A window that waited for its first bar template would take that fetch's
    // whole time-out; building it can take a few seconds on a loaded machine
    // under the sanitizers.
    EXPECT_LT(Clock::now() - t0, a::HPMP_DOWNLOAD_TIMEOUT)
        << "the window is built without waiting for the bar templates";

    start_tapping_hp(env, *w);
    ASSERT_TRUE(w->running.load());

    // Each switch in turn, with time for the tick in between: a switch
    // returns at once and the taps keep coming while its fetch hangs.
    QCheckBox* switches[] = {w->torment_kalkan_chk, w->hpdebuff_kalkan_chk, w->atak_panel->lf_chk_panel,
                             w->oto_durat_chk, w->manuel_durat_chk};
    for (QCheckBox* box : switches) {
        SCOPED_TRACE(box->text().toStdString());
        env.fake.clear_events();
        QElapsedTimer handler;
        handler.start();
        box->setChecked(true);
        // A handler that waited would take the download's 5 s time-out.
        EXPECT_LT(handler.elapsed(), 2000) << "the switch's handler waited for its download";
        run_events_for(600ms);
        // 40 ticks in 600 ms; a loaded machine still manages a fraction, a blocked one none.
        EXPECT_GE(potion_taps(env.fake), 5u);
        EXPECT_TRUE(box->isChecked()) << "the box stays as the user left it while its fetch runs";
    }
    // Stopping and starting the bot with durat ticked fetches again, on a worker too.
    w->toggle_bot();
    env.fake.clear_events();
    w->toggle_bot();
    run_events_for(600ms);
    EXPECT_GE(potion_taps(env.fake), 5u);
    EXPECT_GT(w->_downloads.pending(), 0u) << "the fetches are still hanging";
    // A box may come only when a fetch has ended: its 5 s time-out after the
    // window was made at the earliest (a loaded machine may get there first).
    for (const auto& at : env.box_times) EXPECT_GE(at - t0, 4900ms) << "a warning before a fetch has ended";

    // Closing abandons the hanging downloads instead of waiting out the
    // last ones' time-out (more than 4 s still to go).
    const auto closing = Clock::now();
    w.reset();
    EXPECT_LT(Clock::now() - closing, 2500ms);
}

// What a switch does after its fetch (warnings, untick, status, scan) waits
// for the fetch, and a box unticked meanwhile is left alone.
TEST(DownloadsOffTheGuiThread, AFetchThatEndsAfterTheBoxWasUntickedDoesNothing) {
    testsupport::MainWindowEnv env;
    env.repo.route("Skiller/Torment.png", Route::answer(404).after(400ms));
    auto w = std::make_unique<Main>();
    w->shield_chk->setChecked(true);
    w->info->setText("önceki");
    w->torment_kalkan_chk->setChecked(true);
    EXPECT_EQ(w->info->text(), QStringLiteral("önceki"));
    EXPECT_TRUE(env.boxes.empty());
    w->torment_kalkan_chk->setChecked(false);
    EXPECT_EQ(w->info->text(), QStringLiteral("Torment koruması pasif"));
    ASSERT_TRUE(testsupport::wait_until([&] { return w->_downloads.pending() == 0; }, 5s));
    EXPECT_TRUE(env.boxes.empty()) << "no failure box for a box the user unticked";
    EXPECT_EQ(w->info->text(), QStringLiteral("Torment koruması pasif"));
    EXPECT_FALSE(w->engine->_skill_scan_running.load());
}

// A user who starts offline gets bar detection once the repository answers:
// the bar templates are asked for again at the auto-detection's pace (every
// 2 s) while they are missing, on a worker, and no more once they are in.
TEST(DownloadsOffTheGuiThread, MissingBarTemplatesAreFetchedAgainAtTheDetectionsPace) {
    testsupport::MainWindowEnv env;
    env.repo.route("hpmp.png", Route::answer(503));
    env.repo.route("hp_mp_bar.jpg", Route::answer(503));
    auto w = std::make_unique<Main>();
    ASSERT_TRUE(env.settle(*w));
    ASSERT_TRUE(w->bar_detector->template_paths().has_value());
    EXPECT_FALSE(w->bar_detector->template_paths()->has_anchor());
    EXPECT_TRUE(w->_auto_detect_timer.isActive()) << "the detection began when the fetch failed";

    // Still offline: one request per pass (the 800 ms pass, then every 2 s).
    run_events_for(4500ms);
    const int offline = env.repo.requests("hpmp.png");
    EXPECT_GE(offline, 2);
    EXPECT_LE(offline, 6);

    // Back online: the next pass fetches both, and the detection has them.
    const cv::Mat anchor = testsupport::test_image(26, 6, 3, 3);
    env.repo.route("hpmp.png", Route::ok(testsupport::png_bytes(anchor)));
    env.repo.route("hp_mp_bar.jpg", Route::ok(testsupport::png_bytes(testsupport::test_image(196, 32, 3, 4))));
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            const auto& paths = w->bar_detector->template_paths();
            return paths && paths->has_anchor() && paths->has_fallback();
        },
        6s));
    EXPECT_EQ(w->bar_detector->template_paths()->anchor, env.cache.path() / "dravel_hpmp_anchor.png");
    const int online = env.repo.total_requests();
    run_events_for(2500ms);
    EXPECT_EQ(env.repo.total_requests(), online) << "nothing is fetched once both are in";
}

// The attack panel's detect and calibrate buttons fetch on a worker as well:
// the label names the step at once, the potion taps go on while the fetch
// hangs, the slot-job claim is held meanwhile (a second click and the
// settings save do nothing), and closing the window does not wait for it.
TEST(DownloadsOffTheGuiThread, DetectAndCalibrateKeepTheTickGoingAndCloseAtOnce) {
    struct Case {
        const char* name;
        bool calibrate;
        QString label;
        std::string first_request;
    };
    const Case cases[] = {
        {"detect", false, QStringLiteral("Header taranıyor..."), "bar_header.png"},
        {"calibrate", true, QStringLiteral("Skill görselleri indiriliyor..."), "Skiller/Spike.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MainWindowEnv env;
        for (const char* path : EVERY_TEMPLATE) env.repo.route(path, Route::never_answer());
        for (const char* path : {"bar_header.png", "skillbar_template.png", "skillbar_templatePVP.png"})
            env.repo.route(path, Route::never_answer());
        for (const atak_panel::SkillEntry& skill : atak_panel::SKILL_DB)
            env.repo.route(std::string(skill.path), Route::never_answer());
        auto w = std::make_unique<Main>();
        start_tapping_hp(env, *w);
        ASSERT_TRUE(w->running.load());
        atak_panel::AtakPanel& panel = *w->atak_panel;
        panel.slot_state.set_areas({{{0, 0}, atak_panel::SlotArea{10, 300, 34, 34}}});
        QPushButton* button = c.calibrate ? panel.btn_calib : panel.btn_detect_usko;
        QLabel* label = c.calibrate ? panel.lbl_calib : panel.lbl_detect;

        env.fake.clear_events();
        QElapsedTimer handler;
        handler.start();
        button->click();
        EXPECT_LT(handler.elapsed(), 500) << "the click waited for its download";
        EXPECT_EQ(label->text(), c.label);
        run_events_for(600ms);
        ASSERT_TRUE(testsupport::wait_until([&] { return env.repo.requests(c.first_request) == 1; }, 5s));
        EXPECT_GE(potion_taps(env.fake), 10u);
        EXPECT_EQ(label->text(), c.label) << "the fetch hangs for seconds yet";

        EXPECT_TRUE(panel._slot_job_busy.is_set()) << "the claim is held while the fetch runs";
        button->click();
        w->save_config();
        run_events_for(100ms);
        EXPECT_EQ(env.repo.requests(c.first_request), 1) << "a second click started nothing";
        EXPECT_FALSE(std::filesystem::exists(env.program.path() / "config.txt")) << "the save waited for no fetch";
        EXPECT_TRUE(env.boxes.empty());

        const auto closing = Clock::now();
        w.reset();
        EXPECT_LT(Clock::now() - closing, 2s);
    }
}
