// The PRO panel as built, opened from the attack panel, capturing hotkeys,
// and acting: skill timelines on the fake backend, the shield swap by drag
// and by the engine's equip, the attack pause held as a count, the drag
// target pick, the animation-time dialog and quitting mid-wait.

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "asaspro/anim_dialog.hpp"
#include "asaspro/pro_panel.hpp"
#include "atak_panel/atak_panel.hpp"
#include "engine/bot_engine.hpp"
#include "logging/log.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/engine_events.hpp"
#include "support/event_timing.hpp"
#include "support/fake_main_link.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in_main.hpp"
#include "support/support.hpp"

using namespace std::chrono_literals;
using asaspro::AsasProPanel;
using asaspro::Skill;
using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using testsupport::ms_between;

namespace {

// The attack panel as the PRO panel sees it, scripted by the test.
struct FakeAtakLink final : asaspro::AtakLink {
    std::atomic<bool> main{true};
    std::atomic<bool> run{false};
    std::atomic<int> paused{0};
    std::atomic<int> max_paused{0};
    std::optional<platform::POINT> shield;
    engine::BotEngine* eng = nullptr;
    bool has_main() const override { return main.load(); }
    bool running() const override { return main.load() && run.load(); }
    void pause_attack() override {
        const int now = paused.fetch_add(1) + 1;
        int seen = max_paused.load();
        while (now > seen && !max_paused.compare_exchange_weak(seen, now)) {
        }
    }
    void resume_attack() override { paused.fetch_sub(1); }
    std::optional<platform::POINT> shield_pos() const override { return shield; }
    engine::BotEngine* engine() const override { return eng; }
};

std::vector<std::string> tap(int scan) {
    return {"key " + std::to_string(scan) + " down", "key " + std::to_string(scan) + " up"};
}

class ProPanelTest : public ::testing::Test {
protected:
    void SetUp() override { make_panel(&link); }
    void TearDown() override { panel.reset(); }
    void make_panel(asaspro::AtakLink* l) {
        panel.reset();
        panel = std::make_unique<AsasProPanel>(l);
    }
    std::vector<FakeEvent> input_events() const { return testsupport::input_events(fake); }
    std::vector<FakeEvent> keys() const { return fake.events_of(Kind::KeybdEvent); }
    // Lets the queued status texts reach the label.
    static void deliver() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    platform::FakeBackend& fake = platform::use_fake_backend();
    FakeAtakLink link;
    std::unique_ptr<AsasProPanel> panel;
};

// ---- the window and its widgets ---------------------------------------------------

TEST_F(ProPanelTest, ANewPanelHasItsSizeWidgetsAndDefaults) {
    AsasProPanel& p = *panel;
    EXPECT_EQ(p.size(), QSize(320, 295));
    EXPECT_EQ(p.panel_frame->objectName(), "ProFrame");
    EXPECT_EQ(p.panel_frame->geometry(), QRect(0, 0, 320, 295));
    EXPECT_TRUE(p.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(p.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(p.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(p.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(p.styleSheet(), asaspro::PRO_STYLE);
    EXPECT_TRUE(asaspro::PRO_STYLE.contains("QCheckBox:checked{color:#f0c060;}"));
    EXPECT_FALSE(p.isVisible());

    struct Row {
        asaspro::GoldCheckBox* chk;
        const char* text;
        QComboBox* fn;
        QComboBox* num;
        asaspro::GoldCheckBox* kalkan;
        QPushButton* key;
    };
    const Row rows[] = {
        {p.chk_bicakat, "Bıçak AT", p.cmb_bicakat_fn, p.cmb_bicakat_num, nullptr, p.btn_bicakat_key},
        {p.chk_m20, "M20", p.cmb_m20_fn, p.cmb_m20_num, nullptr, p.btn_m20_key},
        {p.chk_yuzdeon, "%10", p.cmb_yuzdeon_fn, p.cmb_yuzdeon_num, nullptr, p.btn_yuzdeon_key},
        {p.chk_mshield, "M.Shield", p.cmb_mshield_fn, p.cmb_mshield_num, p.chk_mshield_kalkan, p.btn_mshield_key},
        {p.chk_cure, "Cure", p.cmb_fn, p.cmb_num, p.chk_kalkan, p.btn_cure_key},
    };
    const QStringList fn_items{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
    const QStringList num_items{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    QPoint key_column;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.chk->text(), QString::fromUtf8(r.text));
        EXPECT_FALSE(r.chk->isChecked());
        EXPECT_EQ(r.chk->styleSheet(), QString::fromUtf8(overlays::GOLD_CHECK_STYLE));
        EXPECT_EQ(r.chk->minimumWidth(), 70);
        QStringList items;
        for (int i = 0; i < r.fn->count(); ++i) items << r.fn->itemText(i);
        EXPECT_EQ(items, fn_items);
        items.clear();
        for (int i = 0; i < r.num->count(); ++i) items << r.num->itemText(i);
        EXPECT_EQ(items, num_items);
        EXPECT_EQ(r.fn->currentText(), "F1");
        EXPECT_EQ(r.num->currentText(), "1");
        EXPECT_EQ(r.fn->minimumSize(), QSize(40, 20));
        EXPECT_EQ(r.num->minimumSize(), QSize(34, 20));
        if (r.kalkan) {
            EXPECT_EQ(r.kalkan->text(), "+Kalkan");
            EXPECT_FALSE(r.kalkan->isChecked());
        }
        EXPECT_EQ(r.key->text(), "Tuş Seç");
        EXPECT_EQ(r.key->minimumSize(), QSize(68, 22));
    }
    // The key buttons stand in one column, the shield rows have a divider mark.
    auto* grid = p.panel_frame->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(grid->itemAtPosition(r, 5)->widget(), rows[r].key);
        auto* mark = qobject_cast<QLabel*>(grid->itemAtPosition(r, 3)->widget());
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->text(), r >= 3 ? QStringLiteral("|") : QString());
        EXPECT_EQ(mark->minimumWidth(), 10);
    }
    EXPECT_EQ(p.btn_konum->text(), "Konum");
    EXPECT_EQ(p.btn_anim_ayar->text(), "AYAR");
    EXPECT_EQ(p.lbl_status->text(), "Durum: Bekleniyor");
    EXPECT_FALSE(p.lbl_konum_info->wordWrap());
    EXPECT_FALSE(p.lbl_anim_info->wordWrap());
    EXPECT_EQ(p.lbl_konum_info->text(), "Assas Kalkan İçin Sağ Dagger Konumunu Seçmelisiniz.");

    for (const std::atomic<int>* vk : {&p._bicakat_vk, &p._m20_vk, &p._yuzdeon_vk, &p._mshield_vk, &p._cure_vk})
        EXPECT_EQ(vk->load(), 0);
    EXPECT_FALSE(p._drag_target.get().has_value());
    EXPECT_DOUBLE_EQ(p._anim_bicakat.get(), 0.66);
    EXPECT_DOUBLE_EQ(p._anim_m20.get(), 0.78);
    EXPECT_DOUBLE_EQ(p._anim_yuzdeon.get(), 0.81);
    EXPECT_DOUBLE_EQ(p._anim_mshield.get(), 1.41);
    EXPECT_DOUBLE_EQ(p._anim_cure.get(), 1.51);
}

TEST_F(ProPanelTest, CloseOnlyHidesAndKeepsTheValues) {
    panel->show();
    panel->chk_m20->setChecked(true);
    panel->cmb_m20_num->setCurrentIndex(9);
    auto* close_btn = panel->panel_frame->findChildren<QPushButton*>().at(0);
    ASSERT_EQ(close_btn->text(), "✕");
    QTest::mouseClick(close_btn, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->chk_m20->isChecked());
    EXPECT_EQ(panel->cmb_m20_num->currentText(), "0");
}

TEST(ProPanelOpenTest, ThePROButtonMakesOnePanelAtTheAttackPanelsRightEdge) {
    platform::use_fake_backend();
    QWidget main_window;
    testsupport::make_stand_in_main(main_window, false);
    atak_panel::AtakPanel atak(&main_window);
    atak.move(400, 120);
    EXPECT_EQ(atak.pro_panel, nullptr);
    QTest::mouseClick(atak.btn_pro, Qt::LeftButton);
    ASSERT_NE(atak.pro_panel, nullptr);
    AsasProPanel* first = atak.pro_panel.get();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), QPoint(400 + atak.width(), 120));
    // Visible: only raised where it stands.
    first->move(50, 60);
    QTest::mouseClick(atak.btn_pro, Qt::LeftButton);
    EXPECT_EQ(first->pos(), QPoint(50, 60));
    // Hidden: the same panel again at the right edge.
    first->close();
    QTest::mouseClick(atak.btn_pro, Qt::LeftButton);
    EXPECT_EQ(atak.pro_panel.get(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), QPoint(400 + atak.width(), 120));
    // Without a main window the panel never counts the bot as running.
    EXPECT_FALSE(first->_is_bot_running());
}

// ---- hotkey capture -------------------------------------------------------------

struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    int vk;
    const char* name;
};

TEST_F(ProPanelTest, CaptureNamesAndCodesKeys) {
    const KeyCase cases[] = {
        {"F5", Qt::Key_F5, Qt::NoModifier, "", 116, "F5"},
        {"F9", Qt::Key_F9, Qt::NoModifier, "", 120, "VK120"},
        {"F12", Qt::Key_F12, Qt::NoModifier, "", 123, "VK123"},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", 32, "VK32"},
        {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", 9, "VK9"},
        {"a", Qt::Key_A, Qt::NoModifier, "a", 65, "A"},
        {"i stays I", Qt::Key_I, Qt::NoModifier, "i", 73, "I"},
        {"1", Qt::Key_1, Qt::NoModifier, "1", 49, "1"},
        {"keypad 1", Qt::Key_1, Qt::KeypadModifier, "1", 97, "1"},
        {"shift", Qt::Key_Shift, Qt::ShiftModifier, "", 16, "VK16"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        panel->_start_m20_key_capture();
        EXPECT_EQ(panel->btn_m20_key->text(), "Tusa Basin...");
        EXPECT_TRUE(panel->capturing(Skill::m20));
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, QString::fromUtf8(c.text));
        QApplication::sendEvent(panel.get(), &press);
        EXPECT_FALSE(panel->capturing(Skill::m20));
        EXPECT_EQ(panel->_m20_vk.load(), c.vk);
        EXPECT_EQ(panel->btn_m20_key->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(panel->lbl_status->text(), QStringLiteral("M20 tuşu: ") + QString::fromUtf8(c.name));
    }
}

TEST_F(ProPanelTest, EscCancelsAndKeepsTheOldKey) {
    panel->_start_key_capture();
    QTest::keyClick(panel.get(), Qt::Key_F2);
    ASSERT_EQ(panel->_cure_vk.load(), 113);
    panel->_start_key_capture();
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    EXPECT_EQ(panel->_cure_vk.load(), 113);
    EXPECT_EQ(panel->btn_cure_key->text(), "Tuş Seç");
    EXPECT_EQ(panel->lbl_status->text(), "Tuş seçimi iptal edildi.");
    // Esc with nothing pending changes nothing.
    panel->lbl_status->setText("x");
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    EXPECT_EQ(panel->lbl_status->text(), "x");
    EXPECT_EQ(panel->_cure_vk.load(), 113);
}

TEST_F(ProPanelTest, AKeyServesTheFirstOfTwoPendingSlots) {
    QTest::mouseClick(panel->btn_bicakat_key, Qt::LeftButton);
    QTest::mouseClick(panel->btn_cure_key, Qt::LeftButton);
    QTest::keyClick(panel.get(), Qt::Key_F1);
    EXPECT_EQ(panel->_bicakat_vk.load(), 112);
    EXPECT_EQ(panel->btn_bicakat_key->text(), "F1");
    EXPECT_EQ(panel->_cure_vk.load(), 0);
    EXPECT_EQ(panel->btn_cure_key->text(), "Tusa Basin...");
    EXPECT_TRUE(panel->capturing(Skill::cure));
    // The keyboard is released; the next key that reaches the panel goes to Cure.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    QTest::keyClick(panel.get(), Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(panel->_cure_vk.load(), 65);
    EXPECT_EQ(panel->btn_cure_key->text(), "A");
}

// ---- monitors and action timelines ---------------------------------------------------

TEST_F(ProPanelTest, M20FiresOncePerPressWithItsKeysStatusAndPause) {
    panel->cmb_m20_fn->setCurrentIndex(1);   // F2
    panel->cmb_m20_num->setCurrentIndex(9);  // 0
    panel->chk_m20->setChecked(true);
    panel->_anim_m20.set(0.5);
    panel->_m20_vk.store(0x71);
    link.run = true;
    fake.set_key_down(0x71, true);
    ASSERT_TRUE(testsupport::wait_until([&] { return link.paused.load() == 1; }, 2s));
    ASSERT_TRUE(fake.wait_for_events(4, 2s));
    // The text is posted after the second key goes up, inside the wait.
    EXPECT_TRUE(
        testsupport::wait_until([&] { return panel->lbl_status->text() == "M20: F2+0 → 1s bekleniyor..."; }, 2s))
        << panel->lbl_status->text().toStdString();
    ASSERT_TRUE(testsupport::wait_until([&] { return link.paused.load() == 0; }, 3s));
    const auto k = keys();
    std::vector<std::string> want = tap(60);
    for (auto& s : tap(11)) want.push_back(s);
    EXPECT_EQ(testsupport::describe(k), want);
    EXPECT_GE(ms_between(k[0].at, k[1].at), 9.0);   // 10 ms hold
    EXPECT_GE(ms_between(k[1].at, k[2].at), 19.0);  // 20 ms between the keys
    ASSERT_TRUE(testsupport::wait_until([&] { return !panel->_m20_busy.is_set(); }, 2s));
    deliver();
    EXPECT_EQ(panel->lbl_status->text(), "Durum: Hazir");
    // Still held: no second action.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(keys().size(), 4u);
    // Released and pressed again: one more.
    fake.set_key_down(0x71, false);
    std::this_thread::sleep_for(50ms);
    fake.set_key_down(0x71, true);
    ASSERT_TRUE(fake.wait_for_events(8, 2s));
    ASSERT_TRUE(testsupport::wait_until([&] { return !panel->_m20_busy.is_set(); }, 3s));
    EXPECT_EQ(keys().size(), 8u);
    EXPECT_EQ(link.max_paused.load(), 1);
    fake.set_key_down(0x71, false);
}

TEST_F(ProPanelTest, AGateOpeningOnAHeldKeyFiresOnce) {
    panel->chk_yuzdeon->setChecked(true);
    panel->_anim_yuzdeon.set(0);
    panel->_yuzdeon_vk.store('Y');
    fake.set_key_down('Y', true);
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(keys().empty());  // the bot is stopped
    link.run = true;
    ASSERT_TRUE(fake.wait_for_events(4, 2s));
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(keys().size(), 4u);
    // An unticked box closes the gate the same way.
    panel->chk_yuzdeon->setChecked(false);
    std::this_thread::sleep_for(40ms);
    panel->chk_yuzdeon->setChecked(true);
    ASSERT_TRUE(fake.wait_for_events(8, 2s));
    fake.set_key_down('Y', false);
}

TEST_F(ProPanelTest, TwoOverlappingSkillsKeepThePauseToTheEndOfTheLater) {
    panel->_anim_m20.set(0.4);
    panel->_anim_bicakat.set(0.05);
    std::thread m20([&] { panel->run_action(Skill::m20); });
    ASSERT_TRUE(testsupport::wait_until([&] { return link.paused.load() == 1; }, 2s));
    panel->run_action(Skill::bicakat);
    EXPECT_EQ(link.paused.load(), 1);  // M20 still waits
    EXPECT_EQ(link.max_paused.load(), 2);
    m20.join();
    EXPECT_EQ(link.paused.load(), 0);
}

TEST_F(ProPanelTest, ASkillRunningIgnoresASecondStart) {
    panel->_anim_m20.set(0.2);
    std::thread first([&] { panel->run_action(Skill::m20); });
    ASSERT_TRUE(testsupport::wait_until([&] { return panel->_m20_busy.is_set(); }, 2s));
    panel->run_action(Skill::m20);  // returns at once
    first.join();
    EXPECT_EQ(keys().size(), 4u);
    EXPECT_EQ(link.paused.load(), 0);
}

TEST_F(ProPanelTest, WaitsRefuseNonFiniteValuesAndANegativeWaitIsNone) {
    panel->_anim_bicakat.set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(panel->_anim_bicakat.get(), 0.66);
    panel->_anim_bicakat.set(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(panel->_anim_bicakat.get(), 0.66);
    panel->_anim_bicakat.set(-1.0);
    EXPECT_DOUBLE_EQ(panel->_anim_bicakat.get(), -1.0);
    const auto start = testsupport::Clock::now();
    panel->run_action(Skill::bicakat);
    EXPECT_LT(testsupport::ms_since(start), 30 + 500.0);
    deliver();
    EXPECT_EQ(panel->lbl_status->text(), "Durum: Hazir");
    EXPECT_EQ(link.paused.load(), 0);
}

TEST_F(ProPanelTest, WithoutAnAttackPanelAnActionSkipsThePause) {
    make_panel(nullptr);
    panel->_anim_cure.set(0);
    panel->chk_kalkan->setChecked(true);
    logging::LogCapture log;
    panel->run_action(Skill::cure);
    EXPECT_EQ(testsupport::describe(keys()), (std::vector<std::string>{tap(59)[0], tap(59)[1], tap(2)[0], tap(2)[1]}));
    EXPECT_EQ(input_events().size(), 4u);  // no swap without a main window
    EXPECT_EQ(log.text(), "");
}

// ---- the shield swap ---------------------------------------------------------------

class ShieldSwapTest : public ProPanelTest {
protected:
    void SetUp() override {
        ProPanelTest::SetUp();
        link.eng = &eng;
        panel->_anim_cure.set(0.05);
        panel->chk_kalkan->setChecked(true);
    }
    // Index of the first and last keyboard event among the input events.
    static std::pair<std::size_t, std::size_t> key_span(const std::vector<FakeEvent>& ev) {
        std::size_t first = ev.size(), last = 0;
        for (std::size_t i = 0; i < ev.size(); ++i)
            if (ev[i].kind == Kind::KeybdEvent) {
                first = std::min(first, i);
                last = i;
            }
        return {first, last};
    }
    testsupport::TempDir cache;
    testsupport::ScopedEnv temp_env{"ORVANE_TEMP_DIR", cache.path().string()};
    testsupport::FakeMainLink* engine_link = new testsupport::FakeMainLink;
    engine::BotEngine eng{nullptr, nullptr, std::unique_ptr<engine::MainLink>(engine_link)};
};

TEST_F(ShieldSwapTest, ADragBeforeTheKeysAndAnotherAfterTheWait) {
    link.shield = platform::POINT{812, 455};
    panel->_drag_target.set(platform::POINT{905, 330});
    logging::LogCapture log;
    panel->run_action(Skill::cure);
    EXPECT_EQ(log.text(), "[PRO] Drag (önce): (812,455) → (905,330)\n[PRO] Drag (sonra): (812,455) → (905,330)\n");
    const auto ev = input_events();
    const auto [first_key, last_key] = key_span(ev);
    ASSERT_EQ(last_key - first_key, 3u);
    // Each drag: move, down, five moves, up, all SendInput mouse records.
    ASSERT_EQ(first_key, 8u);
    ASSERT_EQ(ev.size(), 8u + 4u + 8u);
    for (std::size_t i : {0u, 12u}) {
        EXPECT_EQ(ev[i + 1].flags, 2u);  // left down
        EXPECT_EQ(ev[i + 7].flags, 4u);  // left up
        EXPECT_GE(ms_between(ev[i].at, ev[i + 1].at), 39.0);
    }
    EXPECT_GE(ms_between(ev[7].at, ev[8].at), 29.0);  // 30 ms after the first swap
    EXPECT_EQ(fake.cursor().x, 905);
    EXPECT_EQ(link.paused.load(), 0);
}

TEST_F(ShieldSwapTest, WithoutATargetTheEnginesEquipRunsBeforeAndAfter) {
    link.shield = platform::POINT{812, 455};
    engine_link->set_shield_pos(platform::POINT{812, 455});
    panel->run_action(Skill::cure);
    const auto ev = input_events();
    const auto [first_key, last_key] = key_span(ev);
    ASSERT_LT(first_key, ev.size());
    auto clips_in = [&](std::size_t from, std::size_t to) {
        int n = 0;
        for (std::size_t i = from; i < to; ++i) n += ev[i].kind == Kind::ClipCursor && !ev[i].clip_released;
        return n;
    };
    EXPECT_GE(clips_in(0, first_key), 1);
    EXPECT_GE(clips_in(last_key, ev.size()), 1);
    EXPECT_FALSE(eng._shield_busy.is_set());
}

TEST_F(ShieldSwapTest, ADragWaitsForNoOneWhileTheShieldIsBusy) {
    link.shield = platform::POINT{812, 455};
    panel->_drag_target.set(platform::POINT{905, 330});
    logging::LogCapture log;
    {
        const threads::BusyFlag::Claim held = eng._shield_busy.try_claim();
        ASSERT_TRUE(held);
        panel->run_action(Skill::mshield);  // unticked "+Kalkan": no swap at all
        panel->chk_mshield_kalkan->setChecked(true);
        panel->_anim_mshield.set(0);
        panel->run_action(Skill::mshield);
    }
    EXPECT_EQ(log.text(), "");
    for (const auto& e : input_events()) EXPECT_EQ(e.kind, Kind::KeybdEvent);
    EXPECT_EQ(keys().size(), 8u);
}

TEST_F(ShieldSwapTest, TheTargetPickAndItsCancel) {
    panel->_on_konum_screen_click(905, 330);
    EXPECT_EQ(panel->btn_konum->text(), "905,330");
    EXPECT_EQ(panel->lbl_status->text(), "Hedef konum: (905,330)");
    EXPECT_EQ(panel->lbl_status->styleSheet(), QString::fromUtf8(asaspro::REST_STATUS_STYLE));
    ASSERT_TRUE(panel->_drag_target.get().has_value());

    QTest::mouseClick(panel->btn_konum, Qt::LeftButton);
    EXPECT_EQ(panel->btn_konum->text(), "Tıklayın...");
    EXPECT_EQ(panel->lbl_status->text(), "Ekranda hedef konuma tıklayın... (ESC=iptal/sil)");
    EXPECT_EQ(panel->lbl_status->styleSheet(), QString::fromUtf8(asaspro::GOLD_STATUS_STYLE));
    ASSERT_FALSE(panel->_click_overlay.isNull());
    QTest::keyClick(panel->_click_overlay.data(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel->_click_overlay.isNull());
    EXPECT_FALSE(panel->_drag_target.get().has_value());
    EXPECT_EQ(panel->btn_konum->text(), "Konum");
    EXPECT_EQ(panel->lbl_status->text(), "Konum iptal edildi / silindi.");

    link.main = false;
    QTest::mouseClick(panel->btn_konum, Qt::LeftButton);
    EXPECT_EQ(panel->lbl_status->text(), "Hata: Ana pencere bulunamadı.");
    EXPECT_EQ(panel->btn_konum->text(), "Konum");
    EXPECT_TRUE(panel->_click_overlay.isNull());
}

// ---- the animation-time dialog ---------------------------------------------------------

TEST(AnimDialogTest, FieldsParseAsDecimalSeconds) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"0,5", 0.5},
        {"1.234", 1.234},
        {" 2 ", 2.0},
        {"-1", -1.0},
        {"0", 0.0},
        {"1e-1", 0.1},
        {".5", 0.5},
        {"1.", 1.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1,2.5", std::nullopt},
        {"1,2,5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> got = asaspro::parse_seconds(QString::fromUtf8(c.text));
        ASSERT_EQ(got.has_value(), c.value.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.value);
        }
    }
}

// Runs `edit` on the dialog once it is open, then presses `button`.
void answer_dialog(std::function<void(asaspro::AnimasyonSuresiDialog&)> edit, QString button) {
    QTimer::singleShot(0, [edit = std::move(edit), button] {
        auto* d = qobject_cast<asaspro::AnimasyonSuresiDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Animasyon Süreleri Ayar");
        EXPECT_EQ(d->size(), QSize(340, 320));
        edit(*d);
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    });
}

TEST_F(ProPanelTest, TheDialogSavesAllFiveOrNothing) {
    panel->_anim_m20.set(1.234);
    answer_dialog(
        [](asaspro::AnimasyonSuresiDialog& d) {
            EXPECT_EQ(d.edit_bicakat->text(), "0.66");
            EXPECT_EQ(d.edit_m20->text(), "1.23");
            d.edit_bicakat->setText("0,5");
        },
        QStringLiteral("💾  Kaydet"));
    panel->_open_animasyon_dialog();
    EXPECT_DOUBLE_EQ(panel->_anim_bicakat.get(), 0.5);
    EXPECT_DOUBLE_EQ(panel->_anim_m20.get(), 1.23);
    EXPECT_EQ(panel->lbl_status->text(),
              "Animasyon süreleri güncellendi: Bıçak=0.50s, M20=1.23s, %10=0.81s, M.Shield=1.41s, Cure=1.51s");

    for (const char* bad_button : {"💾  Kaydet", "İptal"}) {
        SCOPED_TRACE(bad_button);
        panel->lbl_status->setText("before");
        answer_dialog(
            [](asaspro::AnimasyonSuresiDialog& d) {
                d.edit_bicakat->setText("2");
                d.edit_cure->setText("1,2,5");
            },
            QString::fromUtf8(bad_button));
        panel->_open_animasyon_dialog();
        EXPECT_DOUBLE_EQ(panel->_anim_bicakat.get(), 0.5);
        EXPECT_DOUBLE_EQ(panel->_anim_cure.get(), 1.51);
        EXPECT_EQ(panel->lbl_status->text(), "before");
    }
}

// ---- quitting ------------------------------------------------------------------------------

TEST_F(ProPanelTest, QuittingMidWaitEndsTheActionAndGivesThePauseBack) {
    panel->chk_cure->setChecked(true);
    panel->_anim_cure.set(30);
    panel->_cure_vk.store(0x72);
    link.run = true;
    fake.set_key_down(0x72, true);
    ASSERT_TRUE(fake.wait_for_events(4, 2s));
    ASSERT_EQ(link.paused.load(), 1);
    const auto start = testsupport::Clock::now();
    panel.reset();
    EXPECT_LT(testsupport::ms_since(start), 1000.0);
    EXPECT_EQ(link.paused.load(), 0);
    fake.set_key_down(0x72, false);
}

}  // namespace
