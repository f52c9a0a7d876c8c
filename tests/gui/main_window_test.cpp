// The main window as built: its frame, every control at its default in its
// place, the snapshot worker threads read, the frame behaviour (drag, stay on
// top, close), the run button and the minor-heal thread.

#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>

#include <gtest/gtest.h>

#include "a/item_ayar_panel.hpp"
#include "a/main_styles.hpp"
#include "a/main_window.hpp"
#include "app/template_loader.hpp"
#include "atak_panel/atak_panel.hpp"
#include "engine/bot_engine.hpp"
#include "mele_panel/mele_panel.hpp"
#include "support/main_window_env.hpp"

using a::Main;
using namespace std::chrono_literals;

namespace {

std::string text_of(QWidget* w) {
    if (auto* c = qobject_cast<QCheckBox*>(w)) return "check:" + c->text().toStdString();
    if (auto* b = qobject_cast<QPushButton*>(w)) return "button:" + b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return "label:" + l->text().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(w)) return "combo:" + c->currentText().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return "edit:" + e->text().toStdString();
    if (auto* p = qobject_cast<QProgressBar*>(w)) return "bar:" + p->objectName().toStdString();
    if (auto* f = qobject_cast<QFrame*>(w); f && f->frameShape() == QFrame::HLine) return "sep";
    return "widget";
}

std::string describe(QLayoutItem* item);

std::string describe_layout(QLayout* layout) {
    std::string out = "[";
    for (int i = 0; i < layout->count(); ++i) {
        if (i) out += ", ";
        out += describe(layout->itemAt(i));
    }
    return out + "]";
}

std::string describe(QLayoutItem* item) {
    if (QWidget* w = item->widget()) return text_of(w);
    if (QLayout* l = item->layout()) return describe_layout(l);
    if (QSpacerItem* s = item->spacerItem()) {
        const QSizePolicy p = s->sizePolicy();
        if (p.horizontalPolicy() == QSizePolicy::Expanding || p.verticalPolicy() == QSizePolicy::Expanding)
            return "stretch";
        return "sp" + std::to_string(std::max(s->sizeHint().width(), s->sizeHint().height()));
    }
    return "?";
}

struct MainWindowTest : ::testing::Test {
    testsupport::MainWindowEnv env;
    std::unique_ptr<Main> w = std::make_unique<Main>();
};

}  // namespace

TEST_F(MainWindowTest, IsAFramelessStayOnTopWindowOfFixedSize) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Orvane"));
    EXPECT_EQ(w->size(), QSize(308, 620));
    EXPECT_EQ(w->minimumSize(), QSize(308, 620));
    EXPECT_EQ(w->maximumSize(), QSize(308, 620));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(w->windowType(), Qt::Tool);
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_EQ(w->styleSheet(), a::MAIN_FRAME_STYLE);
    ASSERT_NE(w->mf, nullptr);
    EXPECT_EQ(w->mf->objectName(), QStringLiteral("MF"));
    EXPECT_EQ(w->mf->geometry(), QRect(0, 0, 308, 620));
    EXPECT_EQ(w->L->contentsMargins(), QMargins(14, 10, 14, 6));
    EXPECT_EQ(w->L->spacing(), 0);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MainWindowTest, ShowsEveryControlInItsOrderWithItsDefault) {
    const std::vector<std::string> expected{
        "[label:Orvane, label:  v1.23, stretch, check:Ustte, sp8, button:✕]",
        "sp8",
        "[button:⚔  WARRIOR AYAR, button:⚔  ROGUE AYAR]",
        "sp6",
        "sep",
        "sp5",
        "label:Ayarlar yuklendi ✓",
        "sp2",
        "label:HP",
        "sp2",
        "bar:hpBar",
        "sp5",
        "label:MP",
        "sp2",
        "bar:mpBar",
        "sp12",
        "sp5",
        "sep",
        "sp8",
        "[check:HP Pot, stretch, label:Tuş, combo:7]",
        "sp11",
        "[check:MP Pot  %, edit:30, label:Üzerinde Tut, label:Tus, combo:8, check:Minor, button:Ayar, "
        "label:Tus, combo:9]",
        "sp9",
        "sep",
        "sp9",
        "[check:Kalkan, label:Tuş, edit:G, sp4, check:Inv Aç, edit:250, label:ms, stretch, button:Konum]",
        "sp10",
        "[check:Hızlı Item Değiş, stretch, button:Tuş Seç, button:Ayar]",
        "sp8",
        "sep",
        "sp8",
        "[label:Torment Yediğinde, check:Kalkan Tak, check:Kılıç Sil, stretch]",
        "sp8",
        "[label:HP Debuff Yediğinde, check:Kalkan Tak, check:Kılıç Sil, stretch]",
        "sp8",
        "sep",
        "sp8",
        "[check:1 Lenmiş Hedefi Tut, stretch, button:Tuş Seç]",
        "sp8",
        "[check:Hızlı Town, stretch, button:Konum, button:Tuş Seç]",
        "sp8",
        "sep",
        "sp8",
        "[check:Oto Duratla, check:Manuel Duratla    ⟹⟹ , stretch, button:Tuş Seç]",
        "sp9",
        "[check:Pri 80 Cure, check:Rogue DEF ., check:Rogue 62, check:Critic, stretch]",
        "sp9",
        "[label:Durat Skilli Nerede?, stretch, combo:F1, combo:1]",
        "sp9",
        "sp4",
        "[button:▶   BAŞLAT  —  DEL, button:💾 Kaydet, button:📂 Yukle]",
    };
    std::vector<std::string> got;
    for (int i = 0; i < w->L->count(); ++i) got.push_back(describe(w->L->itemAt(i)));
    EXPECT_EQ(got, expected);
    // Rows add no margins of their own.
    for (int i = 0; i < w->L->count(); ++i) {
        if (QLayout* l = w->L->itemAt(i)->layout()) {
            EXPECT_EQ(l->contentsMargins(), QMargins()) << i;
        }
    }
}

TEST_F(MainWindowTest, PotionGridPlacesItsCellsAndLeavesColumnThreeFree) {
    QGridLayout* grid = nullptr;
    for (int i = 0; !grid && i < w->L->count(); ++i) grid = qobject_cast<QGridLayout*>(w->L->itemAt(i)->layout());
    ASSERT_NE(grid, nullptr);
    auto at = [&](int r, int c) -> QWidget* {
        QLayoutItem* item = grid->itemAtPosition(r, c);
        return item ? item->widget() : nullptr;
    };
    EXPECT_EQ(at(0, 0), w->mp_pot_chk);
    EXPECT_EQ(at(0, 1), w->mp_limit);
    EXPECT_EQ(text_of(at(0, 2)), "label:Üzerinde Tut");
    EXPECT_EQ(text_of(at(0, 4)), "label:Tus");
    EXPECT_EQ(at(0, 5), w->mp_key);
    EXPECT_EQ(at(1, 0), w->minor_chk);
    EXPECT_EQ(at(1, 1), w->minor_ayar_btn);
    EXPECT_EQ(at(1, 2), nullptr);
    EXPECT_EQ(text_of(at(1, 4)), "label:Tus");
    EXPECT_EQ(at(1, 5), w->minor_key);
    EXPECT_EQ(grid->columnStretch(3), 1);
    EXPECT_EQ(grid->horizontalSpacing(), 6);
    EXPECT_EQ(grid->verticalSpacing(), 11);
}

TEST_F(MainWindowTest, StartsWithTheDocumentedState) {
    EXPECT_FALSE(w->running.load());
    EXPECT_FALSE(w->old_pos.has_value());
    EXPECT_FALSE(w->area.get().has_value());
    EXPECT_FALSE(w->hp_area.get().has_value());
    EXPECT_FALSE(w->mp_area.get().has_value());
    EXPECT_FALSE(w->shield_pos.get().has_value());
    EXPECT_FALSE(w->hizli_town_pos.get().has_value());
    ASSERT_EQ(w->hizli_town_vk.size(), 1u);
    EXPECT_EQ(w->hizli_town_vk[0].load(), 0);
    ASSERT_EQ(w->btn_hizli_town_tus.size(), 1u);
    EXPECT_EQ(w->btn_hizli_town_tus[0]->text(), QStringLiteral("Tuş Seç"));
    EXPECT_EQ(w->hizli_town_capturing_slot, -1);
    EXPECT_EQ(w->hizli_item_vk.load(), 0);
    EXPECT_EQ(w->lenli_hedef_vk.load(), 0);
    EXPECT_EQ(w->manuel_durat_vk.load(), 0);
    EXPECT_FALSE(w->hizli_item_capturing || w->lenli_hedef_capturing || w->manuel_durat_capturing);
    EXPECT_FALSE(w->del_key.del_pressed());
    EXPECT_FALSE(w->bar_detector->area_locked());
    EXPECT_EQ(w->_template_loader, nullptr);
    EXPECT_TRUE(w->timer.isActive());
    EXPECT_EQ(w->timer.interval(), 15);
    // The auto-detection begins once the bar templates have arrived or failed.
    ASSERT_TRUE(env.settle(*w));
    EXPECT_TRUE(w->_auto_detect_timer.isActive());
    EXPECT_EQ(w->_auto_detect_timer.interval(), 2000);
    EXPECT_TRUE(w->_minor_thread_running.load());
    EXPECT_TRUE(w->_minor_thread.running());

    // Only "Ustte" is ticked.
    for (QCheckBox* box : w->findChildren<QCheckBox*>())
        EXPECT_EQ(box->isChecked(), box == w->stay_top_chk) << box->text().toStdString();
    EXPECT_EQ(w->hp_prog->minimum(), 0);
    EXPECT_EQ(w->hp_prog->maximum(), 100);
    EXPECT_EQ(w->hp_prog->value(), -1);  // no value yet
    EXPECT_EQ(w->mp_prog->value(), -1);
    EXPECT_EQ(w->btn_toggle->styleSheet(), a::TOGGLE_STOPPED_STYLE);
}

TEST_F(MainWindowTest, KeyListsAndSizesAreFixed) {
    const QStringList digits{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    const QStringList bars{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
    auto items = [](QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    };
    for (QComboBox* c : {w->hp_key, w->mp_key, w->minor_key, w->combo_durat_slot}) EXPECT_EQ(items(c), digits);
    EXPECT_EQ(items(w->combo_durat_bar), bars);

    struct Fixed {
        QWidget* widget;
        int w, h;  // 0: not fixed
    };
    const std::vector<Fixed> sizes{
        {w->hp_key, 44, 24},
        {w->mp_key, 44, 24},
        {w->minor_key, 44, 24},
        {w->mp_limit, 38, 24},
        {w->minor_ayar_btn, 38, 24},
        {w->shield_key, 28, 22},
        {w->inv_ms, 32, 22},
        {w->btn_hizli_item_tus, 60, 22},
        {w->btn_hizli_item_ayar, 46, 22},
        {w->t_lbl, 124, 0},
        {w->h_lbl, 124, 0},
        {w->btn_lenli_hedef_tus, 60, 22},
        {w->btn_hizli_town_tus[0], 60, 22},
        {w->btn_manuel_durat_tus, 60, 22},
        {w->combo_durat_bar, 44, 22},
        {w->combo_durat_slot, 36, 22},
        {w->btn_save, 76, 34},
        {w->btn_load, 68, 34},
        {w->close_btn, 20, 20},
        {w->shield_chk, 62, 0},
        {w->inv_chk, 58, 0},
        {w->hizli_item_chk, 130, 0},
        {w->lenli_hedef_chk, 130, 0},
        {w->oto_durat_chk, 72, 0},
        {w->manuel_durat_chk, 150, 0},
        {w->chk_pri80cure, 72, 0},
        {w->chk_magic_shield, 70, 0},
        {w->chk_critic, 70, 0},
        {w->chk_rogue_def, 70, 0},
        {w->hp_prog, 0, 15},
        {w->mp_prog, 0, 15},
        {w->btn_toggle, 0, 34},
        {w->btn_shield_select, 0, 22},
        {w->btn_hizli_town_konum, 0, 22},
    };
    for (const Fixed& f : sizes) {
        if (f.w) {
            EXPECT_EQ(f.widget->minimumWidth(), f.w) << text_of(f.widget);
            EXPECT_EQ(f.widget->maximumWidth(), f.w) << text_of(f.widget);
        }
        if (f.h) {
            EXPECT_EQ(f.widget->minimumHeight(), f.h) << text_of(f.widget);
            EXPECT_EQ(f.widget->maximumHeight(), f.h) << text_of(f.widget);
        }
    }
    // The start button takes what the two fixed buttons leave of the row
    // (inside the frame's 1 px border and the 14 px margins).
    w->show();
    EXPECT_EQ(w->btn_toggle->width(), 308 - 2 - 14 - 14 - 76 - 68 - 2 * 4);
    EXPECT_EQ(w->t_lbl->width(), 124);
    EXPECT_EQ(w->h_lbl->width(), 124);
}

TEST_F(MainWindowTest, TheSnapshotFollowsTheWidgets) {
    EXPECT_EQ(w->state.hp_key.text(), "7");
    EXPECT_EQ(w->state.mp_key.text(), "8");
    EXPECT_EQ(w->state.minor_key.text(), "9");
    EXPECT_EQ(w->state.combo_durat_bar.text(), "F1");
    EXPECT_EQ(w->state.combo_durat_slot.text(), "1");
    EXPECT_EQ(w->state.mp_limit.text(), "30");
    EXPECT_EQ(w->state.shield_key.text(), "G");
    EXPECT_EQ(w->state.inv_ms.text(), "250");
    EXPECT_EQ(w->state.hp_prog.load(), -1);
    EXPECT_FALSE(w->state.minor_chk.ticked());

    w->hp_key->setCurrentText("0");
    w->combo_durat_bar->setCurrentText("F8");
    w->mp_limit->setText("abc");
    w->shield_key->setText("ş");
    w->inv_ms->setText("400");
    w->hp_prog->setValue(42);
    w->mp_prog->setValue(13);
    w->minor_chk->setChecked(true);
    w->chk_critic->setChecked(true);
    EXPECT_EQ(w->state.hp_key.text(), "0");
    EXPECT_EQ(w->state.combo_durat_bar.text(), "F8");
    // The attack panel reads the same mirrors through its face of the window.
    const atak_panel::MainLink* link = w->atak_panel->parent_window;
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->hp_key(), "0");
    EXPECT_EQ(link->mp_key(), "8");
    EXPECT_EQ(link->minor_key(), "9");
    EXPECT_FALSE(link->running());
    w->running.store(true);
    EXPECT_TRUE(link->running());
    w->running.store(false);
    EXPECT_EQ(w->state.mp_limit.text(), "abc");
    EXPECT_EQ(w->state.shield_key.text(), "ş");
    EXPECT_EQ(w->state.inv_ms.text(), "400");
    EXPECT_EQ(w->state.hp_prog.load(), 42);
    EXPECT_EQ(w->state.mp_prog.load(), 13);
    EXPECT_TRUE(w->state.minor_chk.ticked());
    EXPECT_TRUE(w->state.chk_critic.ticked());
}

// ---- frame behaviour ---------------------------------------------------------------

namespace {

void send_mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint global) {
    QMouseEvent ev(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
}

}  // namespace

TEST_F(MainWindowTest, LeftDragMovesTheWindowAndOtherButtonsDoNot) {
    w->move(400, 200);
    w->show();
    const QPoint start = w->pos();
    // Presses on the frame reach the window.
    send_mouse(w->mf, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(500, 300));
    send_mouse(w->mf, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(530, 290));
    EXPECT_EQ(w->pos(), start + QPoint(30, -10));
    send_mouse(w->mf, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(540, 310));
    EXPECT_EQ(w->pos(), start + QPoint(40, 10));
    // Any release ends the drag, even one of another button.
    send_mouse(w->mf, QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, QPoint(540, 310));
    send_mouse(w->mf, QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, QPoint(540, 310));
    EXPECT_FALSE(w->old_pos.has_value());
    send_mouse(w->mf, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(600, 400));
    EXPECT_EQ(w->pos(), start + QPoint(40, 10));

    // A right or middle press starts nothing.
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        const QPoint before = w->pos();
        send_mouse(w->mf, QEvent::MouseButtonPress, b, b, QPoint(500, 300));
        send_mouse(w->mf, QEvent::MouseMove, Qt::NoButton, b, QPoint(560, 360));
        EXPECT_EQ(w->pos(), before);
        send_mouse(w->mf, QEvent::MouseButtonRelease, b, Qt::NoButton, QPoint(560, 360));
    }

    // A press that a control takes starts no drag.
    QPoint on_button = w->btn_save->mapToGlobal(QPoint(5, 5));
    const QPoint before = w->pos();
    send_mouse(w->btn_save, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, on_button);
    send_mouse(w->mf, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, on_button + QPoint(50, 50));
    EXPECT_EQ(w->pos(), before);
}

TEST_F(MainWindowTest, UstteSwitchesStayOnTopAndKeepsTheWindowShown) {
    w->move(300, 150);
    w->show();
    w->stay_top_chk->setChecked(false);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    w->stay_top_chk->setChecked(true);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(300, 150));
}

TEST_F(MainWindowTest, ClosingOpensTheProductPageOnceAndClosesTheWindow) {
    w->show();
    w->running.store(true);
    QTest::mouseClick(w->close_btn, Qt::LeftButton);
    ASSERT_EQ(env.opened_urls.size(), 1u);
    EXPECT_EQ(env.opened_urls[0], QStringLiteral("https://product.test/page"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(MainWindowTest, ClosingWhenTheBrowserFailsStillCloses) {
    dialogs::set_browser_handler([](const QString&) { return false; });
    w->show();
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
}

// ---- status line and run controls ----------------------------------------------------

TEST_F(MainWindowTest, StartButtonFlipsTheRunFlagTextAndStyle) {
    QTest::mouseClick(w->btn_toggle, Qt::LeftButton);
    EXPECT_TRUE(w->running.load());
    EXPECT_EQ(w->btn_toggle->text(), QStringLiteral("■   DURDUR  —  DEL"));
    EXPECT_EQ(w->btn_toggle->styleSheet(), a::TOGGLE_RUNNING_STYLE);
    QTest::mouseClick(w->btn_toggle, Qt::LeftButton);
    EXPECT_FALSE(w->running.load());
    EXPECT_EQ(w->btn_toggle->text(), QStringLiteral("▶   BASLAT  —  DEL"));
    EXPECT_EQ(w->btn_toggle->styleSheet(), a::TOGGLE_STOPPED_STYLE);
}

TEST_F(MainWindowTest, SettingsButtonsSaveBesideTheProgramAndLoadBack) {
    w->info->setText("x");
    QTest::mouseClick(w->btn_load, Qt::LeftButton);
    EXPECT_EQ(w->info->text(), QStringLiteral("config.txt bulunamadi"));
    QTest::mouseClick(w->btn_save, Qt::LeftButton);
    EXPECT_EQ(w->info->text(), QStringLiteral("Ayarlar kaydedildi ✓"));
    EXPECT_TRUE(std::filesystem::is_regular_file(env.program.path() / "config.txt"));
    QTest::mouseClick(w->btn_load, Qt::LeftButton);
    EXPECT_EQ(w->info->text(), QStringLiteral("Ayarlar yuklendi ✓"));
}

// ---- minor-heal thread ------------------------------------------------------------------

TEST_F(MainWindowTest, MinorHealTapsWhileRunningTickedBarsKnownAndHpLow) {
    w->minor_chk->setChecked(true);
    w->mp_pot_chk->setChecked(true);
    w->minor_key->setCurrentText("3");  // scan 4
    w->mp_key->setCurrentText("5");     // scan 6
    w->hp_prog->setValue(50);
    w->area.set(platform::ScreenRect{10, 10, 196, 32});
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(env.fake.events_of(platform::FakeEvent::Kind::SendInputKey).empty()) << "stopped bot taps nothing";

    w->running.store(true);
    ASSERT_TRUE(env.wait_for_input_events(4, 3s));
    w->running.store(false);
    std::this_thread::sleep_for(50ms);
    auto keys = env.fake.events_of(platform::FakeEvent::Kind::SendInputKey);
    ASSERT_GE(keys.size(), 4u);
    // MP key down/up, then the minor key down/up, by scan code with extra info 512.
    EXPECT_EQ(keys[0].scan, 6u);
    EXPECT_EQ(keys[1].scan, 6u);
    EXPECT_EQ(keys[2].scan, 4u);
    EXPECT_EQ(keys[3].scan, 4u);
    EXPECT_EQ(keys[0].extra, 512u);
    EXPECT_NE(keys[0].thread, std::this_thread::get_id());

    // At 97 and above nothing is tapped.
    env.fake.clear_events();
    w->hp_prog->setValue(97);
    w->running.store(true);
    std::this_thread::sleep_for(60ms);
    w->running.store(false);
    EXPECT_TRUE(env.fake.events_of(platform::FakeEvent::Kind::SendInputKey).empty());
}

TEST_F(MainWindowTest, DestroyingTheWindowEndsTheMinorHealThread) {
    w->minor_chk->setChecked(true);
    w->hp_prog->setValue(10);
    w->area.set(platform::ScreenRect{0, 0, 196, 32});
    w->running.store(true);
    ASSERT_TRUE(env.wait_for_input_events(2, 3s));
    w.reset();
    env.fake.clear_events();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(env.fake.events().empty());
}

// ---- docked panels --------------------------------------------------------------------

TEST_F(MainWindowTest, PanelButtonsDockTheirPanelsAtTheEdges) {
    w->move(500, 100);
    w->show();
    QTest::mouseClick(w->atak_btn, Qt::LeftButton);
    ASSERT_TRUE(w->atak_panel->isVisible());
    EXPECT_EQ(w->atak_panel->pos(), QPoint(500 + 308, 100));
    QTest::mouseClick(w->mele_btn, Qt::LeftButton);
    ASSERT_TRUE(w->mele_panel->isVisible());
    EXPECT_EQ(w->mele_panel->pos(), QPoint(500 - w->mele_panel->width(), 100));
    QTest::mouseClick(w->atak_btn, Qt::LeftButton);
    EXPECT_FALSE(w->atak_panel->isVisible());
    QTest::mouseClick(w->mele_btn, Qt::LeftButton);
    EXPECT_FALSE(w->mele_panel->isVisible());
}

TEST_F(MainWindowTest, DraggingMovesTheOpenDockedPanelsOnly) {
    w->move(500, 100);
    w->show();
    QTest::mouseClick(w->mele_btn, Qt::LeftButton);
    const QPoint atak_before = w->atak_panel->pos();
    send_mouse(w->mf, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(600, 300));
    send_mouse(w->mf, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(650, 320));
    send_mouse(w->mf, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(650, 320));
    EXPECT_EQ(w->pos(), QPoint(550, 120));
    EXPECT_EQ(w->mele_panel->pos(), QPoint(550 - w->mele_panel->width(), 120));
    EXPECT_FALSE(w->atak_panel->isVisible());
    EXPECT_EQ(w->atak_panel->pos(), atak_before);
}

TEST_F(MainWindowTest, ItemAyarOpensTheItemPanelBesideTheWindowAndHidesIt) {
    ASSERT_NE(w->item_ayar_panel, nullptr);
    EXPECT_FALSE(w->item_ayar_panel->isVisible());
    EXPECT_EQ(w->item_ayar_panel->parentWidget(), nullptr);
    w->move(200, 80);
    w->show();
    QTest::mouseClick(w->btn_hizli_item_ayar, Qt::LeftButton);
    ASSERT_TRUE(w->item_ayar_panel->isVisible());
    EXPECT_EQ(w->item_ayar_panel->pos(), QPoint(200 + 308 + 5, 80));
    // It does not follow a drag, and reopening places it beside the window again.
    send_mouse(w->mf, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(300, 300));
    send_mouse(w->mf, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(320, 310));
    send_mouse(w->mf, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(320, 310));
    EXPECT_EQ(w->item_ayar_panel->pos(), QPoint(513, 80));
    QTest::mouseClick(w->btn_hizli_item_ayar, Qt::LeftButton);
    EXPECT_FALSE(w->item_ayar_panel->isVisible());
    QTest::mouseClick(w->btn_hizli_item_ayar, Qt::LeftButton);
    EXPECT_EQ(w->item_ayar_panel->pos(), QPoint(220 + 308 + 5, 90));
}

// ---- template preload -----------------------------------------------------------------

TEST_F(MainWindowTest, ThePreloadReportsInTheStatusLine) {
    w->show();
    w->template_loader_factory = app::make_template_loader;
    w->_start_template_load();
    ASSERT_NE(w->_template_loader, nullptr);
    QStringList seen;
    QObject::connect(static_cast<app::TemplateLoaderThread*>(w->_template_loader), &app::TemplateLoaderThread::progress,
                     w.get(), [&](const QString& t) { seen << t; });
    ASSERT_TRUE(
        testsupport::wait_until([&] { return w->info->text() == QStringLiteral("Tüm sistemler hazır ✓"); }, 60s));
    EXPECT_EQ(seen.value(seen.size() - 1), QStringLiteral("Tüm template'ler hazır ✓"));
    EXPECT_GE(env.repo.requests("Skiller/Torment.png"), 1);
}

TEST_F(MainWindowTest, ClosingDuringAPreloadAbandonsIt) {
    for (const auto& t : engine::PRELOAD_TEMPLATES)
        env.repo.route(std::string(t.path), testsupport::HttpTestServer::Route::never_answer());
    // Only the preload's requests count here (the bar templates are asked
    // for on their own, again while they are missing).
    auto preload_requests = [&] {
        int n = 0;
        for (const auto& t : engine::PRELOAD_TEMPLATES) n += env.repo.requests(std::string(t.path));
        return n;
    };
    const int before = preload_requests();
    w->template_loader_factory = app::make_template_loader;
    w->_start_template_load();
    ASSERT_TRUE(testsupport::wait_until([&] { return preload_requests() >= before + 1; }, 5s));
    EXPECT_TRUE(testsupport::wait_until(
        [&] { return w->info->text() == QStringLiteral("Template'ler arka planda yükleniyor..."); }, 5s));
    const auto t0 = std::chrono::steady_clock::now();
    w.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "the download in flight is not awaited";
    EXPECT_EQ(preload_requests(), before + 1);
}
