// The manual placement window: its size and cells, refresh, drag, and the
// save that turns the F-columns' cells into the attack panel's bars, slot
// areas and slot previews, in screen pixels.
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "atak_panel/atak_panel.hpp"
#include "atak_panel/manual_placement.hpp"
#include "input/timing.hpp"
#include "logging/log.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/stand_in_main.hpp"
#include "support/widget_pixels.hpp"

using namespace atak_panel;
using testsupport::send_mouse;

namespace {

constexpr int SCREEN_W = 900;
constexpr int SCREEN_H = 800;

// Every screen pixel is told apart by its colour.
cv::Vec4b painted(int x, int y) { return {uchar(x & 255), uchar(y & 255), uchar((x >> 8) * 16 + (y >> 8)), 255}; }

// The device pixel ratio this process runs at: 1 unless a run sets
// QT_SCALE_FACTOR (ORVANE_EXPECT_DPR names it).
double expected_ratio() {
    const char* env = std::getenv("ORVANE_EXPECT_DPR");
    return env ? std::atof(env) : 1.0;
}

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &platform::use_fake_backend();
        fake->set_screen_size(SCREEN_W, SCREEN_H);
        fake->paint([](cv::Mat& bgra) {
            for (int y = 0; y < bgra.rows; ++y)
                for (int x = 0; x < bgra.cols; ++x) bgra.at<cv::Vec4b>(y, x) = painted(x, y);
        });
        testsupport::make_stand_in_main(main_window, false);
        panel = std::make_unique<AtakPanel>(&main_window);
        win = std::make_unique<ManuelTemplateWindow>(panel.get());
    }
    void TearDown() override { input::DPI_SCALE.store(1.0); }

    // Shows the window with the F1 column's top cell at global (x, y).
    void place_f1_top_at(int x, int y) {
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        const QLabel* top = win->cell_widgets.at({1, 0});
        const QPoint offset = top->mapTo(win.get(), QPoint(0, 0));
        win->move(QPoint(x, y) - offset);
        QApplication::processEvents();
        ASSERT_EQ(top->mapToGlobal(QPoint(0, 0)), QPoint(x, y));
    }

    // The pixels the fake screen shows in the area, as the slot preview holds them.
    static QImage screen_at(const SlotArea& a) {
        QImage img(a.w, a.h, QImage::Format_RGB888);
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                const cv::Vec4b p = painted(a.x + x, a.y + y);
                img.setPixelColor(x, y, QColor(p[2], p[1], p[0]));
            }
        return img;
    }

    platform::FakeBackend* fake = nullptr;
    QWidget main_window;
    std::unique_ptr<AtakPanel> panel;
    std::unique_ptr<ManuelTemplateWindow> win;
};

}  // namespace

TEST_F(PlacementTest, IsAHiddenFramelessToolWindowOfFortyCells) {
    EXPECT_FALSE(win->isVisible());
    EXPECT_TRUE(win->isWindow());
    EXPECT_EQ(win->windowFlags(), Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    EXPECT_TRUE(win->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(win->size(), QSize(193, 430));
    EXPECT_EQ(win->minimumSize(), win->maximumSize());
    ASSERT_EQ(win->cell_widgets.size(), 40u);
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 10; ++s) {
            const QLabel* cell = win->cell_widgets.at({c, s});
            EXPECT_EQ(cell->size(), QSize(34, 34));
            EXPECT_EQ(cell->text(), s < 9 ? QString::number(s + 1) : QStringLiteral("0"));
            EXPECT_TRUE(cell->styleSheet().contains(c == 0 ? "#ff5555" : "#55cc88"));
        }
    EXPECT_EQ(win->btn_save->text(), "📌  Konumu Kaydet");
}

TEST_F(PlacementTest, CellsSitOnAFixedPitchSoTheF1BarSpansTheColumn) {
    place_f1_top_at(100, 200);
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 10; ++s)
            EXPECT_EQ(win->cell_widgets.at({c, s})->mapToGlobal(QPoint(0, 0)), QPoint(51 + 49 * c, 200 + 36 * s))
                << c << "," << s;
}

TEST_F(PlacementTest, RefreshRebuildsTheCellsOnlyWhenThePanelHasAreas) {
    const auto before = win->cell_widgets;
    win->refresh_slots();
    EXPECT_EQ(win->cell_widgets, before);

    panel->slot_state.set_area({0, 0}, {1, 2, 3, 4});
    win->show();
    QApplication::processEvents();
    std::map<std::pair<int, int>, QRect> old_geometry;
    std::vector<QPointer<QLabel>> old_cells;
    for (auto& [key, cell] : before) {
        old_geometry[key] = cell->geometry();
        old_cells.emplace_back(cell);
    }
    win->refresh_slots();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(win->cell_widgets.size(), 40u);
    for (auto& [key, cell] : win->cell_widgets) {
        EXPECT_NE(cell, before.at(key));
        EXPECT_EQ(cell->geometry(), old_geometry.at(key));
    }
    for (const auto& old : old_cells) EXPECT_TRUE(old.isNull());
    EXPECT_EQ(win->size(), QSize(193, 430));
}

TEST_F(PlacementTest, OnlyALeftPressDragsAndAnyReleaseEndsTheDrag) {
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    win->move(300, 100);
    QApplication::processEvents();
    const QPoint start = win->pos();
    QWidget* cell = win->cell_widgets.at({2, 3});  // a press on a cell reaches the window

    send_mouse(cell, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    send_mouse(cell, QEvent::MouseMove, QPoint(25, 25), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(win->pos(), start);
    send_mouse(cell, QEvent::MouseButtonRelease, QPoint(25, 25), Qt::RightButton, Qt::NoButton);

    send_mouse(cell, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    send_mouse(cell, QEvent::MouseMove, QPoint(15, 25), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(win->pos(), start + QPoint(10, 20));
    const QPoint moved = win->pos();
    send_mouse(cell, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(win->pos(), moved);
    send_mouse(cell, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::LeftButton);
    send_mouse(cell, QEvent::MouseMove, QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(win->pos(), moved);
}

TEST_F(PlacementTest, CloseAndCancelOnlyHide) {
    panel->slot_state.set_area({0, 0}, {1, 2, 3, 4});
    for (const QString& text : {QStringLiteral("✕"), QStringLiteral("İptal")}) {
        win->show();
        QPushButton* button = nullptr;
        for (QPushButton* b : win->findChildren<QPushButton*>())
            if (b->text() == text) button = b;
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_FALSE(win->isVisible());
        EXPECT_EQ(panel->slot_state.areas().size(), 1u);
        EXPECT_EQ(panel->lbl_detect->text(), "Algilama: Yapilmadi");
    }
}

TEST_F(PlacementTest, SaveStoresThreeBarsThirtyAreasAndTheScreensPixelsAsPreviews) {
    // What calibration and a cooldown left must stay.
    panel->slot_state.set_baselines({{{0, 0}, 0.1}});
    panel->slot_state.set_skill_name({1, 1}, "Jab");
    panel->slot_state.add_active({1, 1});
    panel->slot_widgets.at({1, 1})->set_ready(false);
    place_f1_top_at(100, 200);
    win->btn_save->click();

    EXPECT_FALSE(win->isVisible());
    const std::vector<BarRect> bars = panel->slot_state.bars();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0], BarRect::pixels(100, 200, 34, 358, 1.0));
    EXPECT_EQ(bars[1], BarRect::pixels(149, 200, 34, 358, 1.0));
    EXPECT_EQ(bars[2], BarRect::pixels(198, 200, 34, 358, 1.0));
    const auto areas = panel->slot_state.areas();
    ASSERT_EQ(areas.size(), 30u);
    EXPECT_EQ(areas.at({0, 0}), (SlotArea{100, 200, 34, 34}));
    EXPECT_EQ(areas.at({0, 9}), (SlotArea{100, 524, 34, 34}));
    EXPECT_EQ(areas.at({2, 9}), (SlotArea{198, 524, 34, 34}));
    EXPECT_TRUE(panel->slot_state.with([](const SlotMaps& m) { return m.slot_ref_img.empty(); }));
    EXPECT_EQ(panel->slot_state.skill_name({1, 1}), "Jab");
    EXPECT_TRUE(panel->slot_state.is_active({1, 1}));
    EXPECT_EQ(panel->slot_widgets.at({1, 1})->ready, false);
    EXPECT_EQ(panel->lbl_detect->text(),
              "✓ 3 bar (Manuel): F1, F2, F3 [Kullanılacak Skilleri İşaretleyip Kalibre Edin.]");
    EXPECT_EQ(panel->lbl_detect->styleSheet(), "color:#44aa66;font-size:9px;font-weight:bold;");
    for (const auto& [key, area] : areas) {
        const SlotWidget* w = panel->slot_widgets.at(key);
        ASSERT_TRUE(w->pixmap) << key.bar << "," << key.slot;
        EXPECT_EQ(w->pixmap->toImage().convertToFormat(QImage::Format_RGB888), screen_at(area))
            << key.bar << "," << key.slot;
    }
}

TEST_F(PlacementTest, AtAHigherDisplayScaleTheGrabsAreTheStoredRectangles) {
    fake->set_dpi(120);
    input::DPI_SCALE.store(1.25);
    place_f1_top_at(100, 200);
    win->btn_save->click();
    const auto areas = panel->slot_state.areas();
    ASSERT_EQ(areas.at({0, 0}), (SlotArea{100, 200, 34, 34}));
    for (const auto& [key, area] : areas) {
        const SlotWidget* w = panel->slot_widgets.at(key);
        ASSERT_TRUE(w->pixmap);
        EXPECT_EQ(w->pixmap->toImage().convertToFormat(QImage::Format_RGB888), screen_at(area));
    }
}

// Run once more with QT_SCALE_FACTOR=1.25: the cells' logical rectangles are
// turned into screen pixels once, with the window's device pixel ratio.
TEST_F(PlacementTest, AreasAreTheCellsAtTheDevicePixelRatio) {
    const double ratio = expected_ratio();
    place_f1_top_at(100, 200);
    ASSERT_DOUBLE_EQ(win->devicePixelRatioF(), ratio);
    win->btn_save->click();
    const auto areas = panel->slot_state.areas();
    const auto scaled = [ratio](int v) { return static_cast<int>(v * ratio); };
    EXPECT_EQ(areas.at({0, 0}), (SlotArea{scaled(100), scaled(200), scaled(34), scaled(34)}));
    EXPECT_EQ(areas.at({2, 9}), (SlotArea{scaled(198), scaled(524), scaled(34), scaled(34)}));
    EXPECT_EQ(panel->slot_state.bars()[0],
              BarRect::pixels(scaled(100), scaled(200), scaled(34), scaled(524) + scaled(34) - scaled(200), 1.0));
    // The previews are the screen pixels of the stored areas.
    const SlotWidget* w = panel->slot_widgets.at({2, 9});
    ASSERT_TRUE(w->pixmap);
    EXPECT_EQ(w->pixmap->toImage().convertToFormat(QImage::Format_RGB888), screen_at(areas.at({2, 9})));
}

TEST_F(PlacementTest, AFailedGrabKeepsTheOldPreviewButStoresTheArea) {
    QPixmap old(4, 4);
    old.fill(Qt::magenta);
    panel->slot_widgets.at({0, 3})->set_preview(old);
    place_f1_top_at(100, 200);
    fake->set_grab_fails(true);
    win->btn_save->click();
    ASSERT_TRUE(panel->slot_widgets.at({0, 3})->pixmap);
    EXPECT_EQ(panel->slot_widgets.at({0, 3})->pixmap->cacheKey(), old.cacheKey());
    EXPECT_FALSE(panel->slot_widgets.at({0, 4})->pixmap);
    EXPECT_EQ(panel->slot_state.areas().size(), 30u);
    EXPECT_TRUE(panel->lbl_detect->text().startsWith("✓ 3 bar (Manuel)"));
}

TEST_F(PlacementTest, AMissingCellEndsTheSaveWithALineAndLeavesTheLabel) {
    place_f1_top_at(100, 200);
    win->cell_widgets.erase({2, 9});
    logging::LogCapture log;
    win->btn_save->click();
    EXPECT_TRUE(log.contains("[MANUEL] Hata: ")) << log.text();
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(panel->lbl_detect->text(), "Algilama: Yapilmadi");
    // F1 was stored before the failure; F2 got its bar but not its last area.
    EXPECT_EQ(panel->slot_state.bars().size(), 1u);
    EXPECT_EQ(panel->slot_state.areas().size(), 10u);
}

TEST_F(PlacementTest, AReaderThreadNeverSeesATornMap) {
    place_f1_top_at(100, 200);
    panel->slot_state.set_areas({{{0, 0}, SlotArea{1, 1, 1, 1}}});
    std::atomic<bool> stop{false};
    std::vector<std::map<SlotKey, SlotArea>> seen;
    std::jthread reader([&] {
        while (!stop.load()) {
            seen.push_back(panel->slot_state.areas());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    win->btn_save->click();
    stop.store(true);
    reader.join();
    const auto final_areas = panel->slot_state.areas();
    ASSERT_EQ(final_areas.size(), 30u);
    bool saw_empty = false;
    for (const auto& map : seen) {
        saw_empty = saw_empty || map.empty();
        if (map.size() == 1 && map.begin()->second == SlotArea{1, 1, 1, 1}) continue;  // before the save
        // Every entry a reader sees is complete and final.
        for (const auto& [key, area] : map) EXPECT_EQ(area, final_areas.at(key));
    }
    EXPECT_TRUE(saw_empty);
}
