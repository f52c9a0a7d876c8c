// The attack and melee panels as the main window uses them: window kind,
// size, docking at the main window's right and left edges, toggle,
// move_with_parent, and the controls the engine reads.
#include <thread>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "atak_panel/atak_panel.hpp"
#include "mele_panel/mele_panel.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/stand_in_main.hpp"
#include "support/widget_pixels.hpp"

using testsupport::render_transparent;

namespace {

QStringList items_of(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

QPushButton* button_with_text(QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// A stand-in for the main window: a frameless window of the main window's size.
class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &platform::use_fake_backend();
        testsupport::make_stand_in_main(main_window);
    }
    platform::FakeBackend* fake = nullptr;
    QWidget main_window;
};

}  // namespace

// ---- what both panels share ---------------------------------------------------

struct DockCase {
    const char* name;
    std::function<std::unique_ptr<overlays::DockedPanel>(QWidget*)> make;
    QSize size;
    // Docked top-left for a main window at (x, y) of width 308.
    std::function<QPoint(QPoint main_pos)> dock;
};

class DockedPanelsTest : public PanelsTest, public ::testing::WithParamInterface<DockCase> {};

TEST_P(DockedPanelsTest, IsAHiddenFixedFramelessTopToolWindowDockedAtConstruction) {
    const DockCase& c = GetParam();
    auto panel = c.make(&main_window);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->is_open);
    EXPECT_TRUE(panel->isWindow());
    EXPECT_EQ(panel->parentWidget(), nullptr);
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(panel->testAttribute(Qt::WA_QuitOnClose));  // never keeps the application running
    EXPECT_EQ(panel->minimumSize(), c.size);
    EXPECT_EQ(panel->maximumSize(), c.size);
    EXPECT_EQ(panel->panel_frame->geometry(), QRect(QPoint(0, 0), c.size));
    EXPECT_EQ(panel->pos(), c.dock(QPoint(500, 100)));
    // The timer resolution is raised once per panel.
    const auto periods = fake->events_of(platform::FakeEvent::Kind::TimeBeginPeriod);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].interval, 1);
}

TEST_P(DockedPanelsTest, ToggleRedocksThenShowsOrHides) {
    const DockCase& c = GetParam();
    auto panel = c.make(&main_window);
    main_window.move(600, 150);  // moved after the panel was made
    panel->toggle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->is_open);
    EXPECT_EQ(panel->pos(), c.dock(QPoint(600, 150)));

    main_window.move(640, 170);
    panel->toggle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->is_open);
    EXPECT_EQ(panel->pos(), c.dock(QPoint(640, 170)));  // re-docked before hiding
}

TEST_P(DockedPanelsTest, MoveWithParentFollowsOnlyWhileOpen) {
    const DockCase& c = GetParam();
    auto panel = c.make(&main_window);
    panel->toggle();
    main_window.move(700, 50);
    panel->move_with_parent();
    EXPECT_EQ(panel->pos(), c.dock(QPoint(700, 50)));

    panel->toggle();  // closed
    const QPoint closed_at = panel->pos();
    main_window.move(300, 300);
    panel->move_with_parent();
    EXPECT_EQ(panel->pos(), closed_at);
    EXPECT_FALSE(panel->isVisible());

    panel->toggle();
    EXPECT_EQ(panel->pos(), c.dock(QPoint(300, 300)));
}

TEST_P(DockedPanelsTest, WithoutAMainWindowTogglingShowsItWhereItStands) {
    const DockCase& c = GetParam();
    auto panel = c.make(nullptr);
    panel->move(40, 30);
    panel->toggle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(40, 30));
    panel->move_with_parent();
    EXPECT_EQ(panel->pos(), QPoint(40, 30));
}

INSTANTIATE_TEST_SUITE_P(
    Panels, DockedPanelsTest,
    ::testing::Values(
        DockCase{"Atak",
                 [](QWidget* m) { return std::unique_ptr<overlays::DockedPanel>(new atak_panel::AtakPanel(m)); },
                 QSize(340, 618), [](QPoint p) { return QPoint(p.x() + 308, p.y()); }},
        DockCase{"Mele",
                 [](QWidget* m) { return std::unique_ptr<overlays::DockedPanel>(new mele_panel::MelePanel(m)); },
                 QSize(320, 620), [](QPoint p) { return QPoint(p.x() - 320, p.y()); }}),
    [](const ::testing::TestParamInfo<DockCase>& info) { return std::string(info.param.name); });

// ---- attack panel ---------------------------------------------------------------

TEST_F(PanelsTest, AtakCloseButtonOnlyHidesSoTheNextToggleClosesAndTheOneAfterOpens) {
    atak_panel::AtakPanel panel(&main_window);
    EXPECT_EQ(panel.parent_window, nullptr);  // a plain widget is no hub
    panel.toggle();
    QPushButton* close_btn = button_with_text(panel, QStringLiteral("✕"));
    ASSERT_NE(close_btn, nullptr);
    EXPECT_EQ(close_btn->size(), QSize(20, 20));
    QTest::mouseClick(close_btn, Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(panel.is_open);

    main_window.move(520, 120);
    panel.move_with_parent();  // still follows, unseen
    EXPECT_EQ(panel.pos(), QPoint(828, 120));

    panel.toggle();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.is_open);
    panel.toggle();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.is_open);
}

TEST_F(PanelsTest, AtakLightFeetControlsAndWhatWorkersSee) {
    atak_panel::AtakPanel panel(&main_window);
    ASSERT_NE(panel.lf_chk_panel, nullptr);
    ASSERT_NE(panel.lf_key_panel, nullptr);
    EXPECT_EQ(panel.lf_chk_panel->text(), QStringLiteral("Light Feet"));
    EXPECT_FALSE(panel.lf_chk_panel->isChecked());
    EXPECT_EQ(panel.lf_chk_panel->styleSheet(), QString::fromLatin1(overlays::GOLD_CHECK_STYLE));
    EXPECT_EQ(items_of(panel.lf_key_panel), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    EXPECT_EQ(panel.lf_key_panel->currentText(), QStringLiteral("1"));
    EXPECT_EQ(panel.lf_key_panel->minimumSize(), QSize(24, 20));
    EXPECT_EQ(panel.lf_key_panel->maximumSize(), QSize(24, 20));

    panel.toggle();
    QApplication::processEvents();
    // The key choice sits right of the box, on the same row.
    const QRect box = panel.lf_chk_panel->geometry();
    const QRect key = panel.lf_key_panel->geometry();
    EXPECT_GT(key.left(), box.right());
    EXPECT_LT(std::abs(key.center().y() - box.center().y()), 4);

    EXPECT_FALSE(panel.state.lf_chk_panel.ticked());
    EXPECT_EQ(panel.state.lf_key_panel.text(), "1");
    panel.lf_chk_panel->setChecked(true);
    panel.lf_key_panel->setCurrentIndex(9);
    bool seen_on = false;
    std::string seen_key;
    std::thread reader([&] {
        seen_on = panel.state.lf_chk_panel.ticked();
        seen_key = panel.state.lf_key_panel.text();
    });
    reader.join();
    EXPECT_TRUE(seen_on);
    EXPECT_EQ(seen_key, "0");
    panel.lf_chk_panel->setChecked(false);
    panel.lf_key_panel->setCurrentText(QStringLiteral("4"));
    EXPECT_FALSE(panel.state.lf_chk_panel.ticked());
    EXPECT_EQ(panel.state.lf_key_panel.text(), "4");
}

// The docked side has no border: the frame's fill runs up to the main window.
TEST_F(PanelsTest, AtakFrameHasNoBorderOnItsDockedLeftSide) {
    atak_panel::AtakPanel panel(&main_window);
    const QImage img = render_transparent(panel);
    EXPECT_EQ(img.pixelColor(0, 300), QColor(32, 34, 40, 252));
    EXPECT_EQ(img.pixelColor(339, 300).rgb(), QColor("#50505a").rgb());
    EXPECT_EQ(img.pixelColor(170, 0).rgb(), QColor("#50505a").rgb());
    EXPECT_EQ(img.pixelColor(170, 617).rgb(), QColor("#50505a").rgb());
}

// ---- melee panel ----------------------------------------------------------------

TEST_F(PanelsTest, MeleDocksLeftEvenOffScreen) {
    main_window.move(100, 80);
    mele_panel::MelePanel panel(&main_window);
    EXPECT_EQ(panel.pos(), QPoint(-220, 80));
}

TEST_F(PanelsTest, MeleFrameHasNoBorderOnItsDockedRightSide) {
    mele_panel::MelePanel panel(&main_window);
    const QImage img = render_transparent(panel);
    EXPECT_EQ(img.pixelColor(319, 300), QColor(32, 34, 40, 252));
    EXPECT_EQ(img.pixelColor(0, 300).rgb(), QColor("#2e3040").rgb());
    EXPECT_EQ(img.pixelColor(160, 0).rgb(), QColor("#2e3040").rgb());
}

TEST_F(PanelsTest, MeleSkillKontrolRowsAndWhatWorkersSee) {
    mele_panel::MelePanel panel(&main_window);
    const QStringList f_items = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
    const QStringList k_items = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    struct Row {
        QCheckBox* chk;
        QString caption;
        QComboBox* bar;
        QComboBox* key;
        const mele_panel::BuffRowState* state;
    };
    const Row rows[] = {
        {panel.chk_sk_str15, "STR 15", panel.combo_sk_str15_bar, panel.combo_sk_str15_key, &panel.state.sk_str15},
        {panel.chk_sk_lrpot, "LR POT", panel.combo_sk_lrpot_bar, panel.combo_sk_lrpot_key, &panel.state.sk_lrpot},
        {panel.chk_sk_boost, "HP BOOST", panel.combo_sk_boost_bar, panel.combo_sk_boost_key, &panel.state.sk_boost},
        {panel.chk_sk_frpot, "FR POT", panel.combo_sk_frpot_bar, panel.combo_sk_frpot_key, &panel.state.sk_frpot},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption.toStdString());
        ASSERT_NE(r.chk, nullptr);
        EXPECT_EQ(r.chk->text(), r.caption);
        EXPECT_FALSE(r.chk->isChecked());
        EXPECT_EQ(items_of(r.bar), f_items);
        EXPECT_EQ(items_of(r.key), k_items);
        EXPECT_EQ(r.bar->currentText(), QStringLiteral("F1"));
        EXPECT_EQ(r.key->currentText(), QStringLiteral("1"));
        EXPECT_EQ(r.bar->size(), QSize(35, 22));
        EXPECT_EQ(r.key->size(), QSize(35, 22));
        EXPECT_FALSE(r.state->chk.ticked());
        EXPECT_EQ(r.state->bar.text(), "F1");
        EXPECT_EQ(r.state->key.text(), "1");
    }
    EXPECT_EQ(panel.chk_sk_boost->minimumWidth(), 120);
    EXPECT_EQ(panel.chk_sk_boost->maximumWidth(), 120);

    // Each row's mirror follows its own widgets only.
    panel.chk_sk_boost->setChecked(true);
    panel.combo_sk_boost_bar->setCurrentText(QStringLiteral("F8"));
    panel.combo_sk_boost_key->setCurrentText(QStringLiteral("0"));
    panel.combo_sk_lrpot_key->setCurrentIndex(4);
    EXPECT_TRUE(panel.state.sk_boost.chk.ticked());
    EXPECT_EQ(panel.state.sk_boost.bar.text(), "F8");
    EXPECT_EQ(panel.state.sk_boost.key.text(), "0");
    EXPECT_EQ(panel.state.sk_lrpot.key.text(), "5");
    EXPECT_FALSE(panel.state.sk_str15.chk.ticked());
    EXPECT_FALSE(panel.state.sk_frpot.chk.ticked());
    EXPECT_EQ(panel.state.sk_str15.key.text(), "1");

    // Laid out as two rows: STR 15 beside HP BOOST, LR POT beside FR POT below.
    panel.toggle();
    QApplication::processEvents();
    auto top = [&](QWidget* w) { return w->mapTo(&panel, QPoint(0, 0)).y(); };
    auto left = [&](QWidget* w) { return w->mapTo(&panel, QPoint(0, 0)).x(); };
    EXPECT_EQ(top(panel.chk_sk_str15), top(panel.chk_sk_boost));
    EXPECT_EQ(top(panel.chk_sk_lrpot), top(panel.chk_sk_frpot));
    EXPECT_GT(top(panel.chk_sk_lrpot), top(panel.chk_sk_str15));
    EXPECT_LT(left(panel.chk_sk_str15), left(panel.combo_sk_str15_bar));
    EXPECT_LT(left(panel.combo_sk_str15_bar), left(panel.combo_sk_str15_key));
    EXPECT_LT(left(panel.combo_sk_str15_key), left(panel.chk_sk_boost));
}

// ---- the main window's buttons ---------------------------------------------------

TEST(PanelToggleButtons, CheckableFixedHeightWithoutParent) {
    QWidget any;
    struct Case {
        QPushButton* button;
        QString text;
    };
    const Case cases[] = {
        {atak_panel::create_atak_toggle_button(&any), QStringLiteral("⚔   ASAS AYARLAR")},
        {mele_panel::create_mele_toggle_button(&any), QStringLiteral("⚔   WARRIOR / BP ATAK AYAR")},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QPushButton> owned(c.button);
        EXPECT_EQ(c.button->text(), c.text);
        EXPECT_TRUE(c.button->isCheckable());
        EXPECT_FALSE(c.button->isChecked());
        EXPECT_EQ(c.button->parentWidget(), nullptr);
        EXPECT_EQ(c.button->minimumHeight(), 28);
        EXPECT_EQ(c.button->maximumHeight(), 28);
    }
}

TEST(PanelToggleButtons, CheckedLooksDifferFromNormal) {
    // Background alpha of the normal and checked states (0.08 vs 0.22 for the
    // attack button, 0.10 vs 0.22 for the melee one).
    struct Case {
        std::unique_ptr<QPushButton> button;
        int normal_alpha, checked_alpha;
    };
    Case cases[] = {
        {std::unique_ptr<QPushButton>(atak_panel::create_atak_toggle_button(nullptr)), 20, 56},
        {std::unique_ptr<QPushButton>(mele_panel::create_mele_toggle_button(nullptr)), 26, 56},
    };
    for (Case& c : cases) {
        c.button->resize(200, 28);
        const QPoint inside(190, 14);  // right of the left-aligned text
        const QImage normal = render_transparent(*c.button);
        c.button->setChecked(true);
        const QImage checked = render_transparent(*c.button);
        EXPECT_NEAR(normal.pixelColor(inside).alpha(), c.normal_alpha, 2);
        EXPECT_NEAR(checked.pixelColor(inside).alpha(), c.checked_alpha, 2);
    }
}
