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
#include "support/widget_pixels.hpp"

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

// ---- the slot widget ------------------------------------------------------------

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

QPixmap white_icon() {
    QPixmap px(32, 32);
    px.fill(Qt::white);
    return px;
}

bool gold_pixel_in_corner(const QImage& img) {
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 15; ++x)
            if (testsupport::colour_near(img.pixelColor(x, y), QColor("#f0c060"), 40)) return true;
    return false;
}

}  // namespace

TEST(AtakSlotWidget, PaintsItsBorderVeilAndDigitByReadyState) {
    struct Case {
        const char* name;
        std::optional<bool> ready;
        QColor border;  // at (1, 18), under a 2 px pen fully covered
        bool veil;
    };
    for (const Case& c : {Case{"ready", true, QColor("#00ff88"), false},
                          Case{"cooling", false, QColor("#ff4444"), false /* checked below */},
                          Case{"undecided", std::nullopt, QColor(), false}}) {
        SlotWidget w(0, 0);
        w.set_preview(white_icon());
        w.set_ready(c.ready);
        const QImage img = testsupport::render_transparent(w);
        ASSERT_EQ(img.size(), QSize(36, 36));
        const QColor edge = img.pixelColor(1, 18);
        const QColor centre = img.pixelColor(24, 24);
        if (c.ready.has_value()) {
            EXPECT_TRUE(testsupport::colour_near(edge, c.border, 12)) << c.name << " " << edge.name().toStdString();
        } else {
            // A 1 px grey pen straddles pixels 0 and 1: half grey over the dark square.
            EXPECT_NEAR(edge.red(), edge.blue(), 6) << c.name;
            EXPECT_GT(edge.red(), 18) << c.name;
            EXPECT_LT(edge.red(), 0x44) << c.name;
        }
        if (c.ready == false) {
            // The black veil (alpha 160) over the white icon.
            EXPECT_NEAR(centre.red(), 255 * 95 / 255, 6) << c.name;
        } else {
            EXPECT_EQ(centre, QColor(Qt::white)) << c.name;
        }
        EXPECT_TRUE(gold_pixel_in_corner(img)) << c.name;
    }
    // Without an icon the square is dark; the veil darkens it further.
    SlotWidget bare(9, 2);
    EXPECT_TRUE(
        testsupport::colour_near(testsupport::render_transparent(bare).pixelColor(18, 24), QColor(18, 18, 22), 2));
    EXPECT_EQ(slot_digit(9), "0");
    EXPECT_EQ(slot_digit(0), "1");
}

TEST(AtakSlotWidget, TheSameReadyStateTwiceRepaintsOnce) {
    SlotWidget w(3, 1);
    PaintCounter counter;
    w.installEventFilter(&counter);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto paints_after = [&](const std::function<void()>& change) {
        QApplication::processEvents();
        counter.paints = 0;
        change();
        QApplication::processEvents();
        return counter.paints;
    };
    EXPECT_EQ(paints_after([&] { w.set_ready(false); }), 1);
    EXPECT_EQ(paints_after([&] { w.set_ready(false); }), 0);
    EXPECT_EQ(paints_after([&] { w.set_ready(true); }), 1);
    EXPECT_EQ(paints_after([&] { w.set_ready(std::nullopt); }), 1);
    EXPECT_EQ(paints_after([&] { w.set_ready(std::nullopt); }), 0);
    // The label and the preview always repaint, the label without showing.
    EXPECT_EQ(paints_after([&] { w.set_skill_label("Spike"); }), 1);
    EXPECT_EQ(paints_after([&] { w.set_preview(std::nullopt); }), 1);
    EXPECT_EQ(w.skill_name, "Spike");
}

TEST(AtakSlotWidget, PreviewIsTheBgrImageAsRgb) {
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
    bgr.at<cv::Vec3b>(1, 2) = cv::Vec3b(200, 100, 50);
    const std::optional<QPixmap> px = make_slot_preview(bgr);
    ASSERT_TRUE(px);
    const QImage img = px->toImage();
    EXPECT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(30, 20, 10));
    EXPECT_EQ(img.pixelColor(2, 1), QColor(50, 100, 200));
    EXPECT_FALSE(make_slot_preview(cv::Mat()));
    EXPECT_FALSE(make_slot_preview(cv::Mat(2, 2, CV_8UC4)));
}

// ---- key capture ------------------------------------------------------------------

namespace {

enum class Starter { Destek, F3, Toggle };

void start(AtakPanel& p, Starter s) {
    switch (s) {
        case Starter::Destek:
            p.btn_destek_key_panel->click();
            break;
        case Starter::F3:
            p.btn_f3_patla_key->click();
            break;
        case Starter::Toggle:
            p.btn_toggle_key->click();
            break;
    }
}

struct Slots {
    int destek, f3, toggle;
    const char *destek_text, *f3_text, *toggle_text;
};

Slots slots_of(const AtakPanel& p) {
    static std::string d, f, t;
    d = p.btn_destek_key_panel->text().toStdString();
    f = p.btn_f3_patla_key->text().toStdString();
    t = p.btn_toggle_key->text().toStdString();
    return {p.destek_vk_panel.load(), p.f3_patla_vk.load(), p.toggle_vk.load(), d.c_str(), f.c_str(), t.c_str()};
}

}  // namespace

TEST_F(AtakPanelTest, KeyCaptureFilesTheFirstNewKeyIntoTheFirstWaitingSlot) {
    struct Case {
        const char* name;
        std::vector<Starter> starts;
        std::vector<int> down;
        Slots expected;
        bool still_polling;
    };
    const char* none = "Tuş Seç";
    for (const Case& c : {
             Case{"Q", {Starter::Toggle}, {81}, {0, 0, 81, none, none, "Q"}, false},
             Case{"Num5", {Starter::Toggle}, {101}, {0, 0, 101, none, none, "Num5"}, false},
             Case{"RClick", {Starter::F3}, {2}, {0, 2, 70, none, "RClick", "F"}, false},
             Case{"F5", {Starter::Destek}, {116}, {116, 0, 70, "F5", none, "F"}, false},
             Case{"VK_226", {Starter::Toggle}, {226}, {0, 0, 226, none, none, "VK_226"}, false},
             Case{"Shift before A", {Starter::Toggle}, {65, 16}, {0, 0, 16, none, none, "Shift"}, false},
             Case{"left and middle ignored", {Starter::Toggle}, {1, 4}, {0, 0, 70, none, none, "Tus..."}, true},
             Case{"Esc keeps the code", {Starter::Toggle}, {27}, {0, 0, 70, none, none, none}, false},
             Case{"support first",
                  {Starter::Toggle, Starter::F3, Starter::Destek},
                  {69},
                  {69, 0, 70, "E", "Tusa Basin...", "Tus..."},
                  false},
             Case{"then F3", {Starter::Toggle, Starter::F3}, {69}, {0, 69, 70, none, "E", "Tus..."}, false},
         }) {
        AtakPanel p(&main_window);
        for (Starter s : c.starts) start(p, s);
        for (int vk : c.down) fake->set_key_down(vk, true);
        p._universal_key_poll();
        fake->release_all_keys();
        for (int vk : c.down) fake->set_key_down(vk, false);
        const Slots got = slots_of(p);
        EXPECT_EQ(got.destek, c.expected.destek) << c.name;
        EXPECT_EQ(got.f3, c.expected.f3) << c.name;
        EXPECT_EQ(got.toggle, c.expected.toggle) << c.name;
        EXPECT_STREQ(got.destek_text, c.expected.destek_text) << c.name;
        EXPECT_STREQ(got.f3_text, c.expected.f3_text) << c.name;
        EXPECT_STREQ(got.toggle_text, c.expected.toggle_text) << c.name;
        EXPECT_EQ(p.key_capture_polling(), c.still_polling) << c.name;
    }
}

TEST_F(AtakPanelTest, ASlotLeftWaitingResumesAtTheNextCaptureStart) {
    start(*panel, Starter::Destek);
    start(*panel, Starter::Toggle);
    fake->set_key_down(81, true);
    panel->_universal_key_poll();
    fake->set_key_down(81, false);
    EXPECT_EQ(panel->destek_vk_panel.load(), 81);
    EXPECT_EQ(panel->btn_toggle_key->text(), "Tus...");
    EXPECT_TRUE(panel->toggle_capturing);
    EXPECT_FALSE(panel->key_capture_polling());

    // Starting the F3 capture: the next key goes to F3, the toggle key still waits.
    start(*panel, Starter::F3);
    fake->set_key_down(87, true);
    panel->_universal_key_poll();
    fake->set_key_down(87, false);
    EXPECT_EQ(panel->f3_patla_vk.load(), 87);
    EXPECT_EQ(panel->btn_toggle_key->text(), "Tus...");

    // A key held while its capture starts is taken at the first tick.
    fake->set_key_down(69, true);
    const auto started = std::chrono::steady_clock::now();
    start(*panel, Starter::Toggle);
    ASSERT_TRUE(testsupport::wait_until([&] { return panel->toggle_vk.load() == 69; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(9));
    fake->set_key_down(69, false);
    EXPECT_EQ(panel->btn_toggle_key->text(), "E");
    EXPECT_FALSE(panel->key_capture_polling());
}
