// The versus panel as built and as it acts: window, widgets and defaults; the
// locks of shown and hidden panels; the speed slider and the delay fields;
// the attack panel's button; the VS key monitor starting one opening per
// press, hidden or not; quitting mid-opening.

#include <chrono>
#include <memory>
#include <thread>

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "atak_panel/atak_panel.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/fake_vs_link.hpp"
#include "support/panel_checks.hpp"
#include "support/stand_in_main.hpp"
#include "support/support.hpp"
#include "support/vs_panel_fixture.hpp"
#include "vs/vs_panel.hpp"

using namespace std::chrono_literals;
using platform::FakeEvent;
using testsupport::Clock;

namespace {

using VsPanelTest = testsupport::VsPanelFixture;

TEST_F(VsPanelTest, AFreshPanelIsHiddenWithItsDefaults) {
    testsupport::expect_floating_panel(panel, QSize(340, 570));
    EXPECT_EQ(panel.panel_frame->objectName(), "VsFrame");
    EXPECT_EQ(panel.panel_frame->geometry(), QRect(0, 0, 340, 520));
    EXPECT_EQ(panel.vs_vk.load(), 0);
    EXPECT_EQ(panel._speed_multiplier.load(), 1.0);
    EXPECT_FALSE(panel._sync_timer.isActive());
    EXPECT_EQ(panel._sync_timer.interval(), 500);
    EXPECT_TRUE(panel._locked_map.empty());
    EXPECT_TRUE(panel.chk_vs->isChecked());
    EXPECT_EQ(panel.chk_vs->text(), "VS Başlangıç ( F8 Bar Dizilimi)");
    EXPECT_EQ(panel.lbl_vs_key->text(), "—");
    EXPECT_EQ(panel.btn_vs_key->text(), "Tuş Seç");
    EXPECT_EQ(panel.btn_vs_key->size(), QSize(66, 22));
    EXPECT_EQ(panel.btn_vs_key->styleSheet(), QString::fromUtf8(vs::TUS_BTN_STY_NORMAL));
    EXPECT_EQ(panel.edit_delay_y10->text(), "0.84");
    EXPECT_EQ(panel.edit_delay_y5->text(), "1.24");
    EXPECT_EQ(panel.edit_delay_bicak->text(), "0.78");
    EXPECT_EQ(panel.lbl_speed_value->text(), "%100 (Normal)");
    EXPECT_EQ(panel.slider_speed->minimum(), 0);
    EXPECT_EQ(panel.slider_speed->maximum(), 100);
    EXPECT_EQ(panel.get_speed_slider_value(), 50);
    EXPECT_EQ(panel.lbl_status->text(), "Hazır — tuş seçin ve slotları yapılandırın.");
    for (const char* text : {"VS BAŞLANGIÇ AYAR", "⚡ HIZ AYARI", "Yavaş", "Hızlı", "Aksiyon", "Bekleme", "Yüzde 10",
                             "Yüzde 5", "Bıçak Fırlat"})
        EXPECT_NE(testsupport::label_with_text(panel, QString::fromUtf8(text)), nullptr) << text;
    EXPECT_NE(testsupport::button_with_text(panel, QStringLiteral("✕")), nullptr);
    for (const char* rule : {"QCheckBox:checked{color: #f0c060;}", "QComboBox:focus{border-bottom: 1px solid #f0c060;}",
                             "QCheckBox::indicator:checked{background: #f0c060;"})
        EXPECT_TRUE(panel.styleSheet().contains(QString::fromUtf8(rule))) << rule;

    ASSERT_EQ(panel._slot_chks.size(), 10u);
    ASSERT_EQ(panel._slot_combos.size(), 10u);
    ASSERT_EQ(panel._slot_delay_lbl.size(), 10u);
    ASSERT_EQ(panel._slot_locked_lbl.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(panel._slot_chks[i]->isChecked());
        EXPECT_TRUE(panel._slot_chks[i]->isEnabled());
        EXPECT_EQ(panel._slot_combos[i]->count(), 4);
        EXPECT_EQ(panel._slot_combos[i]->currentText(), "Atak Skilli");
        EXPECT_EQ(panel._slot_combos[i]->itemText(3), "Bıçak Fırlat");
        EXPECT_EQ(panel._slot_delay_lbl[i]->text(), "—");
        EXPECT_TRUE(panel._slot_delay_lbl[i]->styleSheet().contains("#404038"));
        EXPECT_TRUE(panel._slot_locked_lbl[i]->isHidden());
    }
    // The rows are numbered by their key, "0" at the bottom.
    const QLabel* zero = nullptr;
    for (QLabel* l : panel.findChildren<QLabel*>())
        if (l->text() == "0" && l->styleSheet() == QString::fromUtf8(vs::SLOT_NUM_STY)) zero = l;
    ASSERT_NE(zero, nullptr);
    panel.panel_frame->layout()->activate();
    EXPECT_GT(zero->mapTo(&panel, QPoint()).y(), panel._slot_chks[8]->mapTo(&panel, QPoint()).y());
}

TEST_F(VsPanelTest, ShowingRefreshesTheLocksAtOnceAndTheTimerRunsOnlyWhileShown) {
    show();
    EXPECT_TRUE(panel._sync_timer.isActive());
    EXPECT_EQ(panel._locked_map, (vs::LockedMap{{"1", "Light Feet"}, {"7", "HP Pot"}, {"9", "Minor"}}));
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const bool locked = i == 0 || i == 6 || i == 8;
        EXPECT_EQ(panel._slot_chks[i]->isEnabled(), !locked);
        EXPECT_TRUE(panel._slot_chks[i]->isChecked());
        EXPECT_EQ(panel._slot_combos[i]->isVisible(), !locked);
        EXPECT_EQ(panel._slot_delay_lbl[i]->isVisible(), !locked);
        EXPECT_EQ(panel._slot_locked_lbl[i]->isVisible(), locked);
    }
    EXPECT_EQ(panel._slot_locked_lbl[0]->text(), "Light Feet");
    EXPECT_EQ(panel._slot_locked_lbl[6]->text(), "HP Pot");
    EXPECT_EQ(panel._slot_locked_lbl[8]->text(), "Minor");
    panel.close();  // the "✕"
    QApplication::processEvents();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel._sync_timer.isActive());
    // Hidden, the rows keep the last look; a new key shows on the next show.
    link.set_keys("3", "9", "1");
    EXPECT_EQ(panel._slot_locked_lbl[6]->text(), "HP Pot");
    show();
    EXPECT_EQ(panel._locked_map.count("3"), 1u);
    EXPECT_EQ(panel._locked_map.count("7"), 0u);
}

TEST_F(VsPanelTest, AFreedRowComesBackTickedAndTheTimerFollowsANewKey) {
    panel._slot_chks[2]->setChecked(false);  // row "3"
    show();
    link.set_keys("3", "9", "1");
    ASSERT_TRUE(testsupport::wait_until([&] { return panel._locked_map.count("3") == 1; }, 3s));
    EXPECT_FALSE(panel._slot_chks[2]->isEnabled());
    EXPECT_TRUE(panel._slot_chks[2]->isChecked());
    EXPECT_EQ(panel._slot_locked_lbl[2]->text(), "HP Pot");
    // Row "7" is free again, enabled and ticked, its combo and delay label back.
    EXPECT_TRUE(panel._slot_chks[6]->isEnabled());
    EXPECT_TRUE(panel._slot_chks[6]->isChecked());
    EXPECT_TRUE(panel._slot_combos[6]->isVisible());
    EXPECT_FALSE(panel._slot_locked_lbl[6]->isVisible());
    // Unchanged keys touch no row.
    panel._slot_locked_lbl[2]->setText("mark");
    panel._sync_locked_slots();
    EXPECT_EQ(panel._slot_locked_lbl[2]->text(), "mark");
}

TEST_F(VsPanelTest, TheSliderScalesTheFieldsAndTheRowLabels) {
    show();
    panel._slot_combos[1]->setCurrentIndex(1);  // row "2": "Yüzde 10"
    EXPECT_EQ(panel._slot_delay_lbl[1]->text(), "0.84 s");
    EXPECT_EQ(panel._slot_delay_lbl[0]->text(), "—");  // locked row: untouched
    struct Case {
        int value;
        const char* y10;
        const char* y5;
        const char* bicak;
        const char* label;
        const char* colour;
    };
    for (const Case& c : {Case{0, "1.01", "1.49", "0.94", "%80 (Yavaş)", "#c07030"},
                          Case{25, "0.92", "1.36", "0.86", "%90 (Yavaş)", "#c07030"},
                          Case{100, "0.67", "0.99", "0.62", "%120 (Hızlı)", "#70c030"},
                          Case{50, "0.84", "1.24", "0.78", "%100 (Normal)", "#909090"}}) {
        SCOPED_TRACE(c.value);
        panel.slider_speed->setValue(c.value);
        EXPECT_EQ(panel.edit_delay_y10->text(), c.y10);
        EXPECT_EQ(panel.edit_delay_y5->text(), c.y5);
        EXPECT_EQ(panel.edit_delay_bicak->text(), c.bicak);
        EXPECT_EQ(panel.lbl_speed_value->text(), QString::fromUtf8(c.label));
        EXPECT_TRUE(panel.lbl_speed_value->styleSheet().startsWith(QStringLiteral("color:") + c.colour));
        EXPECT_EQ(panel._slot_delay_lbl[1]->text(), QString::fromUtf8(c.y10) + " s");
        EXPECT_TRUE(panel._slot_delay_lbl[1]->styleSheet().contains("#c0a040"));
        EXPECT_EQ(panel._slot_delay_lbl[2]->text(), "—");
    }
    // Moving the slider never changes the bases.
    EXPECT_EQ(panel._base_delays.base_of(vs::YUZDE_10), 0.84);
    EXPECT_EQ(panel._get_base_delay(vs::YUZDE_5), 1.24);
    panel.slider_speed->setValue(0);
    EXPECT_DOUBLE_EQ(panel._get_base_delay(vs::YUZDE_5), 1.24 * 1.2);
    EXPECT_EQ(panel._get_base_delay(vs::ATAK_SKILLI), 0.0);
}

TEST_F(VsPanelTest, ADelayFieldStoresItsNumberAsABaseAndShowsTheStoredValue) {
    panel.slider_speed->setValue(0);
    panel.edit_delay_y10->setText("1");
    EXPECT_DOUBLE_EQ(panel._base_delays.base_of(vs::YUZDE_10), 1 / 1.2);
    EXPECT_EQ(panel.edit_delay_y10->text(), "1.00");
    panel.slider_speed->setValue(50);
    panel.edit_delay_y5->setText("0.8");
    EXPECT_EQ(panel._base_delays.base_of(vs::YUZDE_5), 0.8);
    EXPECT_EQ(panel.edit_delay_y5->text(), "0.80");
    for (const char* bad : {"", "0,5", "1..2", "inf"}) {
        panel.edit_delay_y5->setText(bad);
        EXPECT_EQ(panel._base_delays.base_of(vs::YUZDE_5), 0.8) << bad;
        EXPECT_EQ(panel.edit_delay_y5->text(), "0.80") << bad;
    }
    panel.edit_delay_bicak->setText("-1");
    EXPECT_EQ(panel._base_delays.base_of(vs::BICAK_FIRLAT), -1.0);
    // The module's fixed waits stay.
    EXPECT_EQ(vs::action_delay(vs::YUZDE_10), 0.84);
}

TEST_F(VsPanelTest, SetSpeedSliderTakesOnlyValuesInRange) {
    for (int v : {150, -1}) {
        panel.set_speed_slider(v);
        EXPECT_EQ(panel.get_speed_slider_value(), 50);
    }
    panel.set_speed_slider(100);
    EXPECT_EQ(panel.get_speed_slider_value(), 100);
    EXPECT_EQ(panel.lbl_speed_value->text(), "%120 (Hızlı)");
}

TEST_F(VsPanelTest, ARowsActionChangesOnlyItsOwnLabelAndAHiddenRowKeepsTheFixedText) {
    panel._slot_combos[3]->setCurrentIndex(2);  // hidden panel: the fixed text stays
    EXPECT_EQ(panel._slot_delay_lbl[3]->text(), "1.24 s");
    EXPECT_TRUE(panel._slot_delay_lbl[3]->styleSheet().contains("#c07030"));
    for (std::size_t i : {0u, 1u, 2u, 4u, 9u}) EXPECT_EQ(panel._slot_delay_lbl[i]->text(), "—");
    panel.slider_speed->setValue(100);
    EXPECT_EQ(panel._slot_delay_lbl[3]->text(), "1.24 s");
    show();
    panel._slot_combos[4]->setCurrentIndex(3);
    EXPECT_EQ(panel._slot_delay_lbl[4]->text(), "0.62 s");
    EXPECT_EQ(panel._slot_delay_lbl[3]->text(), "0.99 s");
}

TEST_F(VsPanelTest, TheLeftButtonDragsTheWindowByTheCursorsMove) {
    show();
    panel.move(100, 100);
    QApplication::processEvents();
    const QPoint start = panel.pos();
    const QPoint grab = panel.mapToGlobal(QPoint(30, 5));
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent ev(type, panel.mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&panel, &ev);
    };
    send(QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, grab + QPoint(40, 20), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(panel.pos(), start);
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPoint(40, 20), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(panel.pos(), start);
    send(QEvent::MouseMove, grab + QPoint(40, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.pos(), start + QPoint(40, 20));
    send(QEvent::MouseButtonRelease, grab + QPoint(40, 20), Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel.pos(), start + QPoint(40, 20));
}

// ---- the VS key ----------------------------------------------------------------

TEST_F(VsPanelTest, AHeldKeyStartsOneOpeningAndAPressDuringItIsDropped) {
    constexpr int VK_F5 = 116;
    for (QCheckBox* chk : panel._slot_chks) chk->setChecked(false);
    panel._slot_chks[1]->setChecked(true);
    panel._slot_combos[1]->setCurrentIndex(1);  // "Yüzde 10", 0.84 s
    panel.vs_vk.store(VK_F5);
    fake->set_key_down(VK_F5, true);  // held for a second, panel hidden
    ASSERT_TRUE(testsupport::wait_until([&] { return f8_taps() == 1; }, 3s));
    std::this_thread::sleep_for(300ms);
    fake->set_key_down(VK_F5, false);  // released and pressed again during the opening
    std::this_thread::sleep_for(50ms);
    fake->set_key_down(VK_F5, true);
    std::this_thread::sleep_for(50ms);
    fake->set_key_down(VK_F5, false);
    ASSERT_TRUE(testsupport::wait_until([&] { return !panel._running_sequence.is_set(); }, 5s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(f8_taps(), 1);
    // A new press after the end starts a new opening.
    fake->set_key_down(VK_F5, true);
    EXPECT_TRUE(testsupport::wait_until([&] { return f8_taps() == 2; }, 3s));
    fake->set_key_down(VK_F5, false);
}

TEST_F(VsPanelTest, AKeyHeldBeforeTheGatesOpenStartsWhenTheyOpen) {
    constexpr int VK_F9 = 120;
    for (QCheckBox* chk : panel._slot_chks) chk->setChecked(false);
    panel.vs_vk.store(VK_F9);
    link.run.store(false);
    panel.chk_vs->setChecked(false);
    fake->set_key_down(VK_F9, true);
    std::this_thread::sleep_for(100ms);
    link.run.store(true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(f8_taps(), 0);
    panel.chk_vs->setChecked(true);
    EXPECT_TRUE(testsupport::wait_until([&] { return f8_taps() == 1; }, 3s));
    fake->set_key_down(VK_F9, false);
}

TEST_F(VsPanelTest, AHiddenPanelPlaysTheLocksOfTheKeysAsTheyStandAtTheStart) {
    // Never shown: the rows show no locks, but the opening skips the
    // slots of the potion, minor and Light Feet keys all the same.
    constexpr int VK_F12 = 123;
    panel.vs_vk.store(VK_F12);
    fake->set_key_down(VK_F12, true);
    ASSERT_TRUE(testsupport::wait_until([&] { return f8_taps() == 1; }, 3s));
    fake->set_key_down(VK_F12, false);
    ASSERT_TRUE(testsupport::wait_until([&] { return !panel._running_sequence.is_set(); }, 5s));
    EXPECT_TRUE(panel._locked_map.empty());
    for (const FakeEvent& e : fake->events_of(FakeEvent::Kind::KeybdEvent))
        for (unsigned locked : {2u, 8u, 10u}) EXPECT_NE(e.scan, locked);
}

TEST_F(VsPanelTest, QuittingMidWaitEndsTheOpeningWithinASecond) {
    constexpr int VK_F5 = 116;
    for (QCheckBox* chk : panel._slot_chks) chk->setChecked(false);
    panel._slot_chks[1]->setChecked(true);
    panel._slot_combos[1]->setCurrentIndex(1);
    panel.edit_delay_y10->setText("30");
    panel.vs_vk.store(VK_F5);
    fake->set_key_down(VK_F5, true);
    ASSERT_TRUE(testsupport::wait_until([&] { return f8_taps() == 1; }, 3s));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(panel.openings_running(), 1u);
    const auto start = Clock::now();
    panel.shutdown();
    EXPECT_LT(testsupport::ms_since(start), 1000);
    EXPECT_EQ(panel.openings_running(), 0u);
    fake->set_key_down(VK_F5, false);
}

// ---- the attack panel's button ----------------------------------------------------------

TEST(VsPanelButton, OpensThePanelOnceAtTheAttackPanelsRightEdge) {
    platform::use_fake_backend();
    QWidget main_window;
    testsupport::make_stand_in_main(main_window, false);
    atak_panel::AtakPanel atak(&main_window);
    atak.move(200, 50);
    EXPECT_EQ(atak._vs_panel, nullptr);
    atak.btn_detect_pvp->click();
    ASSERT_NE(atak._vs_panel, nullptr);
    vs::VsPanel* panel = atak._vs_panel.get();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(atak.x() + atak.width(), atak.y()));
    panel->move(10, 10);
    atak.btn_detect_pvp->click();
    EXPECT_EQ(atak._vs_panel.get(), panel);
    EXPECT_EQ(panel->pos(), QPoint(10, 10));
    testsupport::button_with_text(*panel, QStringLiteral("✕"))->click();
    EXPECT_FALSE(panel->isVisible());
    panel->slider_speed->setValue(70);
    atak.btn_detect_pvp->click();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(atak.x() + atak.width(), atak.y()));
    EXPECT_EQ(panel->get_speed_slider_value(), 70);
}

}  // namespace
