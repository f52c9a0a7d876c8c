// The item panel's settings section "items": key order on save, and how a
// load applies boxes, delay text, slider and (merged) positions.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "a/item_ayar_panel.hpp"
#include "cfg/settings_document.hpp"
#include "overlays/widgets.hpp"
#include "support/qt_app.hpp"

using a::ITEM_COUNT;
using a::ItemAyarPanel;
using cfg::KeyValue;

namespace {

class ItemSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::ensure_qapplication(); }

    ItemAyarPanel panel;

    // Sets a position as a pick would: data and caption.
    void put(ItemAyarPanel& p, int item, int slot, int x, int y) {
        p._capturing = std::make_pair(item, slot);
        p._on_screen_click(x, y);
    }

    static cfg::Document doc_of(const char* items_lines) {
        return cfg::Document::parse(QByteArray("[main]\nx = 1\n[items]\n") + items_lines);
    }

    std::vector<KeyValue> saved(const ItemAyarPanel& p) {
        cfg::Document doc;
        p.save_to_config(doc);
        return doc.section("items")->entries();
    }
};

}  // namespace

TEST_F(ItemSettings, SaveWritesKeysInTheirOrder) {
    panel.spd_slider->setValue(80);
    panel.item_chks[0]->setChecked(true);
    put(panel, 0, 2, 905, 512);  // picked out of order on purpose
    put(panel, 0, 1, 812, 440);
    panel.item_chks[1]->setChecked(true);
    put(panel, 1, 1, 760, 440);
    put(panel, 4, 2, -40, 300);  // position 2 only, unticked slot

    std::vector<KeyValue> want = {
        {"inv_ac", "False"},      {"inv_ms", "200"},        {"spd_slider", "80"},     {"item_0_chk", "True"},
        {"item_0_pos1_x", "812"}, {"item_0_pos1_y", "440"}, {"item_0_pos2_x", "905"}, {"item_0_pos2_y", "512"},
        {"item_1_chk", "True"},   {"item_1_pos1_x", "760"}, {"item_1_pos1_y", "440"}, {"item_2_chk", "False"},
        {"item_3_chk", "False"},  {"item_4_chk", "False"},  {"item_4_pos2_x", "-40"}, {"item_4_pos2_y", "300"},
    };
    for (int i = 5; i < ITEM_COUNT; ++i) want.push_back({QStringLiteral("item_%1_chk").arg(i), "False"});
    EXPECT_EQ(saved(panel), want);
}

TEST_F(ItemSettings, SaveTakesTheDelayTextAsTypedAndReplacesAnOldSection) {
    panel.chk_inv_ac->setChecked(true);
    panel.edit_inv_ms->setText("");
    cfg::Document doc;
    doc.add_section("main", {{"a", "1"}});
    doc.add_section("items", {{"stale", "x"}, {"item_0_pos1_x", "1"}});
    doc.add_section("atak", {{"b", "2"}});
    panel.save_to_config(doc);
    ASSERT_EQ(doc.sections().size(), 3u);
    EXPECT_EQ(doc.sections()[1].name(), "items");
    const cfg::Section& items = doc.sections()[1];
    EXPECT_EQ(items.entries().size(), 13u) << "three general keys and ten box keys, nothing old";
    EXPECT_EQ(items.get("inv_ac"), "True");
    EXPECT_EQ(items.get("inv_ms", "<absent>"), "");
    EXPECT_FALSE(items.has("stale"));
}

TEST_F(ItemSettings, NoSectionChangesNothing) {
    panel.chk_inv_ac->setChecked(true);
    panel.edit_inv_ms->setText("350");
    panel.spd_slider->setValue(42);
    panel.item_chks[3]->setChecked(true);
    put(panel, 3, 1, 5, 6);
    panel.load_from_config(cfg::Document::parse("[main]\nitem_3_chk = False\n"));
    EXPECT_TRUE(panel.chk_inv_ac->isChecked());
    EXPECT_EQ(panel.edit_inv_ms->text(), "350");
    EXPECT_EQ(panel.spd_slider->value(), 42);
    EXPECT_TRUE(panel.item_chks[3]->isChecked());
    EXPECT_EQ(panel.item_data[3].pos1, QPoint(5, 6));
}

TEST_F(ItemSettings, MissingKeysTakeFallbacksButPositionsStay) {
    panel.chk_inv_ac->setChecked(true);
    panel.spd_slider->setValue(42);
    for (auto* chk : panel.item_chks) chk->setChecked(true);
    put(panel, 2, 1, 11, 22);
    put(panel, 9, 2, 33, 44);

    panel.load_from_config(doc_of("inv_ms = 300\n"));
    EXPECT_FALSE(panel.chk_inv_ac->isChecked());
    EXPECT_EQ(panel.edit_inv_ms->text(), "300");
    EXPECT_EQ(panel.spd_slider->value(), 100);
    for (auto* chk : panel.item_chks) EXPECT_FALSE(chk->isChecked()) << chk->text().toStdString();
    EXPECT_EQ(panel.item_data[2].pos1, QPoint(11, 22));
    EXPECT_EQ(panel.item_data[9].pos2, QPoint(33, 44));
    EXPECT_EQ(panel.item_pos2_btns[9]->text(), "33,44");

    panel.edit_inv_ms->setText("300");
    panel.load_from_config(doc_of("inv_ac = True\n"));
    EXPECT_EQ(panel.edit_inv_ms->text(), "200") << "missing delay key: its fallback";
    panel.load_from_config(doc_of("inv_ms =\n"));
    EXPECT_EQ(panel.edit_inv_ms->text(), "") << "an empty value is the empty text";
    EXPECT_EQ(panel.inv_ms(), 200) << "which the swap reads as 200";
}

TEST_F(ItemSettings, OnlyTheExactTextTrueTicks) {
    const struct {
        const char* text;
        bool ticked;
    } cases[] = {{"True", true}, {"true", false}, {"1", false}, {"TRUE", false}, {"", false}};
    for (const auto& c : cases) {
        panel.chk_inv_ac->setChecked(!c.ticked);
        panel.item_chks[5]->setChecked(!c.ticked);
        const QByteArray lines = QByteArray("inv_ac = ") + c.text + "\nitem_5_chk = " + c.text + "\n";
        panel.load_from_config(doc_of(lines.constData()));
        EXPECT_EQ(panel.chk_inv_ac->isChecked(), c.ticked) << c.text;
        EXPECT_EQ(panel.item_chks[5]->isChecked(), c.ticked) << c.text;
    }
}

TEST_F(ItemSettings, SliderTextsAndFallback) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"35", 35},   {"+35", 35}, {" 0 ", 0}, {"abc", 100},         {"50.5", 100},
                 {"150", 100}, {"-5", 0},   {"", 100},  {"99999999999", 100}, {"--5", 100}};
    for (const auto& c : cases) {
        panel.spd_slider->setValue(60);
        const QByteArray lines = QByteArray("spd_slider = ") + c.text + "\n";
        panel.load_from_config(doc_of(lines.constData()));
        EXPECT_EQ(panel.spd_slider->value(), c.value) << '"' << c.text << '"';
    }
}

TEST_F(ItemSettings, PositionsLoadOnlyAsWholeNumberPairs) {
    panel.load_from_config(
        doc_of("item_0_pos1_x = -40\nitem_0_pos1_y = 300\n"
               "item_1_pos2_x = 007\nitem_1_pos2_y = 12\n"));
    EXPECT_EQ(panel.item_data[0].pos1, QPoint(-40, 300));
    EXPECT_EQ(panel.item_pos1_btns[0]->text(), "-40,300");
    EXPECT_EQ(panel.item_data[1].pos2, QPoint(7, 12));
    EXPECT_EQ(panel.item_pos2_btns[1]->text(), "007,12") << "the caption keeps the texts as stored";
    EXPECT_FALSE(panel.item_data[1].pos1);
    EXPECT_EQ(panel.item_pos1_btns[1]->text(), "Konum");

    const char* rejected[] = {
        "item_2_pos1_x = 12\n",
        "item_2_pos1_x = 12\nitem_2_pos1_y =\n",
        "item_2_pos1_x = --5\nitem_2_pos1_y = 1\n",
        "item_2_pos1_x = +5\nitem_2_pos1_y = 1\n",
        "item_2_pos1_x = 1.5\nitem_2_pos1_y = 1\n",
        "item_2_pos1_x = 5 5\nitem_2_pos1_y = 1\n",
        "item_2_pos1_x = 1\nitem_2_pos1_y = 99999999999\n",
    };
    put(panel, 2, 1, 70, 80);
    for (const char* lines : rejected) {
        panel.load_from_config(doc_of(lines));
        EXPECT_EQ(panel.item_data[2].pos1, QPoint(70, 80)) << lines;
        EXPECT_EQ(panel.item_pos1_btns[2]->text(), "70,80") << lines;
    }
}

TEST_F(ItemSettings, SaveThenLoadRestoresEverything) {
    panel.chk_inv_ac->setChecked(true);
    panel.edit_inv_ms->setText("1 = 2 ; #x");  // any text travels unchanged
    panel.spd_slider->setValue(25);
    panel.item_chks[0]->setChecked(true);
    panel.item_chks[9]->setChecked(true);
    put(panel, 0, 1, 100, 200);
    put(panel, 0, 2, -3, -4);
    put(panel, 9, 2, 1919, 1079);
    cfg::Document doc;
    panel.save_to_config(doc);

    ItemAyarPanel other;
    other.load_from_config(cfg::Document::parse(doc.to_bytes()));
    EXPECT_EQ(saved(other), saved(panel));
    EXPECT_EQ(other.edit_inv_ms->text(), "1 = 2 ; #x");
    for (int i = 0; i < ITEM_COUNT; ++i) {
        EXPECT_EQ(other.item_data[i].pos1, panel.item_data[i].pos1) << i;
        EXPECT_EQ(other.item_data[i].pos2, panel.item_data[i].pos2) << i;
        EXPECT_EQ(other.item_pos1_btns[i]->text(), panel.item_pos1_btns[i]->text()) << i;
        EXPECT_EQ(other.item_pos2_btns[i]->text(), panel.item_pos2_btns[i]->text()) << i;
    }

    put(panel, 5, 1, 9, 9);  // picked after the save: the load keeps it
    panel.load_from_config(doc);
    EXPECT_EQ(panel.item_data[5].pos1, QPoint(9, 9));
}
