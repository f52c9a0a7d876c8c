// The main window's tick against the recording backend: the bars found by
// their anchor and read into the progress bars, the Delete switch, the potion
// key, readings that fail, the quick-town and quick-item hotkeys with their
// spacing and the swap's busy claim, and the bar overlay.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QGuiApplication>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "a/item_ayar_panel.hpp"
#include "a/main_window.hpp"
#include "overlays/area_selector.hpp"
#include "engine/bot_engine.hpp"
#include "platform/keymap.hpp"
#include "logging/log.hpp"
#include "support/main_window_env.hpp"
#include "support/template_repo.hpp"

using a::Main;
using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using platform::ScreenRect;
using namespace std::chrono_literals;

namespace {

constexpr ScreenRect HP{113, 48, 196, 16};
constexpr ScreenRect MP{113, 64, 196, 16};

struct MainLoopTest : ::testing::Test {
    MainLoopTest() {
        // The anchor beside the program, so the window finds the bars by it.
        testsupport::write_file(env.program.path() / "hpmp.png", testsupport::png_bytes(anchor));
        w = std::make_unique<Main>();
        // The templates come on a worker; the tests drive the passes themselves.
        EXPECT_TRUE(env.settle(*w));
    }

    // Bars filled to the given share of their 186 measured columns.
    void paint_bars(int hp_pct, int mp_pct) {
        env.fake.paint([&](cv::Mat& s) {
            auto bar = [&](const ScreenRect& r, int pct, cv::Scalar colour) {
                const int cols = (pct * 186 + 99) / 100;
                s(cv::Rect(r.x, r.y, r.width, r.height)).setTo(cv::Scalar(40, 40, 40, 255));
                s(cv::Rect(r.x, r.y, 5 + cols, r.height)).setTo(colour);
            };
            bar(HP, hp_pct, cv::Scalar(20, 20, 220, 255));
            bar(MP, mp_pct, cv::Scalar(220, 60, 10, 255));
        });
    }
    void paint_anchor() {
        env.fake.paint([&](cv::Mat& s) {
            cv::Mat bgra;
            cv::cvtColor(anchor, bgra, cv::COLOR_BGR2BGRA);
            bgra.copyTo(s(cv::Rect(100, 40, 26, 6)));
        });
    }
    void set_bars() {
        w->hp_area.set(HP);
        w->mp_area.set(MP);
        w->area_selected({HP.x, HP.y, 196, 32});
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) w->main_loop();
    }
    std::vector<std::uint32_t> key_downs() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : env.fake.events_of(Kind::SendInputKey))
            if (!(e.flags & platform::KEYEVENTF_KEYUP)) out.push_back(e.scan);
        return out;
    }
    std::size_t count(Kind kind, std::uint32_t flags) const {
        std::size_t n = 0;
        for (const auto& e : env.fake.events_of(kind)) n += e.flags == flags;
        return n;
    }

    testsupport::MainWindowEnv env;
    const cv::Mat anchor = testsupport::test_image(26, 6, 3, 7);
    std::unique_ptr<Main> w;
};

}  // namespace

TEST_F(MainLoopTest, FindsTheBarsByTheAnchorAndShowsTheirFillWhileStopped) {
    paint_anchor();
    paint_bars(60, 90);
    logging::LogCapture log;
    w->auto_detect_area();
    EXPECT_TRUE(log.contains("[HPMP-DEBUG] [OK] bar=(113,48,196,16) hp=(113, 48, 196, 16) mp=(113, 64, 196, 16)"));
    ASSERT_TRUE(w->area.get().has_value());
    EXPECT_EQ(w->area.get()->y, 48);
    EXPECT_EQ(w->area.get()->height, 32);
    EXPECT_EQ(w->mp_area.get()->y, 64);
    EXPECT_TRUE(w->bar_detector->area_locked());
    ASSERT_TRUE(w->_debug_overlay_ref);

    ticks(3);
    EXPECT_EQ(w->hp_prog->value(), 60);
    EXPECT_EQ(w->mp_prog->value(), 90);
    EXPECT_EQ(w->state.hp_prog.load(), 60);
    // Three readings are averaged: one tick at 30 moves HP to (60 + 60 + 30) / 3.
    paint_bars(30, 90);
    ticks(1);
    EXPECT_EQ(w->hp_prog->value(), 50);
    EXPECT_TRUE(key_downs().empty()) << "a stopped bot taps nothing";
}

TEST_F(MainLoopTest, AnAreaPickedByHandIsReadAsItsTwoHalves) {
    // Bars an earlier lock found elsewhere: the pick replaces them.
    w->hp_area.set(ScreenRect{500, 300, 196, 16});
    w->mp_area.set(ScreenRect{500, 316, 196, 16});
    w->area_selected({500, 300, 196, 32}, true);
    paint_bars(60, 90);

    w->select_area();
    QPointer<overlays::AreaSelector> first = w->selector.get();
    ASSERT_TRUE(first && first->isVisible());
    // Opposite corners of the block of both bars, in the overlay's (the screen's) pixels.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(HP.x, HP.y));
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(HP.x + 196, HP.y + 32));
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(w->area.get().has_value());
    EXPECT_EQ(a::rect_text(*w->area.get()), "(113, 48, 196, 32)");
    EXPECT_FALSE(w->hp_area.get().has_value());
    EXPECT_FALSE(w->mp_area.get().has_value());

    ticks(3);
    EXPECT_EQ(w->hp_prog->value(), 60);
    EXPECT_EQ(w->mp_prog->value(), 90);
    // The potion rules act on the halves' readings.
    w->hp_pot_chk->setChecked(true);
    w->toggle_bot();
    env.fake.clear_events();
    ticks(1);
    EXPECT_EQ(key_downs(), std::vector<std::uint32_t>{8});
    w->toggle_bot();

    // The next pick releases the previous picker.
    w->select_area();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(w->selector->isVisible());
}

TEST_F(MainLoopTest, DeleteStartsOncePerPressAndTheSameTickTapsThePotion) {
    set_bars();
    paint_bars(50, 90);
    w->hp_pot_chk->setChecked(true);
    ticks(3);
    EXPECT_TRUE(key_downs().empty());

    env.fake.set_key_down(platform::VK_DELETE, true);
    ticks(1);
    EXPECT_TRUE(w->running.load());
    EXPECT_EQ(key_downs(), std::vector<std::uint32_t>{8});  // "7" at once
    ticks(5);                                               // held: no second toggle, and the key comes every tick
    EXPECT_TRUE(w->running.load());
    EXPECT_EQ(key_downs().size(), 6u);
    env.fake.set_key_down(platform::VK_DELETE, false);
    ticks(1);
    env.fake.set_key_down(platform::VK_DELETE, true);
    env.fake.clear_events();
    ticks(1);
    EXPECT_FALSE(w->running.load());
    EXPECT_TRUE(key_downs().empty());
}

TEST_F(MainLoopTest, PotionRowsDecideWhichKeyEachTick) {
    set_bars();
    w->hp_pot_chk->setChecked(true);
    w->mp_pot_chk->setChecked(true);
    w->toggle_bot();
    struct Case {
        int hp, mp;
        const char* limit;
        std::vector<std::uint32_t> keys;  // scan codes: "7" = 8, "8" = 9
    };
    const std::vector<Case> cases = {
        {10, 29, "30", {9}}, {50, 50, "30", {8}},    {100, 79, "30", {9}},
        {100, 80, "30", {}}, {100, 44, " 45 ", {9}}, {50, 29, "x", {9}},
    };
    for (const Case& c : cases) {
        paint_bars(c.hp, c.mp);
        w->mp_limit->setText(c.limit);
        ticks(3);  // settle the averages
        env.fake.clear_events();
        ticks(1);
        EXPECT_EQ(key_downs(), c.keys) << c.hp << " " << c.mp << " '" << c.limit << "'";
    }
}

TEST_F(MainLoopTest, AFailedReadingKeepsTheBarsAndTapsNothing) {
    set_bars();
    paint_bars(40, 10);
    w->hp_pot_chk->setChecked(true);
    w->mp_pot_chk->setChecked(true);
    w->minor_chk->setChecked(true);
    ticks(3);
    env.fake.set_grab_fails(true);
    ticks(1);  // before the start: the minor-heal thread may act on the last good reading until then
    w->toggle_bot();
    env.fake.clear_events();
    ticks(5);
    std::this_thread::sleep_for(50ms);  // the minor-heal thread has had many passes
    EXPECT_EQ(w->hp_prog->value(), 40);
    EXPECT_EQ(w->mp_prog->value(), 10);
    EXPECT_EQ(w->state.hp_prog.load(), -1);
    EXPECT_TRUE(key_downs().empty());

    // Readable again: the keys come back.
    env.fake.set_grab_fails(false);
    ticks(1);
    EXPECT_EQ(w->state.hp_prog.load(), 40);
    EXPECT_FALSE(key_downs().empty()) << w->running.load() << " " << w->hp_prog->value();
    w->toggle_bot();
}

TEST_F(MainLoopTest, NoBarsNoReadingAndNoKey) {
    paint_bars(10, 10);
    w->hp_pot_chk->setChecked(true);
    w->toggle_bot();
    const int grabs = env.fake.grab_count();
    ticks(3);
    EXPECT_EQ(env.fake.grab_count(), grabs);
    EXPECT_EQ(w->hp_prog->value(), -1);
    EXPECT_TRUE(key_downs().empty());
}

TEST_F(MainLoopTest, QuickTownKeyDoubleClicksThePositionAtMostEveryHalfSecond) {
    const int VK_T = 'T';
    w->hizli_town_vk[0].store(VK_T);
    w->hizli_town_pos.set(platform::POINT{0, 0});  // (0, 0) counts as set
    w->hizli_town_chk->setChecked(true);
    env.fake.set_key_down(VK_T, true);
    env.fake.clear_events();
    ticks(1);
    EXPECT_EQ(env.fake.events_of(Kind::SetCursorPos).size(), 0u) << "stopped";
    w->toggle_bot();
    const auto t0 = std::chrono::steady_clock::now();
    ticks(1);
    ASSERT_TRUE(env.wait_for_input_events(5, 2s));
    std::this_thread::sleep_for(100ms);
    ticks(1);  // held, too soon
    // On a loaded machine that tick can come late enough to click again.
    const bool too_soon = std::chrono::steady_clock::now() - t0 <= 500ms;
    std::this_thread::sleep_for(100ms);
    if (too_soon) {
        EXPECT_EQ(count(Kind::SendInputMouse, 2), 2u);
        EXPECT_EQ(env.fake.events_of(Kind::SetCursorPos).size(), 1u);
    }
    // Held past the spacing: the next tick clicks again.
    while (std::chrono::steady_clock::now() - t0 <= 520ms) std::this_thread::sleep_for(10ms);
    ticks(1);
    ASSERT_TRUE(testsupport::wait_until([&] { return count(Kind::SendInputMouse, 4) >= 4; }, 2s));
    w->toggle_bot();
}

TEST_F(MainLoopTest, AHeldItemKeyStartsNoSecondSwapWhileOneRuns) {
    const int VK_Y = 'Y';
    w->hizli_item_vk.store(VK_Y);
    w->hizli_item_chk->setChecked(true);
    w->item_ayar_panel->item_data[0].pos1 = QPoint(100, 100);
    w->item_ayar_panel->item_data[0].pos2 = QPoint(200, 200);
    // The inventory opens first and stays a while: a swap of at least 3 s
    // (the wait alone), so the held key is seen several times while it runs
    // even on a loaded machine.
    w->item_ayar_panel->chk_inv_ac->setChecked(true);
    w->item_ayar_panel->edit_inv_ms->setText(QStringLiteral("3000"));
    w->item_ayar_panel->spd_slider->setValue(0);  // 0.3 s more per pause
    w->toggle_bot();
    env.fake.set_key_down(VK_Y, true);
    ticks(1);
    EXPECT_TRUE(key_downs().empty()) << "no active slot: nothing";

    w->item_ayar_panel->item_chks[0]->setChecked(true);
    env.fake.clear_events();
    ticks(1);
    ASSERT_TRUE(testsupport::wait_until([&] { return key_downs().size() == 1; }, 2s)) << "the inventory key";
    const auto opened = std::chrono::steady_clock::now();
    // Ticks of held key while the swap runs: only in its first 1.5 s, well
    // before its end (a busy flag read just before a tick does not say that
    // the swap still runs when the tick reads the key, and a tick after its
    // end may rightly start the next swap).
    int ticks_while_running = 0;
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(100ms);
        if (std::chrono::steady_clock::now() - opened > 1500ms) break;
        ASSERT_TRUE(w->_item_swap_busy.is_set()) << "the swap runs at least as long as the inventory stays open";
        ticks(1);
        ++ticks_while_running;
    }
    EXPECT_GE(ticks_while_running, 2);
    ASSERT_TRUE(testsupport::wait_until([&] { return env.fake.cursor().x == 960; }, 10s))
        << "the swap ends at the screen centre";
    EXPECT_EQ(count(Kind::SendInputMouse, 2), 1u) << "one drag only";
    EXPECT_EQ(key_downs().size(), 2u) << "the inventory opened and closed once";
    // Done: the held key starts the next one.
    ASSERT_TRUE(testsupport::wait_until([&] { return !w->_item_swap_busy.is_set(); }, 2s));
    ticks(1);
    ASSERT_TRUE(testsupport::wait_until([&] { return key_downs().size() == 3; }, 3s));
    w->toggle_bot();
}

TEST_F(MainLoopTest, AHeldShieldKeyEquipsTheShieldOnceWhileOneRunsAndOnlyWhileRunning) {
    auto right_downs = [&] {
        return count(Kind::MouseEvent, platform::MOUSEEVENTF_RIGHTDOWN) +
               count(Kind::SendInputMouse, platform::MOUSEEVENTF_RIGHTDOWN);
    };
    w->shield_pos.set(platform::POINT{700, 300});
    w->shield_chk->setChecked(true);
    w->shield_key->setText(QStringLiteral("e"));  // polled as its upper-case letter
    platform::SetCursorPos(400, 500);
    env.fake.set_key_down('E', true);
    ticks(3);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(right_downs(), 0u) << "stopped: the key does nothing";

    w->toggle_bot();
    ticks(1);
    ASSERT_TRUE(testsupport::wait_until([&] { return right_downs() >= 1; }, 3s));
    for (int i = 0; i < 5; ++i) ticks(1);  // held while the equip runs
    env.fake.set_key_down('E', false);
    // Every equip the held key started has run: an action that a tick spawned
    // claims the busy flag only once its thread runs, so the flag alone can be
    // clear before it.
    ASSERT_TRUE(
        testsupport::wait_until([&] { return !w->engine->_shield_busy.is_set() && w->_actions.active() == 0; }, 5s));
    // One equip at a time: each brings the cursor back before the next right
    // click. (Where the ticks above outlast an equip, as on a loaded machine,
    // the held key rightly starts the next one after it.)
    bool equipping = false;
    for (const FakeEvent& e : env.fake.events()) {
        const bool right_down = (e.kind == Kind::MouseEvent || e.kind == Kind::SendInputMouse) &&
                                e.flags == platform::MOUSEEVENTF_RIGHTDOWN;
        if (right_down) {
            EXPECT_FALSE(equipping) << "an equip started while one ran";
            equipping = true;
        }
        if (e.kind == Kind::SetCursorPos && e.x == 400 && e.y == 500) equipping = false;
    }
    const auto clicks = env.fake.events_of(Kind::SetCursorPos);
    ASSERT_FALSE(clicks.empty());
    EXPECT_TRUE(std::any_of(clicks.begin(), clicks.end(), [](const FakeEvent& e) { return e.x == 700 && e.y == 300; }))
        << "the right click goes to the shield position";
    EXPECT_EQ(env.fake.cursor().x, 400) << "and the cursor comes back";

    // A character that is not a letter or digit polls nothing ("." is not Delete).
    const std::size_t equips = right_downs();
    env.fake.set_key_down(platform::VK_DELETE, false);
    w->shield_key->setText(QStringLiteral("."));
    env.fake.set_key_script([](int vk) { return vk == 0xBE || vk == '.'; });
    ticks(3);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(right_downs(), equips);
    env.fake.set_key_script(nullptr);
    w->toggle_bot();
}

TEST_F(MainLoopTest, DebugOverlayOutlinesTheBarsAndTheNewestReplacesTheOld) {
    const ScreenRect anchor{87, 192, 26, 6};  // where the detection matched, just above the bars
    w->_show_debug_rect(100, 200, 196, 32, ScreenRect{100, 200, 196, 16}, ScreenRect{100, 216, 196, 16}, anchor);
    QPointer<QWidget> first = w->_debug_overlay_ref.get();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(first->windowFlags() & Qt::Tool);
    EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(first->geometry(), QGuiApplication::primaryScreen()->geometry());

    const QImage img = first->grab().toImage();
    auto rgb = [&](int x, int y) {
        const QColor c = img.pixelColor(x, y);
        return std::tuple(c.red() > 150, c.green() > 150, c.blue() > 150);
    };
    // Each outline lies just outside what it marks: the bars' own pixels stay
    // untouched, and the window exists only where it draws (its mask), so
    // that without a compositor it hides nothing of the screen.
    EXPECT_EQ(rgb(200, 199), std::tuple(false, true, false)) << "HP outline green just above the HP bar";
    EXPECT_EQ(rgb(99, 205), std::tuple(false, true, false)) << "... and left of it";
    EXPECT_EQ(rgb(200, 232), std::tuple(false, true, true)) << "MP outline blue just below the MP bar";
    EXPECT_EQ(rgb(296, 225), std::tuple(false, true, true)) << "... and right of it";
    EXPECT_EQ(rgb(200, 197), std::tuple(true, true, false)) << "the block's outline yellow, further out";
    EXPECT_EQ(rgb(200, 234), std::tuple(true, true, false));
    const QRegion mask = first->mask();
    EXPECT_FALSE(mask.intersects(QRect(100, 200, 196, 32))) << "nothing over the bars";
    EXPECT_FALSE(mask.intersects(QRect(anchor.x, anchor.y, anchor.width, anchor.height))) << "nor the anchor";
    EXPECT_TRUE(mask.contains(QPoint(200, 199)));
    EXPECT_FALSE(mask.contains(QPoint(10, 10)));
    EXPECT_FALSE(mask.contains(QPoint(200, 260)));
    EXPECT_LT(mask.boundingRect().width(), 400) << "the mask stays near the bars";
    EXPECT_TRUE(mask.intersects(QRect(100, 185, 40, 12))) << "the HP label above the outlines";
    EXPECT_TRUE(mask.intersects(QRect(100, 236, 40, 16))) << "the MP label below them";
    for (int y = 200; y < 232; y += 3)
        for (int x = 100; x < 296; x += 7) ASSERT_EQ(img.pixelColor(x, y).alpha(), 0) << x << "," << y;

    // A second overlay replaces the first at once; with the switch off nothing new is made.
    w->_show_debug_rect(10, 10, 196, 32);
    EXPECT_FALSE(first);
    QWidget* second = w->_debug_overlay_ref.get();
    Main::HPMP_DEBUG = false;
    w->_show_debug_rect(20, 20, 196, 32);
    Main::HPMP_DEBUG = true;
    EXPECT_EQ(w->_debug_overlay_ref.get(), second);
    // It hides itself after 4 s and stays allocated.
    EXPECT_TRUE(testsupport::wait_until([&] { return !second->isVisible(); }, 6s));
    EXPECT_EQ(w->_debug_overlay_ref.get(), second);
}

TEST_F(MainLoopTest, ClosingTheWindowEndsARunningSwapBetweenItsSteps) {
    const int VK_Y = 'Y';
    w->hizli_item_vk.store(VK_Y);
    w->hizli_item_chk->setChecked(true);
    for (int i = 0; i < 3; ++i) {
        w->item_ayar_panel->item_data[i].pos1 = QPoint(100 + i, 100);
        w->item_ayar_panel->item_data[i].pos2 = QPoint(200 + i, 200);
        w->item_ayar_panel->item_chks[i]->setChecked(true);
    }
    w->item_ayar_panel->spd_slider->setValue(0);  // about 5 s in all
    w->toggle_bot();
    env.fake.set_key_down(VK_Y, true);
    env.fake.clear_events();
    ticks(1);
    ASSERT_TRUE(env.wait_for_input_events(2, 2s));  // the first drag has pressed the button
    const auto t0 = std::chrono::steady_clock::now();
    w.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << "the whole swap would take about 5 s";
    const std::size_t after = env.fake.events().size();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(env.fake.events().size(), after) << "nothing of the swap runs on";
    EXPECT_EQ(count(Kind::SendInputMouse, 2), 1u);
}
