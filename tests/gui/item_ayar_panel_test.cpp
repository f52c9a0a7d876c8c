// The item panel window: its build, speed labels, the four values the main
// loop reads, and picking positions with the point picker.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "a/item_ayar_panel.hpp"
#include "overlays/click_overlay.hpp"
#include "overlays/widgets.hpp"
#include "support/panel_checks.hpp"

using a::ActiveItem;
using a::ITEM_COUNT;
using a::ItemAyarPanel;

namespace {

void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Sends the press itself so that the global position is exactly the one asked for.
void press_at(QWidget* w, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(w->mapFromGlobal(global)), QPointF(global), button, button, {});
    QApplication::sendEvent(w, &press);
}

void move_to(QWidget* w, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, QPointF(w->mapFromGlobal(global)), QPointF(global), Qt::NoButton, buttons, {});
    QApplication::sendEvent(w, &move);
}

void release_at(QWidget* w, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent rel(QEvent::MouseButtonRelease, QPointF(w->mapFromGlobal(global)), QPointF(global), button, {}, {});
    QApplication::sendEvent(w, &rel);
}

const QString SPEED_STYLE = QStringLiteral("color:%1;font-size:9px;font-family:'Segoe UI';font-weight:bold;");

}  // namespace

TEST(ItemAyarPanelWindow, BuiltHiddenWithItsWindowSettings) {
    ItemAyarPanel panel;
    testsupport::expect_floating_panel(panel, QSize(360, 620));
    EXPECT_TRUE(panel.windowTitle().isEmpty());
    EXPECT_EQ(panel.styleSheet(), QString::fromUtf8(a::ITEM_PANEL_STYLE.data()));
    EXPECT_EQ(panel.panel_frame->objectName(), "ItemFrame");
    EXPECT_EQ(panel.panel_frame->geometry(), QRect(0, 0, 360, 620));

    for (const a::ItemSlot& slot : panel.item_data) {
        EXPECT_FALSE(slot.pos1);
        EXPECT_FALSE(slot.pos2);
    }
    EXPECT_FALSE(panel._capturing);
    EXPECT_TRUE(panel._click_overlay.isNull());
}

TEST(ItemAyarPanelWindow, SlotRowsBoxesAndButtons) {
    ItemAyarPanel panel;
    ASSERT_EQ(panel.item_chks.size(), size_t(ITEM_COUNT));
    ASSERT_EQ(panel.item_pos1_btns.size(), size_t(ITEM_COUNT));
    ASSERT_EQ(panel.item_pos2_btns.size(), size_t(ITEM_COUNT));
    for (int i = 0; i < ITEM_COUNT; ++i) {
        overlays::GoldCheckBox* chk = panel.item_chks[i];
        EXPECT_EQ(chk->text(), QStringLiteral("Item %1").arg(i + 1));
        EXPECT_FALSE(chk->isChecked());
        EXPECT_EQ(chk->minimumWidth(), 68);
        EXPECT_EQ(chk->maximumWidth(), 68);
        for (int s : {1, 2}) {
            QPushButton* btn = s == 1 ? panel.item_pos1_btns[i] : panel.item_pos2_btns[i];
            EXPECT_EQ(btn->text(), "Konum");
            EXPECT_EQ(btn->minimumSize(), QSize(92, 22));
            EXPECT_EQ(btn->maximumSize(), QSize(92, 22));
            EXPECT_EQ(btn->property("item_idx").toInt(), i);
            EXPECT_EQ(btn->property("slot").toInt(), s);
            EXPECT_TRUE(btn->styleSheet().contains(s == 1 ? "color:#5acc77" : "color:#5a88cc"));
        }
    }
    EXPECT_EQ(panel.item_pos1_btns[0]->styleSheet(),
              "QPushButton{background:rgba(20,60,20,0.5);color:#5acc77;border:1px solid #1a4a24;border-radius:3px;"
              "font-size:9px;padding:2px 5px;}QPushButton:hover{background:rgba(30,90,40,0.7);}");
    EXPECT_EQ(panel.item_pos2_btns[0]->styleSheet(),
              "QPushButton{background:rgba(20,40,80,0.5);color:#5a88cc;border:1px solid #1a2a5a;border-radius:3px;"
              "font-size:9px;padding:2px 5px;}QPushButton:hover{background:rgba(30,60,120,0.7);}");
}

TEST(ItemAyarPanelWindow, LabelsFieldsAndSliderAtTheirDefaults) {
    ItemAyarPanel panel;
    const struct {
        const char* text;
        const char* style;
        int fixed_width;
    } labels[] = {
        {"📦", "font-size:14px;", 0},
        {"ITEM KONUMLARI", "color:#f0c060;font-size:11px;letter-spacing:2px;font-weight:bold;font-family:'Segoe UI';",
         0},
        {"Konum 1 butonuna tıklayın ve Takılacak itemin konumuna tıklayın, Eğer ki takılacak item sağ dagger veya "
         "sağ yüzük,küpe gibi sürüklenecek bir item ise Konum 2 sürüklenecek yerin konumunu seçiniz",
         "color:#808070;font-size:11px;font-family:'Segoe UI';", 0},
        {"Item", "color:#606070;font-size:9px;font-family:'Segoe UI';", 68},
        {"Konum 1", "color:#606070;font-size:9px;font-family:'Segoe UI';", 96},
        {"Konum 2", "color:#606070;font-size:9px;font-family:'Segoe UI';", 96},
        {"⚡ İşlem Hızı", "color:#b0a890;font-size:9px;font-family:'Segoe UI';font-weight:bold;", 0},
        {"(+0ms)", "color:#707060;font-size:8px;font-family:'Segoe UI';", 0},
        {"Hız: MAX", "color:#f0c060;font-size:9px;font-family:'Segoe UI';font-weight:bold;", 0},
        {"ms", "color:#b0a890;font-size:8px;font-family:'Segoe UI';", 0},
    };
    for (const auto& want : labels) {
        QLabel* l = testsupport::label_with_text(panel, QString::fromUtf8(want.text));
        ASSERT_NE(l, nullptr) << want.text;
        EXPECT_EQ(l->styleSheet(), QString::fromUtf8(want.style)) << want.text;
        if (want.fixed_width) {
            EXPECT_EQ(l->maximumWidth(), want.fixed_width) << want.text;
        }
    }
    EXPECT_EQ(panel.lbl_status->text(), testsupport::label_with_text(panel, QString::fromUtf8(labels[2].text))->text());
    EXPECT_TRUE(panel.lbl_status->wordWrap());
    EXPECT_EQ(panel.lbl_spd_ms->text(), "(+0ms)");
    EXPECT_EQ(panel.lbl_spd_val->text(), "Hız: MAX");

    EXPECT_EQ(panel.spd_slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(panel.spd_slider->minimum(), 0);
    EXPECT_EQ(panel.spd_slider->maximum(), 100);
    EXPECT_EQ(panel.spd_slider->value(), 100);
    EXPECT_EQ(panel.spd_slider->maximumHeight(), 16);
    EXPECT_EQ(panel.spd_slider->styleSheet(), QString::fromUtf8(a::SPEED_SLIDER_STYLE));

    EXPECT_EQ(panel.chk_inv_ac->text(), "Önce Inventory Aç");
    EXPECT_FALSE(panel.chk_inv_ac->isChecked());
    EXPECT_EQ(panel.edit_inv_ms->text(), "200");
    EXPECT_EQ(panel.edit_inv_ms->maximumSize(), QSize(36, 18));
    EXPECT_TRUE(panel.edit_inv_ms->styleSheet().startsWith("QLineEdit{background:rgba(255,255,255,0.04);"));

    QPushButton* close_btn = testsupport::button_with_text(panel, QStringLiteral("✕"));
    ASSERT_NE(close_btn, nullptr);
    EXPECT_EQ(close_btn->maximumSize(), QSize(20, 20));
}

TEST(ItemAyarPanelWindow, WidgetsSitInTheirOrder) {
    ItemAyarPanel panel;
    panel.show();
    QApplication::processEvents();
    auto y = [&](QWidget* w) { return w->mapTo(&panel, QPoint(0, 0)).y(); };
    auto x = [&](QWidget* w) { return w->mapTo(&panel, QPoint(0, 0)).x(); };
    QLabel* title = testsupport::label_with_text(panel, "ITEM KONUMLARI");
    EXPECT_LT(y(title), y(panel.lbl_status));
    EXPECT_LT(y(panel.lbl_status), y(panel.item_chks[0]));
    for (int i = 1; i < ITEM_COUNT; ++i) EXPECT_LT(y(panel.item_chks[i - 1]), y(panel.item_chks[i]));
    EXPECT_LT(y(panel.item_chks[9]), y(panel.lbl_spd_val));
    EXPECT_LT(y(panel.lbl_spd_val), y(panel.spd_slider));
    EXPECT_LT(y(panel.spd_slider), y(panel.chk_inv_ac));
    EXPECT_LT(x(panel.lbl_spd_ms), x(panel.lbl_spd_val));
    EXPECT_LT(x(panel.chk_inv_ac), x(panel.edit_inv_ms));
    for (int i = 0; i < ITEM_COUNT; ++i) {
        EXPECT_LT(x(panel.item_chks[i]), x(panel.item_pos1_btns[i]));
        EXPECT_LT(x(panel.item_pos1_btns[i]), x(panel.item_pos2_btns[i]));
    }
}

TEST(ItemAyarPanelWindow, CloseButtonHidesAndKeepsValues) {
    ItemAyarPanel panel;
    panel.show();
    panel.item_chks[2]->setChecked(true);
    panel.spd_slider->setValue(50);
    QPushButton* close_btn = testsupport::button_with_text(panel, QStringLiteral("✕"));
    ASSERT_NE(close_btn, nullptr);
    QTest::mouseClick(close_btn, Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    EXPECT_TRUE(panel.item_chks[2]->isChecked());
    EXPECT_EQ(panel.spd_slider->value(), 50);
    EXPECT_EQ(panel.lbl_spd_val->text(), "Hız: %50");
}

TEST(ItemAyarPanelSpeed, LabelBandsAndDelayTexts) {
    ItemAyarPanel panel;
    panel.spd_slider->setValue(100);
    EXPECT_EQ(panel.lbl_spd_ms->text(), "(+0ms)") << "setting the value it has changes nothing";

    const struct {
        int value;
        const char* text;
        const char* colour;
        int extra_ms;
    } cases[] = {
        {99, "Hız: %99", "#d4b040", 0},  {100, "Hız: MAX", "#f0c060", 0},  {70, "Hız: %70", "#d4b040", 49},
        {69, "Hız: %69", "#cc8830", 51}, {40, "Hız: %40", "#cc8830", 139}, {39, "Hız: %39", "#cc4444", 142},
        {0, "Hız: %0", "#cc4444", 300},
    };
    for (const auto& c : cases) {
        panel.spd_slider->setValue(c.value);
        EXPECT_EQ(panel.lbl_spd_val->text(), QString::fromUtf8(c.text)) << c.value;
        EXPECT_EQ(panel.lbl_spd_val->styleSheet(), SPEED_STYLE.arg(c.colour)) << c.value;
        EXPECT_EQ(panel.lbl_spd_ms->text(), QStringLiteral("(+%1ms/adım)").arg(c.extra_ms)) << c.value;
        EXPECT_EQ(panel.lbl_spd_ms->styleSheet(), "color:#707060;font-size:8px;font-family:'Segoe UI';");
    }
}

TEST(ItemAyarPanelSpeed, ExtraDelayAndSpeedFactor) {
    const struct {
        int value;
        int extra_ms;
    } cases[] = {{0, 300}, {10, 256}, {25, 194}, {50, 106}, {75, 37}, {90, 9}, {97, 1}, {98, 0}, {99, 0}, {100, 0}};
    ItemAyarPanel panel;
    for (const auto& c : cases) {
        EXPECT_EQ(ItemAyarPanel::_val_to_extra_ms(c.value), c.extra_ms) << c.value;
        panel.spd_slider->setValue(c.value);
        EXPECT_DOUBLE_EQ(panel.speed_factor(), c.extra_ms / 1000.0) << c.value;
    }
}

TEST(ItemAyarPanelValues, InventoryDelay) {
    const struct {
        const char* text;
        int ms;
    } cases[] = {
        {"", 200},           {"abc", 200}, {"1.5", 200},     {" 150 ", 150},   {"0", 0},
        {"+75", 75},         {"-50", 0},   {"10000", 10000}, {"10001", 10000}, {"99999999999", 10000},
        {"-99999999999", 0}, {"1 5", 200}, {"--5", 200},
    };
    ItemAyarPanel panel;
    for (const auto& c : cases) {
        panel.edit_inv_ms->setText(c.text);
        EXPECT_EQ(panel.inv_ms(), c.ms) << '"' << c.text << '"';
    }
    EXPECT_FALSE(panel.inv_ac_enabled());
    panel.chk_inv_ac->setChecked(true);
    EXPECT_TRUE(panel.inv_ac_enabled());
}

TEST(ItemAyarPanelValues, ActiveItemsAreTickedSlotsWithPositionOneInSlotOrder) {
    ItemAyarPanel panel;
    EXPECT_TRUE(panel.get_active_items().empty());

    panel.item_data[3].pos1 = QPoint(400, 40);  // "Item 4", set first
    panel.item_data[1].pos1 = QPoint(200, 20);  // "Item 2"
    panel.item_data[1].pos2 = QPoint(210, 21);
    panel.item_data[5].pos2 = QPoint(600, 60);  // position 2 only
    panel.item_data[7].pos1 = QPoint(800, 80);  // both, but unticked
    panel.item_data[7].pos2 = QPoint(810, 81);
    EXPECT_TRUE(panel.get_active_items().empty()) << "no slot ticked";

    for (int i : {1, 3, 5}) panel.item_chks[i]->setChecked(true);
    const std::vector<ActiveItem> want = {{QPoint(200, 20), QPoint(210, 21)}, {QPoint(400, 40), std::nullopt}};
    EXPECT_EQ(panel.get_active_items(), want);
}

class ItemAyarPanelPick : public ::testing::Test {
protected:
    ItemAyarPanel panel;

    void TearDown() override {
        if (panel._click_overlay) panel._click_overlay->close();
        flush_deletes();
    }

    overlays::ClickOverlay* start_pick(int item, int slot) {
        QTest::mouseClick(slot == 1 ? panel.item_pos1_btns[item] : panel.item_pos2_btns[item], Qt::LeftButton);
        return panel._click_overlay;
    }

    void esc(overlays::ClickOverlay* ov) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(ov, &key);
        flush_deletes();
    }

    void click(overlays::ClickOverlay* ov, QPoint global) {
        press_at(ov, global);
        flush_deletes();
    }
};

TEST_F(ItemAyarPanelPick, AClickSetsThePositionCaptionAndStatus) {
    overlays::ClickOverlay* ov = start_pick(2, 2);
    ASSERT_NE(ov, nullptr);
    EXPECT_TRUE(ov->isVisible());
    EXPECT_EQ(panel._capturing, std::make_pair(2, 2));
    EXPECT_EQ(panel.lbl_status->text(), "Item 3 Konum 2 — ekranda konuma tıklayın... (ESC=iptal/sil)");
    EXPECT_EQ(panel.lbl_status->styleSheet(), "color:#f0c060;font-size:9px;font-family:'Segoe UI';");

    click(ov, QPoint(640, 360));
    EXPECT_TRUE(panel._click_overlay.isNull()) << "the picker closed and went";
    EXPECT_FALSE(panel._capturing);
    EXPECT_EQ(panel.item_data[2].pos2, QPoint(640, 360));
    EXPECT_FALSE(panel.item_data[2].pos1);
    EXPECT_EQ(panel.item_pos2_btns[2]->text(), "640,360");
    EXPECT_EQ(panel.item_pos1_btns[2]->text(), "Konum");
    EXPECT_TRUE(panel.item_pos2_btns[2]->styleSheet().contains("color:#5a88cc")) << "style unchanged";
    EXPECT_EQ(panel.lbl_status->text(), "Item 3 Konum 2 alındı: (640,360)");
    EXPECT_EQ(panel.lbl_status->styleSheet(), "color:#44aa66;font-size:8px;font-family:'Segoe UI';");
    EXPECT_FALSE(panel.item_chks[2]->isChecked()) << "picking does not tick the box";

    click(start_pick(2, 2), QPoint(10, 20));
    EXPECT_EQ(panel.item_data[2].pos2, QPoint(10, 20)) << "a second pick replaces the first";
    EXPECT_EQ(panel.item_pos2_btns[2]->text(), "10,20");

    panel._capturing = std::make_pair(0, 1);
    panel._on_screen_click(-5, -7);
    EXPECT_EQ(panel.item_pos1_btns[0]->text(), "-5,-7");
    EXPECT_EQ(panel.lbl_status->text(), "Item 1 Konum 1 alındı: (-5,-7)");
}

TEST_F(ItemAyarPanelPick, EscDeletesThePositionBeingPickedOnly) {
    click(start_pick(2, 1), QPoint(100, 100));
    click(start_pick(2, 2), QPoint(200, 200));

    esc(start_pick(2, 2));
    EXPECT_TRUE(panel._click_overlay.isNull());
    EXPECT_FALSE(panel._capturing);
    EXPECT_FALSE(panel.item_data[2].pos2);
    EXPECT_EQ(panel.item_data[2].pos1, QPoint(100, 100));
    EXPECT_EQ(panel.item_pos2_btns[2]->text(), "Konum");
    EXPECT_EQ(panel.item_pos1_btns[2]->text(), "100,100");
    EXPECT_EQ(panel.lbl_status->text(), "Item 3 Konum 2 silindi.");
    EXPECT_EQ(panel.lbl_status->styleSheet(), "color:#cc6644;font-size:9px;font-family:'Segoe UI';");

    esc(start_pick(9, 1));  // never set
    EXPECT_FALSE(panel.item_data[9].pos1);
    EXPECT_EQ(panel.item_pos1_btns[9]->text(), "Konum");
    EXPECT_EQ(panel.lbl_status->text(), "Item 10 Konum 1 silindi.");
}

TEST_F(ItemAyarPanelPick, CallbacksWithoutAPendingPickDoNothing) {
    panel._on_screen_click(1, 2);
    panel._on_capture_cancel();
    for (const a::ItemSlot& slot : panel.item_data) EXPECT_FALSE(slot.pos1 || slot.pos2);
    EXPECT_TRUE(panel.lbl_status->text().startsWith("Konum 1 butonuna")) << "help text still shown";
}

TEST_F(ItemAyarPanelPick, ALaterPickReplacesThePendingOneAndOtherClosesKeepIt) {
    overlays::ClickOverlay* first = start_pick(0, 1);
    overlays::ClickOverlay* second = start_pick(4, 2);
    EXPECT_EQ(panel._capturing, std::make_pair(4, 2));
    click(second, QPoint(7, 8));
    EXPECT_EQ(panel.item_data[4].pos2, QPoint(7, 8));
    EXPECT_FALSE(panel.item_data[0].pos1);
    click(first, QPoint(9, 9));
    EXPECT_FALSE(panel.item_data[0].pos1) << "nothing was pending any more";

    overlays::ClickOverlay* third = start_pick(6, 1);
    third->close();
    flush_deletes();
    EXPECT_EQ(panel._capturing, std::make_pair(6, 1)) << "closed without click or Esc: still pending";
    EXPECT_EQ(panel.lbl_status->text(), "Item 7 Konum 1 — ekranda konuma tıklayın... (ESC=iptal/sil)");
    EXPECT_FALSE(panel.item_data[6].pos1);
}

TEST(ItemAyarPanelPickLifetime, APickerThatOutlivesThePanelDoesNothing) {
    QPointer<overlays::ClickOverlay> ov;
    {
        ItemAyarPanel panel;
        QTest::mouseClick(panel.item_pos1_btns[0], Qt::LeftButton);
        ov = panel._click_overlay;
    }
    ASSERT_FALSE(ov.isNull());
    press_at(ov, QPoint(3, 3));  // must not reach the destroyed panel
    flush_deletes();
    EXPECT_TRUE(ov.isNull());
}

TEST(ItemAyarPanelDrag, LeftDragOnBackgroundOrLabelsMovesButtonsDoNot) {
    ItemAyarPanel panel;
    panel.move(100, 100);
    panel.show();
    QApplication::processEvents();

    const QPoint grab = panel.lbl_status->mapToGlobal(QPoint(5, 5));
    press_at(panel.lbl_status, grab);
    move_to(panel.lbl_status, grab + QPoint(30, 40), Qt::LeftButton);
    EXPECT_EQ(panel.pos(), QPoint(130, 140)) << "the grab point stays under the cursor";
    move_to(&panel, grab + QPoint(60, 60), Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(panel.pos(), QPoint(130, 140)) << "another button held with the left stops the move";
    release_at(&panel, grab + QPoint(60, 60), Qt::RightButton);
    move_to(&panel, grab + QPoint(80, 80), Qt::LeftButton);
    EXPECT_EQ(panel.pos(), QPoint(130, 140)) << "any release ends the drag";

    QPushButton* btn = panel.item_pos1_btns[0];
    const QPoint on_btn = btn->mapToGlobal(QPoint(5, 5));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(on_btn), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(btn, &press);
    move_to(&panel, on_btn + QPoint(50, 50), Qt::LeftButton);
    EXPECT_EQ(panel.pos(), QPoint(130, 140)) << "a press on a position button starts no drag";
    QMouseEvent rel(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(on_btn), Qt::LeftButton, {}, {});
    QApplication::sendEvent(btn, &rel);
    EXPECT_EQ(panel._capturing, std::make_pair(0, 1)) << "the click ran the pick instead";
    if (panel._click_overlay) panel._click_overlay->close();
    flush_deletes();
}
