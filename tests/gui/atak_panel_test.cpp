// The attack panel: its shared records and signals.
#include <thread>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "atak_panel/atak_panel.hpp"
#include <QGridLayout>

#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/stand_in_main.hpp"
#include "support/support.hpp"

using namespace atak_panel;

TEST(AtakCdSignals, AnEmissionFromAWorkerRunsItsReceiverOnTheGuiThreadAfterTheWorkerMovedOn) {
    CDSignals cd;
    QObject receiver;
    std::vector<std::pair<SlotKey, std::thread::id>> got;
    QObject::connect(&cd, &CDSignals::cd_detected, &receiver,
                     [&](SlotKey key) { got.emplace_back(key, std::this_thread::get_id()); });
    QObject::connect(&cd, &CDSignals::slot_ready, &receiver,
                     [&](SlotKey key) { got.emplace_back(key, std::this_thread::get_id()); });
    std::atomic<bool> worker_done{false};
    std::jthread worker([&] {
        emit cd.cd_detected(SlotKey{2, 9});
        emit cd.slot_ready(SlotKey{0, 1});
        // Nothing has been delivered while the worker runs.
        worker_done.store(got.empty());
    });
    worker.join();
    EXPECT_TRUE(worker_done.load());
    ASSERT_TRUE(testsupport::wait_until([&] { return got.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(got[0].first, (SlotKey{2, 9}));
    EXPECT_EQ(got[1].first, (SlotKey{0, 1}));
    EXPECT_EQ(got[0].second, std::this_thread::get_id());
    EXPECT_EQ(got[1].second, std::this_thread::get_id());
}

// ---- the window and its controls ---------------------------------------------

namespace {

class AtakPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &platform::use_fake_backend();
        testsupport::make_stand_in_main(main_window, false);
        panel = std::make_unique<AtakPanel>(&main_window);
    }
    platform::FakeBackend* fake = nullptr;
    QWidget main_window;
    std::unique_ptr<AtakPanel> panel;
};

// Row and column of a widget in a grid layout; (-1, -1) when absent.
std::pair<int, int> cell_of(QGridLayout* grid, QWidget* w) {
    const int i = grid->indexOf(w);
    if (i < 0) return {-1, -1};
    int r, c, rs, cs;
    grid->getItemPosition(i, &r, &c, &rs, &cs);
    return {r, c};
}

}  // namespace

TEST_F(AtakPanelTest, EveryControlShowsItsTextSizeAndDefault) {
    EXPECT_EQ(panel->size(), QSize(340, 618));
    EXPECT_EQ(panel->panel_frame->objectName(), "PanelFrame");
    struct Case {
        QAbstractButton* button;
        const char* text;
        QSize fixed;  // empty: the layout decides
    };
    for (const Case& c : {
             Case{panel->btn_detect_usko, "🔍 Skilleri Algıla", {}},
             Case{panel->btn_detect_pvp, "⚔ Vs Başlangıç Ayar", {}},
             Case{panel->btn_calib, "⚙ İşaretli Skilleri Kalibre Et", {}},
             Case{panel->btn_toggle_key, "F", {52, 20}},
             Case{panel->btn_f3_patla_key, "Tuş Seç", {52, 20}},
             Case{panel->btn_destek_key_panel, "Tuş Seç", {52, 20}},
             Case{panel->lf_chk_panel, "Light Feet", {}},
             Case{panel->chk_active, "Atak Döngüsü", {}},
             Case{panel->chk_basili_tut, "Basılı Tut(Önerilir)", {}},
             Case{panel->chk_oto_z, "Oto Z", {}},
             Case{panel->chk_f3_patla, "F3'dekileri PATLA", {}},
             Case{panel->chk_destek_minor, "Destek Minör   ⟹", {}},
             Case{panel->chk_tokat_combo, "Tokat COMBO", {}},
         }) {
        ASSERT_NE(c.button, nullptr) << c.text;
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.text));
        if (!c.fixed.isEmpty()) {
            EXPECT_EQ(c.button->minimumSize(), c.fixed) << c.text;
            EXPECT_EQ(c.button->maximumSize(), c.fixed) << c.text;
        }
        // Only "Basılı Tut" starts ticked.
        if (c.button->isCheckable() && c.button != panel->btn_toggle_key)
            EXPECT_EQ(c.button->isChecked(), c.button == panel->chk_basili_tut) << c.text;
    }
    EXPECT_EQ(panel->btn_detect_usko->objectName(), "DetectBtn");
    EXPECT_EQ(panel->btn_detect_pvp->objectName(), "DetectBtn");
    EXPECT_EQ(panel->btn_calib->objectName(), "CalibBtn");
    EXPECT_EQ(panel->btn_pro->text(), "⚙ Pro Ozellikler");
    EXPECT_EQ(panel->btn_pro->minimumWidth(), 158);
    EXPECT_EQ(panel->btn_pro->maximumWidth(), 158);
    EXPECT_EQ(panel->lbl_detect->text(), "Algilama: Yapilmadi");
    EXPECT_EQ(panel->lbl_calib->text(), "Kalibrasyon: Yapilmadi");
    EXPECT_EQ(panel->lbl_status->text(), "Durum: Bekleniyor");
    EXPECT_EQ(panel->edit_atk_speed->text(), "765");
    EXPECT_EQ(panel->edit_atk_speed->maximumWidth(), 34);
    EXPECT_EQ(panel->edit_r_speed->text(), "1");
    EXPECT_EQ(panel->edit_r_speed->maximumWidth(), 24);
    EXPECT_EQ(panel->lf_key_panel->count(), 10);
    EXPECT_EQ(panel->lf_key_panel->itemText(9), "0");
    EXPECT_EQ(panel->lf_key_panel->currentText(), "1");
    EXPECT_EQ(panel->lf_key_panel->minimumSize(), QSize(24, 20));
    EXPECT_EQ(panel->lf_key_panel->maximumSize(), QSize(24, 20));
    // The fields accept any text.
    EXPECT_EQ(panel->edit_atk_speed->validator(), nullptr);
    EXPECT_EQ(panel->edit_atk_speed->inputMask(), QString());
    // The close button is a 20 x 20 "✕" that only hides.
    QPushButton* close = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == "✕") close = b;
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->size(), QSize(20, 20));
}

TEST_F(AtakPanelTest, ControlGridPlacesTheSwitchesAroundAnEmptyGapColumn) {
    QGridLayout* g = panel->ctrl_grid;
    EXPECT_EQ(cell_of(g, panel->chk_active), std::make_pair(0, 0));
    EXPECT_EQ(cell_of(g, panel->btn_toggle_key), std::make_pair(0, 1));
    EXPECT_EQ(cell_of(g, panel->chk_basili_tut), std::make_pair(0, 3));
    EXPECT_EQ(cell_of(g, panel->chk_oto_z), std::make_pair(0, 4));
    EXPECT_EQ(cell_of(g, panel->chk_f3_patla), std::make_pair(1, 0));
    EXPECT_EQ(cell_of(g, panel->btn_f3_patla_key), std::make_pair(1, 1));
    EXPECT_EQ(cell_of(g, panel->chk_destek_minor), std::make_pair(1, 3));
    EXPECT_EQ(cell_of(g, panel->btn_destek_key_panel), std::make_pair(1, 4));
    int r, c, rs, cs;
    g->getItemPosition(g->indexOf(panel->chk_tokat_combo), &r, &c, &rs, &cs);
    EXPECT_EQ(std::make_tuple(r, c, rs, cs), std::make_tuple(2, 0, 1, 2));
    for (int row = 0; row < 3; ++row) EXPECT_EQ(g->itemAtPosition(row, 2), nullptr);
    EXPECT_EQ(g->columnMinimumWidth(2), 10);
    for (int col = 0; col < 5; ++col) EXPECT_EQ(g->columnStretch(col), col == 3 ? 1 : 0) << col;
    EXPECT_EQ(g->spacing(), 4);
    EXPECT_EQ(g->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST_F(AtakPanelTest, SlotGridHasTwelveColumnsOfDigitSlotGapBoxPerBar) {
    ASSERT_EQ(panel->slot_widgets.size(), 30u);
    ASSERT_EQ(panel->slot_chks.size(), 30u);
    auto* grid = qobject_cast<QGridLayout*>(panel->slot_widgets.at({0, 0})->parentWidget()->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columnCount(), 12);
    EXPECT_EQ(grid->rowCount(), 11);
    for (int b = 0; b < 3; ++b) {
        auto* heading = qobject_cast<QLabel*>(grid->itemAtPosition(0, 4 * b)->widget());
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text(), QStringLiteral("F%1").arg(b + 1));
        EXPECT_EQ(grid->columnMinimumWidth(4 * b + 2), 15);
        EXPECT_EQ(grid->columnStretch(4 * b + 1), 1);
        for (int s = 0; s < 10; ++s) {
            const SlotKey key{b, s};
            SlotWidget* w = panel->slot_widgets.at(key);
            EXPECT_EQ(w->idx, s);
            EXPECT_EQ(w->bar, b);
            EXPECT_EQ(w->ready, std::nullopt);
            EXPECT_EQ(w->size(), QSize(36, 36));
            EXPECT_FALSE(panel->slot_chks.at(key)->isChecked());
            EXPECT_EQ(grid->itemAtPosition(s + 1, 4 * b + 1)->widget(), w);
            EXPECT_EQ(grid->itemAtPosition(s + 1, 4 * b + 2), nullptr);
            EXPECT_EQ(grid->itemAtPosition(s + 1, 4 * b + 3)->widget(), panel->slot_chks.at(key));
            auto* digit = qobject_cast<QLabel*>(grid->itemAtPosition(s + 1, 4 * b)->widget());
            ASSERT_NE(digit, nullptr);
            EXPECT_EQ(digit->text(), s < 9 ? QString::number(s + 1) : QStringLiteral("0"));
        }
    }
}

TEST_F(AtakPanelTest, WorkersSeeTheSwitchesFieldsAndSlotBoxesThroughTheMirrors) {
    EXPECT_TRUE(panel->state.chk_basili_tut.ticked());
    EXPECT_FALSE(panel->state.chk_active.ticked());
    EXPECT_EQ(panel->state.edit_atk_speed.text(), "765");
    EXPECT_EQ(panel->state.edit_r_speed.text(), "1");
    EXPECT_FALSE(panel->state.slot_ticked({2, 9}));

    panel->chk_active->setChecked(true);
    panel->chk_basili_tut->setChecked(false);
    panel->chk_oto_z->setChecked(true);
    panel->chk_f3_patla->setChecked(true);
    panel->chk_destek_minor->setChecked(true);
    panel->chk_tokat_combo->setChecked(true);
    panel->edit_atk_speed->setText(" 700ş");
    panel->edit_r_speed->setText("");
    panel->slot_chks.at({2, 9})->setChecked(true);
    std::string atk, r;
    bool seen[7] = {};
    std::jthread worker([&] {
        const AtakState& s = panel->state;
        seen[0] = s.chk_active.ticked();
        seen[1] = !s.chk_basili_tut.ticked();
        seen[2] = s.chk_oto_z.ticked();
        seen[3] = s.chk_f3_patla.ticked();
        seen[4] = s.chk_destek_minor.ticked();
        seen[5] = s.chk_tokat_combo.ticked();
        seen[6] = s.slot_ticked({2, 9}) && !s.slot_ticked({2, 8});
        atk = s.edit_atk_speed.text();
        r = s.edit_r_speed.text();
    });
    worker.join();
    for (bool b : seen) EXPECT_TRUE(b);
    EXPECT_EQ(atk, " 700ş");
    EXPECT_EQ(r, "");
}

TEST_F(AtakPanelTest, TickedSlotCountNeedsBothATickAndAnArea) {
    struct Case {
        const char* name;
        std::vector<SlotKey> ticked;
        std::vector<SlotKey> with_area;
        int expected;
    };
    std::vector<SlotKey> all;
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < 10; ++s) all.push_back({b, s});
    for (const Case& c : {
             Case{"nothing", {}, {}, 0},
             Case{"ticked without areas", all, {}, 0},
             Case{"areas without ticks", {}, all, 0},
             Case{"all thirty", all, all, 30},
             Case{"mixed", {{0, 0}, {1, 5}, {2, 9}}, {{0, 0}, {2, 9}, {2, 8}}, 2},
         }) {
        for (auto& [key, box] : panel->slot_chks) box->setChecked(false);
        std::map<SlotKey, SlotArea> areas;
        for (SlotKey k : c.with_area) areas[k] = SlotArea{1, 2, 3, 4};
        panel->slot_state.set_areas(areas);
        for (SlotKey k : c.ticked) panel->slot_chks.at(k)->setChecked(true);
        EXPECT_EQ(panel->ticked_slot_count(), c.expected) << c.name;
    }
}

TEST_F(AtakPanelTest, GrabSlotReturnsTheStoredRectangleAsBgrOrNothing) {
    fake->set_screen_size(400, 300);
    fake->paint([](cv::Mat& bgra) {
        for (int y = 0; y < bgra.rows; ++y)
            for (int x = 0; x < bgra.cols; ++x) bgra.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(x), uchar(y), 7, 99);
    });
    // Scale 1.25 changes nothing: the area is already in screen pixels.
    input::DPI_SCALE.store(1.25);
    const cv::Mat img = panel->_grab_slot({100, 200, 34, 20});
    input::DPI_SCALE.store(1.0);
    ASSERT_EQ(img.type(), CV_8UC3);
    EXPECT_EQ(img.size(), cv::Size(34, 20));
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 200, 7));
    EXPECT_EQ(img.at<cv::Vec3b>(19, 33), cv::Vec3b(133, 219, 7));
    EXPECT_EQ(panel->_grab_slot({1, 1, 1, 1}).size(), cv::Size(1, 1));

    for (SlotArea none : {SlotArea{10, 10, 0, 5}, SlotArea{10, 10, 5, 0}, SlotArea{10, 10, -3, 5}})
        EXPECT_TRUE(panel->_grab_slot(none).empty());
    fake->set_grab_fails(true);
    EXPECT_TRUE(panel->_grab_slot({10, 10, 5, 5}).empty());
}
