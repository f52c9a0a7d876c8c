// The attack panel's detect and calibrate buttons on painted screens (fake
// backend) with templates and icons from a local repository: header
// detection, the full-bar fallback, the driver's road between them, the
// confirmation dialog, and calibration with an answering box service.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "atak_panel/atak_panel.hpp"
#include "atak_panel/bar_layout.hpp"
#include "atak_panel/main_link.hpp"
#include "atak_panel/manual_placement.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "logging/log.hpp"
#include "dialogs/services.hpp"
#include "support/main_window_env.hpp"
#include "support/template_repo.hpp"

using namespace atak_panel;
using testsupport::png_bytes;
using testsupport::write_file;

namespace {

class FakeMain : public MainLink {
public:
    bool running() const override { return false; }
    std::string hp_key() const override { return hp; }
    std::string mp_key() const override { return mp; }
    std::string minor_key() const override { return minor; }
    std::string hp = "7", mp = "8", minor = "9";
};

const cv::Scalar BACKGROUND(40, 36, 30, 255);

cv::Mat noise(int w, int h, int seed) { return testsupport::test_image(w, h, 3, seed); }

cv::Mat scaled(const cv::Mat& img, double s) {
    cv::Mat out;
    cv::resize(img, out, cv::Size(static_cast<int>(img.cols * s), static_cast<int>(img.rows * s)));
    return out;
}

class DetectionTest : public ::testing::Test {
protected:
    DetectionTest() {
        fake.set_screen_size(1920, 1080);
        fake.paint([](cv::Mat& s) { s.setTo(BACKGROUND); });
        dialogs::set_message_handler([this](const dialogs::MessageRequest& r) -> dialogs::MessageAnswer {
            boxes.push_back(r);
            label_at_box.push_back(panel.lbl_detect->text());
            if (answers.empty()) return true;
            const dialogs::MessageAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~DetectionTest() override { dialogs::set_message_handler(nullptr); }

    void paint_bgr(const cv::Mat& bgr, int x, int y) {
        fake.paint([&](cv::Mat& s) {
            cv::Mat bgra;
            cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
            bgra.copyTo(s(cv::Rect(x, y, bgr.cols, bgr.rows)));
        });
    }
    void paint_fill(const cv::Rect& r, const cv::Scalar& bgr) {
        fake.paint([&](cv::Mat& s) { s(r).setTo(cv::Scalar(bgr[0], bgr[1], bgr[2], 255)); });
    }
    // Waits until the fetches and the steps that follow them have run.
    bool settle() { return testsupport::MainWindowEnv::settle(panel); }
    void use_header(const cv::Mat& header) {
        write_file(repo.program_dir.path() / "bar_header.png", png_bytes(header));
    }
    std::vector<std::string> lines_with(const std::string& tag) const {
        std::vector<std::string> out;
        std::string text = log.text();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            if (line.rfind(tag, 0) == 0) out.push_back(line);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }

    platform::FakeBackend& fake = platform::use_fake_backend();
    testsupport::TemplateRepo repo;
    logging::LogCapture log;
    QWidget dock;
    FakeMain main_link;
    AtakPanel panel{&dock, &main_link};
    std::vector<dialogs::MessageRequest> boxes;
    std::vector<QString> label_at_box;
    std::deque<dialogs::MessageAnswer> answers;
    const cv::Mat header = noise(60, 30, 1);
};

}  // namespace

TEST_F(DetectionTest, HeadersAtSeveralPlacesAndScalesBecomeBarsAreasAndPreviews) {
    use_header(header);
    paint_bgr(header, 100, 300);               // the main bar
    paint_bgr(header, 500, 300);               // F1: the worked example
    paint_bgr(scaled(header, 1.5), 800, 200);  // F2 at 1.50
    panel._detect_bars_by_header();
    ASSERT_TRUE(settle());

    EXPECT_EQ(panel.lbl_detect->text(), QStringLiteral("✓ 2 bar: F1, F2 |  [Skilleri Isaretleyip Kalibre Edin.]"));
    EXPECT_EQ(panel.lbl_detect->styleSheet(), DETECT_OK_STYLE);
    const std::vector<BarRect> bars = panel.slot_state.bars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0], BarRect::pixels(500, 300, 60, 249, 1.0));
    EXPECT_EQ(bars[1], BarRect::pixels(800, 200, 90, 374, 1.5));
    const auto areas = panel.slot_state.areas();
    EXPECT_EQ(areas.size(), 20u);
    const int ys[] = {331, 352, 373, 394, 414, 435, 456, 477, 498, 519};
    for (int s = 0; s < 10; ++s) EXPECT_EQ(areas.at({0, s}), (SlotArea{506, ys[s], 43, 19})) << s;
    for (int s = 0; s < 10; ++s) {
        ASSERT_TRUE(panel.slot_widgets.at({0, s})->pixmap.has_value());
        EXPECT_EQ(panel.slot_widgets.at({0, s})->pixmap->size(), QSize(43, 19));
        EXPECT_FALSE(panel.slot_widgets.at({2, s})->pixmap.has_value());
    }
    EXPECT_EQ(lines_with("[HEADER] NMS sonrasi"),
              std::vector<std::string>{"[HEADER] NMS sonrasi: 3 bar | xs=[100, 500, 800]"});
    EXPECT_EQ(lines_with("[HEADER] F1 "),
              std::vector<std::string>{"[HEADER] F1 bx=500 by=300 bw=60 bh=249 top_off=30 slot_h=20.9 ix=506 iw=43"});
    EXPECT_EQ(lines_with("[HEADER] Ham esleme: ").size(), 1u);
    EXPECT_EQ(lines_with("[HEADER] Yuklendi: ").size(), 1u);
}

TEST_F(DetectionTest, LabelsForOneTwoAndFiveHeaders) {
    use_header(header);
    struct Case {
        std::vector<int> xs;
        QString label;
        std::vector<int> bar_xs;
    };
    const Case cases[] = {
        {{300}, QStringLiteral("✓ 0 bar:  [Skilleri Isaretleyip Kalibre Edin.]"), {}},
        {{0, 300}, QStringLiteral("✓ 1 bar: F1 [Skilleri Isaretleyip Kalibre Edin.]"), {300}},
        {{20, 140, 260, 380, 500},
         QStringLiteral("✓ 3 bar: F1, F2, F3 |  [Skilleri Isaretleyip Kalibre Edin.]"),
         {140, 260, 380}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        fake.paint([](cv::Mat& s) { s.setTo(BACKGROUND); });
        for (int x : c.xs) paint_bgr(header, x, 100);
        panel.slot_state.set_baselines({{{0, 0}, 0.2}});
        panel._detect_bars_by_header();
        ASSERT_TRUE(settle());
        EXPECT_EQ(panel.lbl_detect->text(), c.label);
        std::vector<int> bar_xs;
        for (const BarRect& b : panel.slot_state.bars()) bar_xs.push_back(static_cast<int>(b.x));
        EXPECT_EQ(bar_xs, c.bar_xs);
        EXPECT_EQ(panel.slot_state.areas().size(), c.bar_xs.size() * 10);
        EXPECT_FALSE(panel.slot_state.baseline({0, 0}));  // emptied by every run that keeps a header
    }
}

TEST_F(DetectionTest, TheDriverFallsBackToUskoThenPvpAndAlwaysAsksLast) {
    // No header, no full-bar template anywhere: header, usko, pvp, dialog.
    panel._detect_bars_auto();
    ASSERT_TRUE(settle());
    EXPECT_EQ(repo.server.request_log(),
              (std::vector<std::string>{"bar_header.png", "skillbar_template.png", "skillbar_templatePVP.png",
                                        "skillbar_template.png", "skillbar_templatePVP.png"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Skill Kontrolü"));
    EXPECT_EQ(label_at_box[0], QStringLiteral("skillbar_template.png bulunamadi!"));
    EXPECT_EQ(lines_with("[DETECT] "), std::vector<std::string>{"[DETECT] DPI Scale: 1.00"});
}

TEST_F(DetectionTest, UskoFindsTheBarsAndPvpDoesNotRun) {
    const cv::Mat bar = noise(40, 400, 3);
    repo.serve("skillbar_template.png", bar);
    paint_bgr(bar, 30, 300);   // main bar
    paint_bgr(bar, 100, 200);  // F1: the worked slot geometry
    fake.set_dpi(120);
    panel._detect_bars_auto();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel.lbl_detect->text(),
              QStringLiteral("✓ 1 bar: F1 [Kullanılacak Skilleri İşaretleyip Kalibre Edin.]"));
    EXPECT_EQ(repo.server.requests("skillbar_template.png"), 1);
    EXPECT_EQ(panel._active_tmpl_cfg, &TEMPLATES[0]);
    const int ys[] = {249, 280, 312, 344, 376, 408, 440, 472, 504, 535};
    const auto areas = panel.slot_state.areas();
    for (int s = 0; s < 10; ++s) EXPECT_EQ(areas.at({0, s}), (SlotArea{104, ys[s], 29, 30})) << s;
    EXPECT_EQ(lines_with("[DETECT] "), std::vector<std::string>{"[DETECT] DPI Scale: 1.25"});
    EXPECT_EQ(input::DPI_SCALE.load(), 1.25);
    ASSERT_EQ(boxes.size(), 1u);
    input::DPI_SCALE = 1.0;
}

TEST_F(DetectionTest, TheSecondTemplateWinsWithMoreBarsAndGivesItsRatios) {
    const cv::Mat usko = noise(40, 400, 3), pvp = noise(40, 400, 4);
    repo.serve("skillbar_template.png", usko);
    repo.serve("skillbar_templatePVP.png", pvp);
    paint_bgr(usko, 30, 300);
    paint_bgr(pvp, 100, 200);
    paint_bgr(pvp, 200, 200);
    panel._detect_bars(QStringLiteral("usko"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel._active_tmpl_cfg, &TEMPLATES[1]);
    EXPECT_EQ(panel.lbl_detect->text(),
              QStringLiteral("✓ 1 bar: F1 [Kullanılacak Skilleri İşaretleyip Kalibre Edin.]"));
    EXPECT_EQ(panel._dbg_all_xs, (std::vector<int>{100, 200}));
    EXPECT_EQ(panel._dbg_final_xs, std::vector<int>{200});
    // Entry 1's ratios: (200, 200, 40, 400) gives slot 0 at (203, 250, 32, 30).
    EXPECT_EQ(*panel.slot_state.area({0, 0}), (SlotArea{203, 250, 32, 30}));

    // Templates that match nothing: the first entry again, the old bars stay.
    fake.paint([](cv::Mat& s) { s.setTo(BACKGROUND); });
    panel._detect_bars(QStringLiteral("pvp"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel._active_tmpl_cfg, &TEMPLATES[0]);
    EXPECT_EQ(panel.lbl_detect->text(), QStringLiteral("Bar bulunamadi!"));
    EXPECT_EQ(panel.lbl_detect->styleSheet(), DETECT_FAIL_STYLE);
    EXPECT_EQ(panel.slot_state.bars().size(), 1u);
}

TEST_F(DetectionTest, AFailedGrabEndsTheRunInTheLabelWithoutADialog) {
    use_header(header);
    fake.set_grab_fails(true);
    panel.btn_detect_usko->click();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(panel.lbl_detect->text().startsWith(QStringLiteral("Hata: ")))
        << panel.lbl_detect->text().toStdString();
    EXPECT_EQ(panel.lbl_detect->styleSheet(), DETECT_FAIL_STYLE);
    EXPECT_TRUE(boxes.empty());
    fake.set_grab_fails(false);
    // The claim was let go: the next click runs and asks.
    panel.btn_detect_usko->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DetectionTest, ClicksWhileARunHoldsTheClaimDoNothing) {
    // The dialog's event loop would deliver these clicks in the middle of the run.
    std::vector<QString> calib_labels;
    dialogs::set_message_handler([&](const dialogs::MessageRequest& r) -> dialogs::MessageAnswer {
        boxes.push_back(r);
        panel.btn_detect_usko->click();
        panel.btn_calib->click();
        calib_labels.push_back(panel.lbl_calib->text());
        return 0;
    });
    panel.btn_detect_usko->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(calib_labels, std::vector<QString>{QStringLiteral("Kalibrasyon: Yapilmadi")});
    panel.btn_calib->click();
    EXPECT_EQ(panel.lbl_calib->text(), QStringLiteral("Once 'Skilleri Algila' bas!"));
}

// The templates come from a worker: while a slow repository answers, the event
// loop keeps turning, the label names the step under way, a second click and
// a calibration do nothing, and the claim is held until the dialog has been
// answered.
TEST_F(DetectionTest, FetchesLeaveTheEventLoopFreeAndTheClaimLastsToTheDialog) {
    using Route = testsupport::HttpTestServer::Route;
    using std::chrono::milliseconds;
    repo.server.route("bar_header.png", Route::answer(404).after(milliseconds(300)));
    repo.server.route("skillbar_template.png", Route::answer(404).after(milliseconds(600)));
    repo.server.route("skillbar_templatePVP.png", Route::answer(404).after(milliseconds(300)));
    std::vector<bool> held_at_box;
    dialogs::set_message_handler([&](const dialogs::MessageRequest& r) -> dialogs::MessageAnswer {
        boxes.push_back(r);
        held_at_box.push_back(panel._slot_job_busy.is_set());
        return true;
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    panel.btn_detect_usko->click();
    EXPECT_EQ(panel.lbl_detect->text(), QStringLiteral("Header taranıyor..."));
    EXPECT_EQ(panel._downloads.pending(), 1u);
    ASSERT_TRUE(testsupport::wait_until([&] { return repo.server.requests("skillbar_template.png") == 1; },
                                        std::chrono::seconds(5)));
    EXPECT_EQ(panel.lbl_detect->text(), QStringLiteral("bar_header.png bulunamadi!"));
    EXPECT_TRUE(panel._slot_job_busy.is_set());
    panel.btn_detect_usko->click();
    panel.btn_calib->click();
    EXPECT_EQ(panel.lbl_calib->text(), QStringLiteral("Kalibrasyon: Yapilmadi"));

    ASSERT_TRUE(settle());
    EXPECT_EQ(repo.server.request_log(),
              (std::vector<std::string>{"bar_header.png", "skillbar_template.png", "skillbar_templatePVP.png",
                                        "skillbar_template.png", "skillbar_templatePVP.png"}));
    EXPECT_EQ(held_at_box, std::vector<bool>{true});
    EXPECT_FALSE(panel._slot_job_busy.is_set());
    // 2.1 s of answers: up to 210 ticks while the fetches ran (a run that
    // blocked would let a few through, at its processEvents calls).
    EXPECT_GE(ticks, 30);
}

TEST_F(DetectionTest, TheManualSaveWaitsForNoRunAndTakesTheClaimItself) {
    panel.slot_state.set_areas({{{0, 0}, SlotArea{10, 10, 34, 34}}});
    ManuelTemplateWindow manual(&panel);
    manual.refresh_slots();
    manual.show();
    {
        const auto held = panel._slot_job_busy.try_claim();  // a detection or calibration under way
        manual._save_position();
        EXPECT_TRUE(manual.isVisible());
        EXPECT_EQ(panel.slot_state.areas().size(), 1u);
    }
    manual._save_position();
    EXPECT_FALSE(manual.isVisible());
    EXPECT_EQ(panel.slot_state.areas().size(), 30u);
    EXPECT_FALSE(panel._slot_job_busy.is_set());
}

TEST_F(DetectionTest, TheDialogsManualAnswerOpensOneWindowBesidePanel) {
    answers = {1, false, 0};  // manual, Esc (manual), accept
    panel.move(200, 100);
    panel._show_skill_confirm_dialog();
    ASSERT_TRUE(panel._manuel_tmpl_win);
    auto* first = panel._manuel_tmpl_win.get();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), QPoint(panel.x() + panel.width() + 10, panel.y()));
    first->move(5, 5);
    panel.move(300, 120);
    panel._show_skill_confirm_dialog();
    EXPECT_EQ(panel._manuel_tmpl_win.get(), first);
    EXPECT_EQ(first->pos(), QPoint(panel.x() + panel.width() + 10, panel.y()));
    first->hide();
    panel._show_skill_confirm_dialog();
    EXPECT_FALSE(first->isVisible());

    ASSERT_EQ(boxes.size(), 3u);
    const dialogs::MessageRequest& box = boxes[0];
    EXPECT_EQ(box.parent, &panel);
    EXPECT_TRUE(box.rich_text);
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0].text, QStringLiteral("✅  Skiller Doğru"));
    EXPECT_EQ(box.buttons[1].text, QStringLiteral("🖱  Manuel Seçeceğim"));
    EXPECT_EQ(box.buttons[1].role, dialogs::ButtonRole::Reject);
    EXPECT_EQ(box.default_button, 0);
}

TEST_F(DetectionTest, EscOnTheRealDialogChoosesManual) {
    dialogs::set_message_handler(nullptr);
    QTimer::singleShot(50, [] {
        if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
    });
    panel._show_skill_confirm_dialog();
    ASSERT_TRUE(panel._manuel_tmpl_win);
    EXPECT_TRUE(panel._manuel_tmpl_win->isVisible());
}

namespace {

class CalibrationTest : public DetectionTest {
protected:
    // Bar 0 and bar 1 at 34 x 34 slots, 40 px apart, on green.
    void lay_out_slots(int bars = 2) {
        std::map<SlotKey, SlotArea> areas;
        for (int b = 0; b < bars; ++b)
            for (int s = 0; s < 10; ++s) areas[{b, s}] = SlotArea{100 + 60 * b, 100 + 40 * s, 34, 34};
        panel.slot_state.set_areas(areas);
        for (const auto& [key, a] : areas) paint_fill({a.x, a.y, a.w, a.h}, {0, 200, 0});
    }
    void tick(SlotKey key) { panel.slot_chks.at(key)->setChecked(true); }
    bool ticked(SlotKey key) { return panel.slot_chks.at(key)->isChecked(); }
};

}  // namespace

TEST_F(CalibrationTest, WithoutAreasOnlyTheLabelChanges) {
    input::DPI_SCALE = 1.5;
    panel.slot_state.set_scan_order({{0, 1}});
    panel._calibrate();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel.lbl_calib->text(), QStringLiteral("Once 'Skilleri Algila' bas!"));
    EXPECT_EQ(input::DPI_SCALE.load(), 1.5);
    EXPECT_EQ(panel.slot_state.scan_order(), (std::vector<SlotKey>{{0, 1}}));
    EXPECT_TRUE(boxes.empty());
    input::DPI_SCALE = 1.0;
}

TEST_F(CalibrationTest, ClashingKeysAreUntickedAfterTheBox) {
    lay_out_slots();
    panel.lf_key_panel->setCurrentText(QStringLiteral("9"));  // the same as the minor key
    tick({0, 0});                                             // "1": free
    tick({1, 6});                                             // "7": the HP key
    tick({0, 8});                                             // "9": minor and Light Feet
    panel._calibrate();
    ASSERT_TRUE(settle());
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Çakışma Uyarısı"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Asagidaki slotlarin tuslari HP/MP/Minor/LF ile cakisiyor:\n\n"
                                            "F1 Slot 9 (Tus:9)\nF2 Slot 7 (Tus:7)\n\nLutfen tiklerini kaldir."));
    EXPECT_EQ(boxes[0].kind, dialogs::MessageKind::Warning);
    EXPECT_TRUE(ticked({0, 0}));
    EXPECT_FALSE(ticked({1, 6}));
    EXPECT_FALSE(ticked({0, 8}));
    // The unticked slots still get a baseline, but no place in the scan order.
    EXPECT_TRUE(panel.slot_state.baseline({1, 6}));
    EXPECT_EQ(panel.slot_state.scan_order(), (std::vector<SlotKey>{{0, 0}}));
    EXPECT_EQ(panel.lbl_calib->text(), QStringLiteral("✓ 1 slot kalibrasyon — 0 skill tanindi"));
}

TEST_F(CalibrationTest, MissingAreasBaselinesRecognitionAndSummary) {
    lay_out_slots(1);
    // F1 slot 4 shows the Jab icon, slot 2 is black, slot 6 red; F3 slot 5
    // has no area.
    const cv::Mat jab = noise(34, 34, 9);
    paint_bgr(jab, 100, 100 + 40 * 3);
    paint_fill({100, 100 + 40 * 1, 34, 34}, {0, 0, 0});
    paint_fill({100, 100 + 40 * 5, 34, 34}, {0, 0, 255});
    repo.serve("Skiller/Jab.png", jab);
    tick({0, 1});
    tick({0, 3});
    tick({2, 4});
    panel.slot_state.add_active({0, 3});
    panel._calibrate();
    ASSERT_TRUE(settle());

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Algılama Eksik"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\n\nF3 Slot 5\n\n"))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[1].title, QStringLiteral("Skill Tanıma Uyarısı"));

    EXPECT_DOUBLE_EQ(*panel.slot_state.baseline({0, 1}), 0.0);
    EXPECT_DOUBLE_EQ(*panel.slot_state.baseline({0, 5}), 1.0);  // unticked slots get one too
    EXPECT_FALSE(panel.slot_state.baseline({2, 4}));
    EXPECT_EQ(panel.slot_state.skill_name({0, 3}), "Jab");
    EXPECT_EQ(panel.slot_widgets.at({0, 3})->skill_name, "Jab");
    EXPECT_FALSE(panel.slot_state.skill_name({0, 1}));
    EXPECT_FALSE(panel.slot_state.is_active({0, 3}));
    EXPECT_EQ(panel.slot_state.scan_order(), (std::vector<SlotKey>{{0, 1}, {0, 3}}));
    EXPECT_EQ(panel.slot_widgets.at({0, 3})->ready, true);
    EXPECT_EQ(panel.lbl_calib->text(), QStringLiteral("✓ 2 slot kalibrasyon — 1 skill tanindi"));

    EXPECT_EQ(lines_with("[CALIB] "),
              (std::vector<std::string>{"[CALIB] F1S2 taranıyor...", "[CALIB] F1S4 taranıyor..."}));
    EXPECT_EQ(lines_with("[MATCH] "),
              (std::vector<std::string>{"[MATCH] ✗ F1 Slot  2  →  (tanınamadı — eşik altı)",
                                        "[MATCH] ✓ F1 Slot  4  →  Jab                   CD: 5200ms"}));
    EXPECT_EQ(lines_with("[CALİB] "), std::vector<std::string>{"[CALİB] ✓ 2 slot kalibrasyon — 1 skill tanindi"});
}

TEST_F(CalibrationTest, EveryTickedSlotRecognisedOpensNoBox) {
    lay_out_slots(1);
    const cv::Mat spike = noise(34, 34, 4);
    paint_bgr(spike, 100, 140);
    write_file(repo.program_dir.path() / "Spike.png", png_bytes(spike));
    tick({0, 1});  // key "2": slot 1 would clash with the Light Feet key "1"
    panel._calibrate();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(panel.lbl_calib->text(), QStringLiteral("✓ 1 slot kalibrasyon — 1 skill tanindi"));
}
