// The potion panel: its window as built and rendered, opening it from the
// main window, the two protection modes with the main window's potion boxes,
// the mana thread against the fake backend, and learning the hold key.

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "a/main_window.hpp"
#include "overlays/frameless_panel.hpp"
#include "logging/log.hpp"
#include "potminor/pot_minor_panel.hpp"
#include "support/event_timing.hpp"
#include "support/main_window_env.hpp"
#include "support/panel_checks.hpp"
#include "support/scripted_keys.hpp"
#include "support/widget_pixels.hpp"

using platform::FakeEvent;
using potminor::PotMinorPanel;
using testsupport::ScriptedKeys;
using namespace std::chrono_literals;

namespace {

const QString TUS_SEC = QStringLiteral("Tuş Seç");
const QString TUS_BEKLEME = QStringLiteral("Tuşa BAS... (ESC = İptal)");

QLabel* label_with_style(const QWidget& panel, const QString& style) {
    for (QLabel* l : panel.findChildren<QLabel*>())
        if (l->styleSheet() == style) return l;
    return nullptr;
}

std::vector<QFrame*> lines(const QWidget& panel) {
    std::vector<QFrame*> out;
    for (QFrame* f : panel.findChildren<QFrame*>())
        if (f->frameShape() == QFrame::HLine) out.push_back(f);
    return out;
}

void mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent ev(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, {});
    QApplication::sendEvent(w, &ev);
}

void idle(std::chrono::milliseconds d) {
    testsupport::wait_until([] { return false; }, d);
}

}  // namespace

// ---- the window --------------------------------------------------------------------------

TEST(PotMinorPanelWindow, BuiltHiddenInOtoModeWithItsWindowSettings) {
    PotMinorPanel panel;
    testsupport::expect_floating_panel(panel, QSize(390, 340));
    EXPECT_EQ(panel.styleSheet(),
              "QWidget#PotMinorFrame{background-color:rgba(32,34,40,252);border:1px solid #50505a;border-radius:10px;}"
              "QLabel{color:#c8c0b0;font-family:'Segoe UI';font-size:10px;}"
              "QCheckBox{color:#b8b0a0;font-family:'Segoe UI';font-size:10px;spacing:5px;}"
              "QCheckBox:checked{color:#f0c060;}"
              "QCheckBox::indicator{width:13px;height:13px;border:1px solid #606070;border-radius:2px;"
              "background:rgba(255,255,255,0.03);}"
              "QCheckBox::indicator:checked{background:#f0c060;border:1px solid #d4a040;border-radius:2px;}"
              "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #d4aa60,stop:1 #a07830);"
              "color:#1a1200;border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:9px;"
              "padding:3px 6px;border:none;}"
              "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #e8c070,stop:1 #b08840);}");
    EXPECT_EQ(panel.panel_frame->objectName(), "PotMinorFrame");
    EXPECT_EQ(panel.panel_frame->geometry(), QRect(0, 0, 390, 340));
    auto* root = qobject_cast<QVBoxLayout*>(panel.panel_frame->layout());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->contentsMargins(), QMargins(14, 10, 14, 10));
    EXPECT_EQ(root->spacing(), 5);

    EXPECT_TRUE(panel.chk_oto_mode->isChecked());
    EXPECT_FALSE(panel.chk_mana_mode->isChecked());
    EXPECT_EQ(panel._mode, potminor::MODE_OTO);
    EXPECT_FALSE(panel.is_mana_mode());
    EXPECT_FALSE(panel._mana_thread_running.load());
    EXPECT_EQ(panel._mana_key_vk.load(), 0);
    EXPECT_EQ(panel._main.load(), nullptr);
    EXPECT_TRUE(panel._saved_hp_pot_state);
    EXPECT_TRUE(panel._saved_mp_pot_state);
    EXPECT_FALSE(panel._capturing_key.is_set());
    EXPECT_FALSE(panel._capture_poll_timer.isActive());
    EXPECT_EQ(panel._capture_poll_timer.interval(), 50);
    EXPECT_FALSE(panel._capture_poll_timer.isSingleShot());
    EXPECT_EQ(panel.cache().hp_val, 100);
    EXPECT_EQ(panel.cache().hp_key, "");
}

TEST(PotMinorPanelWindow, TextsWithTheirSpacingAndOwnStyleSheets) {
    PotMinorPanel panel;
    const struct {
        const char* text;
        const char* style;
        bool wraps;
    } labels[] = {
        {"⚗️", "font-size:14px;", false},
        {"POT - MİNOR AYARLARI",
         "color:#f0c060;font-size:11px;letter-spacing:2px;font-weight:bold;font-family:'Segoe UI';", false},
        {"▸  HP KORUMA MODLARI",
         "color:#888070;font-size:9px;font-family:'Segoe UI';letter-spacing:1px;font-weight:bold;", false},
        {"Hasar Aldığımda OTO HP POT + Minör ile Maximum Koruma   (PK İçin Önerilir)",
         "color:#b8d888;font-family:'Segoe UI';font-size:12px;", true},
        {"Tuşuna basılı tuttuğumda  HP POT + Minöre geç bıraktığımda  MP POT + Minöre geri dön.",
         "color:#8090a0;font-size:12px;font-family:'Segoe UI';", true},
    };
    for (const auto& want : labels) {
        QLabel* l = testsupport::label_with_text(panel, QString::fromUtf8(want.text));
        ASSERT_NE(l, nullptr) << want.text;
        EXPECT_EQ(l->styleSheet(), QString::fromUtf8(want.style)) << want.text;
        EXPECT_EQ(l->wordWrap(), want.wraps) << want.text;
    }
    for (const char* style : {"color:#4a5838;font-size:9px;font-family:'Segoe UI';font-style:italic;",
                              "color:#7090aa;font-size:12px;font-family:'Segoe UI';",
                              "color:#405060;font-size:9px;font-family:'Segoe UI';font-style:italic;"}) {
        QLabel* l = label_with_style(panel, QString::fromUtf8(style));
        ASSERT_NE(l, nullptr) << style;
        EXPECT_TRUE(l->text().isEmpty()) << style;
    }

    EXPECT_TRUE(panel.chk_oto_mode->text().isEmpty());
    EXPECT_EQ(panel.chk_oto_mode->maximumWidth(), 20);
    EXPECT_EQ(panel.chk_oto_mode->styleSheet(),
              "QCheckBox::indicator{width:13px;height:13px;border:1px solid #506030;border-radius:2px;"
              "background:rgba(255,255,255,0.03);}"
              "QCheckBox::indicator:checked{background:#608020;border:1px solid #80a030;border-radius:2px;}");
    EXPECT_EQ(panel.chk_mana_mode->text(), "Hasar Aldığımda Minör + MP POT ile Başla ( VS İçin Önerilir )");
    EXPECT_EQ(panel.chk_mana_mode->styleSheet(),
              "QCheckBox{color:#88bbff;font-family:'Segoe UI';font-size:11px;font-weight:bold;spacing:6px;}"
              "QCheckBox:checked{color:#aad4ff;}"
              "QCheckBox::indicator{width:14px;height:14px;border:1px solid #405080;border-radius:2px;"
              "background:rgba(255,255,255,0.03);}"
              "QCheckBox::indicator:checked{background:#2050c0;border:1px solid #3070e0;border-radius:2px;}");

    EXPECT_EQ(panel.btn_mana_key->text(), TUS_SEC);
    EXPECT_EQ(panel.btn_mana_key->styleSheet(),
              "QPushButton{background:rgba(201,165,93,0.12);color:#d4a840;border:1px solid #54504a;"
              "border-radius:3px;font-size:9px;font-weight:bold;padding:0 6px;}"
              "QPushButton:hover{background:rgba(201,165,93,0.26);color:#f0c060;}");
    EXPECT_EQ(panel.btn_mana_key->minimumSize(), QSize(72, 22));
    EXPECT_EQ(panel.btn_mana_key->maximumSize(), QSize(72, 22));

    QPushButton* close_btn = testsupport::button_with_text(panel, QStringLiteral("✕"));
    ASSERT_NE(close_btn, nullptr);
    EXPECT_EQ(close_btn->maximumSize(), QSize(20, 20));
    EXPECT_EQ(close_btn->styleSheet(),
              "QPushButton{background:rgba(100,15,15,0.7);color:#cc4444;border-radius:10px;font-size:9px;"
              "padding:0;border:1px solid #4a0808;}QPushButton:hover{background:rgba(160,20,20,0.9);}");

    const auto seps = lines(panel);
    ASSERT_EQ(seps.size(), 2u);
    EXPECT_EQ(seps[0]->styleSheet(), "background:#f0c060;max-height:1px;");
    EXPECT_EQ(seps[1]->styleSheet(), "background:#303040;max-height:1px;");
}

TEST(PotMinorPanelWindow, RowsSitInTheirOrder) {
    PotMinorPanel panel;
    panel.show();
    QApplication::processEvents();
    auto y = [&](QWidget* w) { return w->mapTo(&panel, QPoint(0, 0)).y(); };
    auto x = [&](QWidget* w) { return w->mapTo(&panel, QPoint(0, 0)).x(); };
    QLabel* title = testsupport::label_with_text(panel, QStringLiteral("POT - MİNOR AYARLARI"));
    QLabel* section = testsupport::label_with_text(panel, QStringLiteral("▸  HP KORUMA MODLARI"));
    QLabel* oto_lbl = testsupport::label_with_text(
        panel, QStringLiteral("Hasar Aldığımda OTO HP POT + Minör ile Maximum Koruma   (PK İçin Önerilir)"));
    QLabel* hold_lbl = testsupport::label_with_text(
        panel, QStringLiteral("Tuşuna basılı tuttuğumda  HP POT + Minöre geç bıraktığımda  MP POT + Minöre geri dön."));
    const auto seps = lines(panel);
    ASSERT_EQ(seps.size(), 2u);
    EXPECT_LT(y(title), y(seps[0]));
    EXPECT_LT(y(seps[0]), y(section));
    EXPECT_LT(y(section), y(panel.chk_oto_mode));
    EXPECT_LT(y(panel.chk_oto_mode), y(seps[1]));
    EXPECT_LT(y(seps[1]), y(panel.chk_mana_mode));
    EXPECT_LT(y(panel.chk_mana_mode), y(panel.btn_mana_key));
    EXPECT_LT(x(panel.chk_oto_mode), x(oto_lbl));
    EXPECT_LT(x(title), x(testsupport::button_with_text(panel, QStringLiteral("✕"))));
    EXPECT_LT(x(panel.btn_mana_key), x(hold_lbl));
    EXPECT_GE(x(panel.btn_mana_key), 14 + 10) << "the key row is indented by 10 px";
}

TEST(PotMinorPanelWindow, RenderedColours) {
    PotMinorPanel panel;
    panel.show();
    QApplication::processEvents();
    const QImage img = testsupport::render_transparent(panel);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "outside the rounded corner";
    EXPECT_EQ(img.pixelColor(389, 339).alpha(), 0);
    EXPECT_EQ(img.pixelColor(195, 335), QColor(32, 34, 40, 252));
    EXPECT_EQ(img.pixelColor(195, 0).rgb(), QColor("#50505a").rgb());
    const auto seps = lines(panel);
    ASSERT_EQ(seps.size(), 2u);
    const QPoint gold = seps[0]->mapTo(&panel, QPoint(seps[0]->width() / 2, 0));
    EXPECT_TRUE(testsupport::colour_near(img.pixelColor(gold), QColor("#f0c060")));
    auto indicator_centre = [&](QCheckBox* box, int size) {
        return box->mapTo(&panel, QPoint(size / 2, box->height() / 2));
    };
    // The ticked OTO box is olive; the unticked MANA box shows the frame
    // through its faint indicator, and turns blue once ticked.
    EXPECT_TRUE(testsupport::colour_near(img.pixelColor(indicator_centre(panel.chk_oto_mode, 13)), QColor("#608020")));
    const QColor mana_off = img.pixelColor(indicator_centre(panel.chk_mana_mode, 14));
    EXPECT_TRUE(testsupport::colour_near(mana_off, QColor(32, 34, 40), 12)) << mana_off.name().toStdString();
    {
        const QSignalBlocker block(panel.chk_mana_mode);
        panel.chk_mana_mode->setChecked(true);
    }
    const QImage ticked = testsupport::render_transparent(panel);
    EXPECT_TRUE(
        testsupport::colour_near(ticked.pixelColor(indicator_centre(panel.chk_mana_mode, 14)), QColor("#2050c0")));
}

TEST(PotMinorPanelWindow, CloseHidesAndShowingAgainKeepsItsState) {
    PotMinorPanel panel;
    panel.show();
    panel._mana_key_vk.store(65);
    panel.btn_mana_key->setText(QStringLiteral("A"));
    QTest::mouseClick(testsupport::button_with_text(panel, QStringLiteral("✕")), Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    EXPECT_TRUE(panel.chk_oto_mode->isChecked());
    EXPECT_EQ(panel._mana_key_vk.load(), 65);
    EXPECT_EQ(panel.btn_mana_key->text(), "A");
}

TEST(PotMinorPanelWindow, DragsWithTheLeftButtonOnly) {
    PotMinorPanel panel;
    panel.move(100, 100);
    panel.show();
    QApplication::processEvents();
    const QPoint grab = panel.mapToGlobal(QPoint(200, 320));
    mouse(&panel, QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
    mouse(&panel, QEvent::MouseMove, grab + QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.pos(), QPoint(100, 100)) << "a right press starts no drag";
    mouse(&panel, QEvent::MouseButtonRelease, grab, Qt::RightButton, Qt::NoButton);

    mouse(&panel, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    mouse(&panel, QEvent::MouseMove, grab + QPoint(30, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.pos(), QPoint(130, 140));
    mouse(&panel, QEvent::MouseMove, grab + QPoint(60, 60), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(panel.pos(), QPoint(130, 140)) << "left and right held together do not move it";
    mouse(&panel, QEvent::MouseButtonRelease, grab, Qt::RightButton, Qt::LeftButton);
    mouse(&panel, QEvent::MouseMove, grab + QPoint(80, 80), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.pos(), QPoint(130, 140)) << "any release ends the drag";
}

TEST(PotMinorPanelWindow, ShowingLooksForTheMainWindowUntilItFindsOne) {
    PotMinorPanel panel;
    panel.show();
    EXPECT_EQ(panel._main.load(), nullptr);
    panel.hide();
    testsupport::MainWindowEnv env;
    {
        a::Main main_window;
        panel.show();
        EXPECT_EQ(panel._main.load(), &main_window);
        EXPECT_EQ(PotMinorPanel::_find_main(), &main_window);
    }
    EXPECT_EQ(PotMinorPanel::_find_main(), nullptr);
}

// ---- with the main window -------------------------------------------------------------------

namespace {

struct PotPanelWithMain : ::testing::Test {
    testsupport::MainWindowEnv env;
    std::unique_ptr<a::Main> w = std::make_unique<a::Main>();
    PotMinorPanel& panel = *w->pot_minor_panel;

    void SetUp() override {
        // The main tick and bar detection would tap and read bars of their own
        // (the detection starts once the templates are settled).
        ASSERT_TRUE(env.settle(*w));
        w->timer.stop();
        w->_auto_detect_timer.stop();
    }

    // The bot running over known bars at the given HP, with a hold key.
    void tapping_world(int hp, int hold_vk) {
        w->area.set(platform::ScreenRect{100, 100, 196, 32});
        w->hp_prog->setValue(hp);
        w->running.store(true);
        panel._mana_key_vk.store(hold_vk);
    }

    std::vector<FakeEvent> key_downs() const {
        std::vector<FakeEvent> out;
        for (const FakeEvent& e : env.fake.events_of(FakeEvent::Kind::SendInputKey))
            if (e.flags == 8) out.push_back(e);
        return out;
    }
    std::vector<unsigned> down_scans() const {
        std::vector<unsigned> out;
        for (const FakeEvent& e : key_downs()) out.push_back(e.scan);
        return out;
    }
    bool wait_for_downs(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        return testsupport::wait_until([&] { return key_downs().size() >= n; }, timeout);
    }
    // The scans of the key downs from the first `first` on, as pairs.
    static std::vector<unsigned> from_first(std::vector<unsigned> scans, unsigned first) {
        scans.erase(scans.begin(), std::find(scans.begin(), scans.end(), first));
        return scans;
    }
};

// Default key boxes: HP "7", MP "8", minor "9" -> scan codes 8, 9, 10.
constexpr unsigned HP_SCAN = 8, MP_SCAN = 9, MINOR_SCAN = 10;

void expect_pairs(const std::vector<unsigned>& scans, unsigned potion, unsigned minor = MINOR_SCAN) {
    ASSERT_GE(scans.size(), 4u);
    for (std::size_t i = 0; i + 1 < scans.size(); i += 2) {
        EXPECT_EQ(scans[i], potion) << i;
        EXPECT_EQ(scans[i + 1], minor) << i;
    }
}

}  // namespace

TEST_F(PotPanelWithMain, TheMinorRowsAyarButtonOpensThePanelBesideItAndHidesIt) {
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.parentWidget(), nullptr);
    w->move(200, 80);
    w->show();
    QTest::mouseClick(w->minor_ayar_btn, Qt::LeftButton);
    ASSERT_TRUE(panel.isVisible());
    const QPoint at = w->minor_ayar_btn->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(panel.pos(), QPoint(at.x() + w->minor_ayar_btn->width() + 4, at.y() - 10));
    EXPECT_EQ(panel._main.load(), w.get()) << "showing it found the main window";
    QTest::mouseClick(w->minor_ayar_btn, Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
}

namespace {

enum class Act { TickMana, UntickMana, TickOto, UntickOto, TickMainHp, UntickMainHp, LoadOto, LoadMana };

struct ModeCase {
    const char* name;
    bool shown;             // the panel has been shown, so it knows the main window
    bool main_hp, main_mp;  // the main window's potion boxes before
    std::vector<Act> acts;
    bool oto, mana;
    int mode;
    bool thread;              // a mana thread is told to run
    bool hp_after, mp_after;  // the main window's potion boxes after
    bool saved_hp, saved_mp;
};

void act(PotMinorPanel& p, a::Main& m, Act a) {
    switch (a) {
        case Act::TickMana:
            p.chk_mana_mode->setChecked(true);
            break;
        case Act::UntickMana:
            p.chk_mana_mode->setChecked(false);
            break;
        case Act::TickOto:
            p.chk_oto_mode->setChecked(true);
            break;
        case Act::UntickOto:
            p.chk_oto_mode->setChecked(false);
            break;
        case Act::TickMainHp:
            m.hp_pot_chk->setChecked(true);
            break;
        case Act::UntickMainHp:
            m.hp_pot_chk->setChecked(false);
            break;
        // What a settings load does to the panel after setting its boxes quietly.
        case Act::LoadOto:
            p._mode = potminor::MODE_OTO;
            p._restore_main_pot_states();
            p._stop_mana_mode();
            break;
        case Act::LoadMana:
            p._mode = potminor::MODE_MANA;
            p._setup_mana_pot_states();
            p._start_mana_mode();
            break;
    }
}

}  // namespace

TEST(PotMinorPanelModes, StateMachineWithTheMainWindowsPotionBoxes) {
    using enum Act;
    const ModeCase cases[] = {
        {"unticking OTO ticks it again",
         true,
         true,
         false,
         {UntickOto},
         true,
         false,
         0,
         false,
         true,
         false,
         true,
         true},
        {"ticking MANA saves the boxes, HP off, MP on",
         true,
         true,
         false,
         {TickMana},
         false,
         true,
         1,
         true,
         false,
         true,
         true,
         false},
        {"unticking MANA restores them",
         true,
         true,
         false,
         {TickMana, UntickMana},
         true,
         false,
         0,
         false,
         true,
         false,
         true,
         false},
        {"ticking OTO in MANA mode restores them",
         true,
         true,
         false,
         {TickMana, TickOto},
         true,
         false,
         0,
         false,
         true,
         false,
         true,
         false},
        {"MANA again saves the boxes as the user left them",
         true,
         true,
         false,
         {TickMana, UntickMana, UntickMainHp, TickMana},
         false,
         true,
         1,
         true,
         false,
         true,
         false,
         false},
        {"the main HP box ticked in MANA mode: back to OTO, HP stays on, MP restored",
         true,
         false,
         false,
         {TickMana, TickMainHp},
         true,
         false,
         0,
         false,
         true,
         false,
         false,
         false},
        {"the main HP box ticked in OTO mode changes nothing else",
         true,
         false,
         false,
         {TickMainHp},
         true,
         false,
         0,
         false,
         true,
         false,
         true,
         true},
        {"the main HP box unticked changes nothing",
         true,
         true,
         true,
         {UntickMainHp},
         true,
         false,
         0,
         false,
         false,
         true,
         true,
         true},
        {"a load in OTO before MANA ever ran ticks both boxes",
         true,
         false,
         false,
         {LoadOto},
         true,
         false,
         0,
         false,
         true,
         true,
         true,
         true},
        {"a load in MANA sets the boxes for MANA",
         true,
         true,
         false,
         {LoadMana},
         true,
         false,
         1,
         true,
         false,
         true,
         true,
         false},
        {"a load in MANA before the main window is known leaves its boxes",
         false,
         true,
         false,
         {LoadMana},
         true,
         false,
         1,
         true,
         true,
         false,
         true,
         true},
        {"a load in OTO before the main window is known leaves its boxes",
         false,
         false,
         false,
         {LoadOto},
         true,
         false,
         0,
         false,
         false,
         false,
         true,
         true},
    };
    testsupport::MainWindowEnv env;
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        a::Main m;
        m.timer.stop();
        PotMinorPanel& p = *m.pot_minor_panel;
        m.hp_pot_chk->setChecked(c.main_hp);
        m.mp_pot_chk->setChecked(c.main_mp);
        if (c.shown) {
            p.show();
            p.hide();
        }
        for (Act a : c.acts) act(p, m, a);
        EXPECT_EQ(p.chk_oto_mode->isChecked(), c.oto);
        EXPECT_EQ(p.chk_mana_mode->isChecked(), c.mana);
        EXPECT_EQ(p._mode, c.mode);
        EXPECT_EQ(p.is_mana_mode(), c.mode == 1);
        EXPECT_EQ(p._mana_thread_running.load(), c.thread);
        EXPECT_EQ(m.hp_pot_chk->isChecked(), c.hp_after);
        EXPECT_EQ(m.mp_pot_chk->isChecked(), c.mp_after);
        // What worker threads see of the boxes follows them.
        EXPECT_EQ(m.state.hp_pot_chk.ticked(), c.hp_after);
        EXPECT_EQ(m.state.mp_pot_chk.ticked(), c.mp_after);
        EXPECT_EQ(p._saved_hp_pot_state, c.saved_hp);
        EXPECT_EQ(p._saved_mp_pot_state, c.saved_mp);
    }
}

// ---- the mana thread -----------------------------------------------------------------------

TEST_F(PotPanelWithMain, ManaThreadTapsByTheHoldKeyAndOnlyWhileItShould) {
    tapping_world(50, 2);  // right mouse button as the hold key
    panel.show();
    panel.chk_mana_mode->setChecked(true);

    // Hold key up: the MP potion, then the minor heal, pass after pass.
    ASSERT_TRUE(wait_for_downs(6));
    expect_pairs(from_first(down_scans(), MP_SCAN), MP_SCAN);
    for (const FakeEvent& e : key_downs()) EXPECT_EQ(e.extra, 0u);

    // Hold key down: the HP potion, then the minor heal.
    env.fake.set_key_down(2, true);
    idle(30ms);
    env.fake.clear_events();
    ASSERT_TRUE(wait_for_downs(6));
    expect_pairs(from_first(down_scans(), HP_SCAN), HP_SCAN);

    // HP at 97: nothing, once the cache has the new value.
    w->hp_prog->setValue(97);
    ASSERT_TRUE(testsupport::wait_until([&] { return panel.cache().hp_val == 97; }, 5s));
    idle(30ms);
    env.fake.clear_events();
    idle(150ms);
    EXPECT_TRUE(key_downs().empty());

    // The bot stopped: nothing; running again: tapping resumes.
    w->hp_prog->setValue(50);
    w->running.store(false);
    ASSERT_TRUE(testsupport::wait_until([&] { return panel.cache().hp_val == 50; }, 5s));
    idle(30ms);
    env.fake.clear_events();
    idle(150ms);
    EXPECT_TRUE(key_downs().empty());
    w->running.store(true);
    ASSERT_TRUE(wait_for_downs(2));

    // No bar area: nothing.
    w->area.set(std::nullopt);
    idle(30ms);
    env.fake.clear_events();
    idle(150ms);
    EXPECT_TRUE(key_downs().empty());

    // Back to OTO: the thread ends and taps no more.
    w->area.set(platform::ScreenRect{100, 100, 196, 32});
    ASSERT_TRUE(wait_for_downs(2));
    panel.chk_mana_mode->setChecked(false);
    idle(30ms);
    env.fake.clear_events();
    idle(150ms);
    EXPECT_TRUE(key_downs().empty());
}

TEST_F(PotPanelWithMain, ManaThreadFollowsTheMainWindowsKeyBoxesThroughItsCache) {
    tapping_world(40, 65);
    w->mp_key->setCurrentText(QStringLiteral("3"));
    w->minor_key->setCurrentText(QStringLiteral("0"));
    panel.show();
    panel.chk_mana_mode->setChecked(true);
    ASSERT_TRUE(wait_for_downs(6));
    expect_pairs(from_first(down_scans(), 4), 4, 11);  // "3", then "0"
    // A change while the thread runs reaches it within ten passes.
    w->mp_key->setCurrentText(QStringLiteral("5"));
    idle(300ms);
    env.fake.clear_events();
    ASSERT_TRUE(wait_for_downs(6));
    expect_pairs(from_first(down_scans(), 6), 6, 11);
}

TEST_F(PotPanelWithMain, ARestartNeverLeavesTwoThreadsTapping) {
    tapping_world(50, 2);
    panel.show();
    // The first thread's first look at the hold key takes a long time: it is
    // still in that pass when MANA mode is left and entered again.
    std::atomic<int> looks{0};
    env.fake.set_key_script([&](int vk) {
        if (vk == 2 && looks.fetch_add(1) == 0) std::this_thread::sleep_for(600ms);
        return false;
    });
    panel.chk_mana_mode->setChecked(true);
    ASSERT_TRUE(testsupport::wait_until([&] { return looks.load() >= 1; }, 5s));
    const auto t0 = testsupport::Clock::now();
    panel.chk_mana_mode->setChecked(false);
    panel.chk_mana_mode->setChecked(true);
    EXPECT_LT(testsupport::ms_since(t0), 300) << "leaving and entering never waits for the old thread";
    // Then a burst of quick restarts while the new threads tap.
    ASSERT_TRUE(wait_for_downs(4));
    for (int i = 0; i < 20; ++i) {
        panel.chk_mana_mode->setChecked(i % 2 == 0 ? false : true);
        if (i % 3 == 0) panel._start_mana_mode();
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    }
    panel.chk_mana_mode->setChecked(true);
    ASSERT_TRUE(wait_for_downs(key_downs().size() + 6));
    env.fake.set_key_script(nullptr);
    panel.chk_mana_mode->setChecked(false);
    idle(50ms);  // a tap under way completes

    // Two threads tapping at once would interleave their events within a
    // 5 ms hold; here every key down is followed by its own key up, from the
    // same thread, before anything else goes out.
    const auto ev = env.fake.events_of(FakeEvent::Kind::SendInputKey);
    ASSERT_EQ(ev.size() % 2, 0u);
    for (std::size_t i = 0; i + 1 < ev.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ev[i].flags, 8u);
        EXPECT_EQ(ev[i + 1].flags, 10u);
        EXPECT_EQ(ev[i + 1].scan, ev[i].scan);
        EXPECT_EQ(ev[i + 1].thread, ev[i].thread);
    }
}

TEST_F(PotPanelWithMain, ManaThreadStopsOnValuesTheBlockedGuiThreadNoLongerRefreshes) {
    tapping_world(50, 2);
    panel.show();
    panel.chk_mana_mode->setChecked(true);
    ASSERT_TRUE(wait_for_downs(4));
    const auto block_start = testsupport::Clock::now();
    std::this_thread::sleep_for(1200ms);  // the GUI thread processes nothing
    const auto block_end = testsupport::Clock::now();
    bool tapped_during_block = false;
    for (const FakeEvent& e : key_downs()) {
        if (e.at > block_start) tapped_during_block = true;
        EXPECT_FALSE(e.at > block_start + 700ms && e.at < block_end)
            << testsupport::ms_between(block_start, e.at) << " ms into the block";
    }
    EXPECT_TRUE(tapped_during_block) << "values refreshed just before the block are still acted on";
    // Once the GUI thread refreshes the values again, tapping resumes.
    ASSERT_TRUE(testsupport::wait_until([&] { return !key_downs().empty() && key_downs().back().at > block_end; }, 5s));
}

TEST_F(PotPanelWithMain, AFailingPassIsReportedAndTheLoopGoesOn) {
    tapping_world(50, 2);
    logging::LogCapture log;
    env.fake.set_key_script([](int vk) -> bool {
        if (vk == 2) throw std::runtime_error("tuş okunamadı");
        return false;
    });
    panel.show();
    panel.chk_mana_mode->setChecked(true);
    ASSERT_TRUE(testsupport::wait_until([&] { return log.contains("[ManaLoop HATA] tuş okunamadı"); }, 5s));
    EXPECT_TRUE(key_downs().empty());
    env.fake.set_key_script(nullptr);
    ASSERT_TRUE(wait_for_downs(4));
}

// ---- learning the hold key ----------------------------------------------------------------

TEST_F(PotPanelWithMain, CaptureStoresAKeyNamesItAndEscKeepsTheOldOne) {
    panel.show();
    struct Step {
        const char* name;
        int pressed;
        int stored;  // _mana_key_vk afterwards
        const char* caption;
        const char* style;
        const char* line;  // printed line, or none
    } steps[] = {
        {"mouse button 5", 5, 5, "Mouse4", potminor::TUS_SECILI_STYLE,
         "[PotMinor] ✅ Tuş kaydedildi: Mouse4 (VK: 0x05)"},
        {"Esc", 27, 5, "Tuş Seç", potminor::TUS_SEL_STYLE, nullptr},
        {"F5", 116, 116, "F5", potminor::TUS_SECILI_STYLE, "[PotMinor] ✅ Tuş kaydedildi: F5 (VK: 0x74)"},
        {"left Windows key", 91, 91, "VK_5B", potminor::TUS_SECILI_STYLE,
         "[PotMinor] ✅ Tuş kaydedildi: VK_5B (VK: 0x5B)"},
        {"numeric pad 3", 99, 99, "Num3", potminor::TUS_SECILI_STYLE, "[PotMinor] ✅ Tuş kaydedildi: Num3 (VK: 0x63)"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        logging::LogCapture log;
        ScriptedKeys keys(env.fake, ScriptedKeys::down_from({s.pressed}, 3));
        panel.btn_mana_key->click();
        EXPECT_EQ(panel.btn_mana_key->text(), TUS_BEKLEME);
        EXPECT_EQ(panel.btn_mana_key->styleSheet(), QString::fromUtf8(potminor::TUS_BEKLEME_STYLE));
        EXPECT_TRUE(panel._capture_poll_timer.isActive());
        // A click while the capture is pending starts no second one.
        panel.btn_mana_key->click();
        ASSERT_TRUE(testsupport::wait_until([&] { return !panel._capture_poll_timer.isActive(); }, 10s));
        EXPECT_EQ(panel._mana_key_vk.load(), s.stored);
        EXPECT_EQ(panel.btn_mana_key->text(), QString::fromUtf8(s.caption));
        EXPECT_EQ(panel.btn_mana_key->styleSheet(), QString::fromUtf8(s.style));
        if (s.line) {
            EXPECT_TRUE(log.contains(s.line)) << log.text();
        } else {
            EXPECT_FALSE(log.contains("[PotMinor]")) << log.text();
        }
    }
}

TEST_F(PotPanelWithMain, ACaptureThatFailsOrFindsNothingLeavesTheButtonWorking) {
    panel.show();
    panel._mana_key_vk.store(65);
    panel.capture_timing.max_wait = 200ms;
    {
        ScriptedKeys keys(env.fake, [](int, int phase, int) -> bool {
            if (phase >= 2) throw std::runtime_error("no key state");
            return false;
        });
        panel.btn_mana_key->click();
        ASSERT_TRUE(testsupport::wait_until([&] { return !panel._capture_poll_timer.isActive(); }, 5s));
    }
    EXPECT_FALSE(panel._capturing_key.is_set());
    EXPECT_EQ(panel.btn_mana_key->text(), TUS_SEC);
    EXPECT_EQ(panel._mana_key_vk.load(), 65);
    {
        ScriptedKeys keys(env.fake, [](int, int, int) { return false; });
        panel.btn_mana_key->click();
        EXPECT_EQ(panel.btn_mana_key->text(), TUS_BEKLEME);
        ASSERT_TRUE(testsupport::wait_until([&] { return !panel._capture_poll_timer.isActive(); }, 5s));
    }
    EXPECT_EQ(panel.btn_mana_key->text(), TUS_SEC) << "ten seconds without a key end like Esc";
    EXPECT_EQ(panel.btn_mana_key->styleSheet(), QString::fromUtf8(potminor::TUS_SEL_STYLE));
    EXPECT_EQ(panel._mana_key_vk.load(), 65);
    {
        ScriptedKeys keys(env.fake, ScriptedKeys::down_from({83}, 3));
        panel.btn_mana_key->click();
        ASSERT_TRUE(testsupport::wait_until([&] { return !panel._capture_poll_timer.isActive(); }, 5s));
    }
    EXPECT_EQ(panel._mana_key_vk.load(), 83);
    EXPECT_EQ(panel.btn_mana_key->text(), "S");
}

TEST_F(PotPanelWithMain, ANewHoldKeyTakesEffectForTheRunningManaThread) {
    tapping_world(50, 2);
    panel.show();
    panel.chk_mana_mode->setChecked(true);
    ASSERT_TRUE(wait_for_downs(6));
    expect_pairs(from_first(down_scans(), MP_SCAN), MP_SCAN);
    // The user now picks A and then holds it: the HP potion from then on.
    {
        ScriptedKeys keys(env.fake, ScriptedKeys::down_from({65}, 3));
        panel.btn_mana_key->click();
        ASSERT_TRUE(testsupport::wait_until([&] { return !panel._capture_poll_timer.isActive(); }, 10s));
    }
    ASSERT_EQ(panel._mana_key_vk.load(), 65);
    env.fake.set_key_down(65, true);
    idle(30ms);
    env.fake.clear_events();
    ASSERT_TRUE(wait_for_downs(6));
    expect_pairs(from_first(down_scans(), HP_SCAN), HP_SCAN);
}
