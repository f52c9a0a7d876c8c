// The real program under Xvfb finds the skill bars that a window of the
// test's own paints (four bars under their headers, skill icons in some
// slots), with the header and the icons from a local repository: the attack
// panel's detect button, Enter on the confirmation dialog, three slots ticked
// and the calibrate button, all through the program's own widgets; its lines
// give the display scale and name the painted skills. Then the same skills
// once more through the manual placement window.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QLayout>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "a/main_window.hpp"
#include "atak_panel/atak_panel.hpp"
#include "atak_panel/bar_layout.hpp"
#include "atak_panel/manual_placement.hpp"
#include "platform/platform.hpp"
#include "support/http_server.hpp"
#include "support/support.hpp"
#include "support/template_repo.hpp"
#include "support/x11_program.hpp"
#include "support/x11_test_window.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using atak_panel::SlotKey;

namespace {

// Where the controls lie inside the main window and the docked attack panel,
// read from windows of the same build laid out in this process and never
// mapped.
struct ControlPoints {
    QPoint atak_btn, detect, calib, close_btn;
    std::map<SlotKey, QPoint> slot_boxes;
    // The manual placement window: its F-column cells, its save button.
    std::map<SlotKey, QRect> cells;
    QPoint save;
};

ControlPoints control_points(const std::vector<SlotKey>& keys) {
    a::Main probe;
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    probe.show();
    probe.L->activate();
    atak_panel::AtakPanel& panel = *probe.atak_panel;
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    QApplication::processEvents();
    auto centre = [](QWidget* w, QWidget* top) { return w->mapTo(top, QPoint(w->width() / 2, w->height() / 2)); };
    ControlPoints p;
    p.atak_btn = centre(probe.atak_btn, &probe);
    p.close_btn = centre(probe.close_btn, &probe);
    p.detect = centre(panel.btn_detect_usko, &panel);
    p.calib = centre(panel.btn_calib, &panel);
    atak_panel::ManuelTemplateWindow manual(&panel);
    manual.setAttribute(Qt::WA_DontShowOnScreen);
    manual.show();
    QApplication::processEvents();
    for (const SlotKey& k : keys) {
        QWidget* box = panel.slot_chks.at(k);
        p.slot_boxes[k] = box->mapTo(&panel, QPoint(7, box->height() / 2));
        QWidget* cell = manual.cell_widgets.at({k.bar + 1, k.slot});
        p.cells[k] = QRect(cell->mapTo(&manual, QPoint(0, 0)), cell->size());
    }
    p.save = centre(manual.btn_save, &manual);
    manual.hide();
    panel.hide();
    probe.hide();
    return p;
}

cv::Mat resized(const cv::Mat& img, cv::Size size) {
    cv::Mat out;
    cv::resize(img, out, size, 0, 0, cv::INTER_AREA);
    return out;
}

void press_key(std::uint8_t vk) {
    platform::keybd_event(vk, 0, 0, 0);
    std::this_thread::sleep_for(40ms);
    platform::keybd_event(vk, 0, 2, 0);
}

// Drags with the left button from (x, y) by (dx, dy), in ten steps.
void drag(int x, int y, int dx, int dy) {
    platform::SetCursorPos(x, y);
    std::this_thread::sleep_for(50ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(30ms);
        platform::SetCursorPos(x + dx * step / 10, y + dy * step / 10);
    }
    std::this_thread::sleep_for(100ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

using AtakDetection = testsupport::ProgramOnDisplay;

TEST_F(AtakDetection, DetectEnterTickCalibrateNamesThePaintedSkills) {
    const char* scale_env = std::getenv("ORVANE_E2E_DPI_SCALE");
    const std::string scale = scale_env ? scale_env : "1.00";

    testsupport::TempDir dir;
    testsupport::HttpTestServer repo;
    const cv::Mat header = testsupport::test_image(60, 30, 3, 1);
    const cv::Mat spike = testsupport::test_image(36, 36, 3, 2), jab = testsupport::test_image(36, 36, 3, 3),
                  cut = testsupport::test_image(36, 36, 3, 4);
    repo.route("bar_header.png", testsupport::HttpTestServer::Route::ok(testsupport::png_bytes(header)));
    repo.route("Skiller/Spike.png", testsupport::HttpTestServer::Route::ok(testsupport::png_bytes(spike)));
    repo.route("Skiller/Jab.png", testsupport::HttpTestServer::Route::ok(testsupport::png_bytes(jab)));
    repo.route("Skiller/Cut.png", testsupport::HttpTestServer::Route::ok(testsupport::png_bytes(cut)));
    testsupport::ScopedEnv repo_env("ORVANE_TEMPLATE_REPO_BASE", repo.base_url());
    testsupport::ScopedEnv temp_env("ORVANE_TEMP_DIR", (dir.path() / "probe").string());

    // F1 slot 2 Spike, F1 slot 3 Jab, F2 slot 4 Cut (keys 2, 3, 4: no potion
    // or Light Feet key).
    const std::vector<std::pair<SlotKey, cv::Mat>> painted{{{0, 1}, spike}, {{0, 2}, jab}, {{1, 3}, cut}};
    std::vector<SlotKey> keys;
    for (const auto& [k, icon] : painted) keys.push_back(k);
    const ControlPoints at = control_points(keys);

    QProcessEnvironment env = testsupport::program_environment(dir.path(), QString::fromStdString(repo.base_url()),
                                                               QStringLiteral("https://product.test/orvane-e2e"));
    QProcess program;
    auto g = start_program(program, env, QProcess::MergedChannels);
    ASSERT_TRUE(g.has_value()) << "no window titled Orvane";
    std::string out;
    auto read_out = [&] { out += program.readAllStandardOutput().toStdString(); };
    std::this_thread::sleep_for(700ms);

    // The bars' window in the left part of the screen, clear of the program's
    // windows (the main window and the panel docked at its right).
    const int wx = 0, wy = 120, ww = 700, wh = 400;
    if (g->x < wx + ww) {
        // Drag the main window by its status line's row to the right.
        drag(g->x + 200, g->y + 75, 1000 - g->x, 0);
        ASSERT_TRUE(testsupport::wait_until(
            [&] {
                auto now = testsupport::find_top_level_window(dpy, "Orvane");
                return now && now->x == 1000;
            },
            5s))
            << "the main window did not follow the drag";
        g = testsupport::find_top_level_window(dpy, "Orvane");
    }
    testsupport::X11TestWindow bars(wx, wy, ww, wh);
    cv::Mat picture(wh, ww, CV_8UC3, cv::Scalar(30, 30, 30));
    const int header_xs[] = {20, 180, 340, 500};
    for (int b = 0; b < 4; ++b) {
        header.copyTo(picture(cv::Rect(header_xs[b], 40, 60, 30)));
        if (b == 0) continue;  // the game's main bar
        const atak_panel::HeaderBar bar = atak_panel::header_bar_geometry(
            {header_xs[b], 40, 60, 30, 1.0, 1.0}, atak_panel::TEMPLATES[0].ratios.top,
            atak_panel::TEMPLATES[0].ratios.padx, atak_panel::TEMPLATES[0].ratios.iconw);
        for (const auto& [k, icon] : painted)
            if (k.bar == b - 1) {
                const cv::Rect r = bar.slot_rects[static_cast<std::size_t>(k.slot)];
                resized(icon, r.size()).copyTo(picture(r));
            }
    }
    bars.paint(picture);

    auto click = [&](int x, int y) {
        testsupport::left_click(x, y);
        std::this_thread::sleep_for(300ms);
    };
    std::this_thread::sleep_for(700ms);
    click(g->x + at.atak_btn.x(), g->y + at.atak_btn.y());
    const int px = g->x + g->w, py = g->y;  // the docked panel
    // The panel's frame shows at the main window's right edge.
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            const cv::Mat px_shot = platform::grab_screen({px + 20, py + 20, 1, 1});
            return !px_shot.empty() && px_shot.at<cv::Vec4b>(0, 0)[0] == 40;
        },
        5s))
        << "the attack panel did not open";
    click(px + at.detect.x(), py + at.detect.y());

    const auto box = testsupport::wait_for_top_level_window(dpy, "Skill Kontrolü", 30s);
    {
        // The screen with the dialog up, saved in the build tree.
        cv::Mat shot = platform::grab_screen({0, 0, 1920, 1080});
        const char* tmp = std::getenv("ORVANE_TEST_TMP");
        cv::imwrite((std::filesystem::path(tmp ? tmp : ".").parent_path() / "atak_detection_e2e.png").string(), shot);
    }
    read_out();
    ASSERT_TRUE(box.has_value()) << "no confirmation dialog; the program wrote:\n" << out;
    platform::SetCursorPos(box->x + box->w / 2, box->y + 10);
    std::this_thread::sleep_for(300ms);
    press_key(13);
    ASSERT_TRUE(
        testsupport::wait_until([&] { return !testsupport::find_top_level_window(dpy, "Skill Kontrolü"); }, 10s))
        << "Enter did not close the dialog";

    for (const auto& [k, p] : at.slot_boxes) click(px + p.x(), py + p.y());
    click(px + at.calib.x(), py + at.calib.y());
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            read_out();
            return out.find("[CALİB] ") != std::string::npos;
        },
        60s))
        << out;

    EXPECT_NE(out.find("[DETECT] DPI Scale: " + scale + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[HEADER] NMS sonrasi: 4 bar | xs=[20, 180, 340, 500]"), std::string::npos) << out;
    EXPECT_NE(out.find("[MATCH] ✓ F1 Slot  2  →  Spike"), std::string::npos) << out;
    EXPECT_NE(out.find("[MATCH] ✓ F1 Slot  3  →  Jab"), std::string::npos) << out;
    EXPECT_NE(out.find("[MATCH] ✓ F2 Slot  4  →  Cut"), std::string::npos) << out;
    EXPECT_NE(out.find("[CALİB] ✓ 3 slot kalibrasyon — 3 skill tanindi"), std::string::npos) << out;

    // Detect again and answer Esc: the manual placement window opens beside
    // the panel. Dragged so that its F-columns' cells lie on icons painted
    // for them and saved, its cells become the slots; calibration then finds
    // the same skills, in pictures taken after the window was gone.
    click(px + at.detect.x(), py + at.detect.y());
    const auto box2 = testsupport::wait_for_top_level_window(dpy, "Skill Kontrolü", 30s);
    ASSERT_TRUE(box2.has_value()) << "no second confirmation dialog";
    platform::SetCursorPos(box2->x + box2->w / 2, box2->y + 10);
    std::this_thread::sleep_for(300ms);
    press_key(27);
    const int mx = px + 340 + 10, my = py;  // beside the panel
    const int tx = 100, ty = wy + 20;       // where it is dragged, over the bars' window
    std::this_thread::sleep_for(700ms);
    drag(mx + 60, my + 14, tx - mx, ty - my);
    std::this_thread::sleep_for(300ms);
    cv::Mat manual_picture(wh, ww, CV_8UC3, cv::Scalar(30, 30, 30));
    for (const auto& [k, icon] : painted) {
        const QRect c = at.cells.at(k);
        resized(icon, {c.width(), c.height()})
            .copyTo(manual_picture(cv::Rect(tx - wx + c.x(), ty - wy + c.y(), c.width(), c.height())));
    }
    bars.paint(manual_picture);
    click(tx + at.save.x(), ty + at.save.y());
    std::this_thread::sleep_for(700ms);
    click(px + at.calib.x(), py + at.calib.y());
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            read_out();
            return count_of(out, "[CALİB] ") >= 2;
        },
        60s))
        << out;
    EXPECT_EQ(count_of(out, "[MATCH] ✓ F1 Slot  2  →  Spike"), 2u) << out;
    EXPECT_EQ(count_of(out, "[MATCH] ✓ F1 Slot  3  →  Jab"), 2u) << out;
    EXPECT_EQ(count_of(out, "[MATCH] ✓ F2 Slot  4  →  Cut"), 2u) << out;
    EXPECT_EQ(count_of(out, "[CALİB] ✓ 3 slot kalibrasyon — 3 skill tanindi"), 2u) << out;
    // Each grab is the painted icon itself, without the placement window's
    // cell outline: every recognised icon scores the full 1.2, both times.
    EXPECT_EQ(count_of(out, "  [MATCH] ✓ F1S2 → Spike (1.2000)"), 2u) << out;
    EXPECT_EQ(count_of(out, "  [MATCH] ✓ F1S3 → Jab (1.2000)"), 2u) << out;
    EXPECT_EQ(count_of(out, "  [MATCH] ✓ F2S4 → Cut (1.2000)"), 2u) << out;

    testsupport::left_click(g->x + at.close_btn.x(), g->y + at.close_btn.y());
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
}
