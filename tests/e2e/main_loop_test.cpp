// The real program under Xvfb reads the HP and MP bars that a test window
// paints, shows them in its progress bars, starts and stops on Delete and
// taps the potion keys into the focused window as the bars fall.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QLayout>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "a/main_window.hpp"
#include "platform/keymap.hpp"
#include "platform/platform.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/support.hpp"
#include "support/x11_program.hpp"
#include "support/x11_windows.hpp"
#include "support/template_repo.hpp"
#include "support/x11_test_window.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::X11InputEvent;

namespace {

// Where the main window's controls lie inside it, taken from a window built
// in this process with the same fonts.
struct Layout {
    QRect hp_prog, mp_prog, hp_pot_chk, mp_pot_chk;
};

Layout main_window_layout(const fs::path& scratch) {
    testsupport::ScopedEnv temp("ORVANE_TEMP_DIR", (scratch / "cache").string());
    testsupport::ScopedEnv program("ORVANE_PROGRAM_DIR", (scratch / "program").string());
    testsupport::ScopedEnv repo(
        "ORVANE_TEMPLATE_REPO_BASE",
        "http://127.0.0.1:" + std::to_string(testsupport::HttpTestServer::refused_port()) + "/");
    fs::create_directories(scratch / "cache");
    fs::create_directories(scratch / "program");
    a::Main w;
    w.L->activate();
    auto in_window = [&](QWidget* child) { return QRect(child->mapTo(&w, QPoint(0, 0)), child->size()); };
    return Layout{in_window(w.hp_prog), in_window(w.mp_prog), in_window(w.hp_pot_chk), in_window(w.mp_pot_chk)};
}

// The share of a progress bar's inner width that its chunk covers, in per
// cent, read from the screen: the chunk is the only strongly coloured part.
int shown_percent(const QRect& bar_on_screen, bool red) {
    const cv::Mat shot =
        platform::grab_screen({bar_on_screen.x(), bar_on_screen.y(), bar_on_screen.width(), bar_on_screen.height()});
    if (shot.empty()) return -1;
    const int row = shot.rows / 2;
    int covered = 0;
    const int inner = shot.cols - 2;  // inside the 1 px border
    for (int c = 1; c <= inner; ++c) {
        const cv::Vec4b p = shot.at<cv::Vec4b>(row, c);
        const int lead = red ? p[2] : p[0];
        const int other = red ? std::max(p[0], p[1]) : p[2];
        if (lead >= 90 && lead > other + 50) ++covered;
    }
    return covered * 100 / inner;
}

// The test's own window: the anchor and the two bars below it.
struct BarScene {
    static constexpr int W = 240, H = 60;
    static constexpr int ANCHOR_X = 10, ANCHOR_Y = 10;
    // Bars under the anchor's middle, GAP pixels below it.
    static constexpr int BAR_X = ANCHOR_X + 13, BAR_Y = ANCHOR_Y + 6 + 2;

    cv::Mat anchor = testsupport::test_image(26, 6, 3, 42);

    // Fill the given share of each bar's measured columns (186 of 196 at
    // 1920 pixels: 5 are trimmed at each end).
    cv::Mat picture(int hp_cols, int mp_cols) const {
        cv::Mat img(H, W, CV_8UC3, cv::Scalar(24, 24, 24));
        anchor.copyTo(img(cv::Rect(ANCHOR_X, ANCHOR_Y, 26, 6)));
        auto bar = [&](int y, int filled, cv::Scalar colour) {
            img(cv::Rect(BAR_X, y, 196, 16)).setTo(cv::Scalar(50, 50, 50));
            img(cv::Rect(BAR_X, y, 5 + filled, 16)).setTo(colour);
        };
        bar(BAR_Y, hp_cols, cv::Scalar(20, 20, 220));
        bar(BAR_Y + 16, mp_cols, cv::Scalar(220, 70, 10));
        return img;
    }
};

// Filled columns for a reading of pct: the fewest that truncate to it.
int cols_for(int pct) { return (pct * 186 + 99) / 100; }

std::string dbg(const std::string& msg) { return "[HPMP-DEBUG] " + msg; }

class ProgramOutput {
public:
    explicit ProgramOutput(QProcess& p) : p_(p) {}
    std::vector<std::string> lines() {
        p_.waitForReadyRead(20);
        buffer_ += p_.readAllStandardOutput().toStdString();
        std::vector<std::string> out;
        std::istringstream in(buffer_);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

private:
    QProcess& p_;
    std::string buffer_;
};

bool contains_run(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
    return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

std::size_t key_downs(const testsupport::X11TestWindow& win, unsigned keycode) {
    const auto ev = win.events();
    return static_cast<std::size_t>(std::count_if(ev.begin(), ev.end(), [&](const X11InputEvent& e) {
        return e.type == X11InputEvent::Type::KeyDown && e.code == keycode;
    }));
}

void press_delete() {
    platform::keybd_event(static_cast<std::uint8_t>(platform::VK_DELETE), 0, 0, 0);
    std::this_thread::sleep_for(120ms);  // several ticks see it held: still one toggle
    platform::keybd_event(static_cast<std::uint8_t>(platform::VK_DELETE), 0, platform::KEYEVENTF_KEYUP, 0);
}

// Starts the program with the scene's anchor beside it and no repository.
void start_with_anchor(QProcess& program, const char* binary, const fs::path& dir, const BarScene& scene) {
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::HttpTestServer::refused_port());
    program.setProcessEnvironment(testsupport::program_environment(dir, nowhere, nowhere));
    testsupport::write_file(dir / "program" / "hpmp.png", testsupport::png_bytes(scene.anchor));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.setReadChannel(QProcess::StandardOutput);
    program.start(QString::fromUtf8(binary), QStringList{});
}

}  // namespace

using MainLoop = testsupport::ProgramOnDisplay;

TEST_F(MainLoop, FindsTheBarsShowsTheirFillAndTapsThePotionKeys) {
    testsupport::TempDir dir;
    const Layout layout = main_window_layout(dir.path() / "layout");
    ASSERT_GT(layout.hp_prog.width(), 100);

    const BarScene scene;
    QProcess program;
    start_with_anchor(program, binary, dir.path(), scene);
    ASSERT_TRUE(program.waitForStarted(10000));
    ProgramOutput out(program);

    std::optional<testsupport::X11WindowGeometry> g;
    ASSERT_TRUE(testsupport::wait_until(
        [&] { return (g = testsupport::find_top_level_window(dpy, "Orvane")).has_value(); }, 30s));

    // The test window goes in the searched top-left quarter, clear of the main window.
    const QRect main_rect(g->x, g->y, g->w, g->h);
    std::optional<QPoint> place;
    for (QPoint p : {QPoint(600, 200), QPoint(40, 300), QPoint(600, 420), QPoint(40, 40)})
        if (!main_rect.intersects(QRect(p, QSize(BarScene::W, BarScene::H)))) {
            place = p;
            break;
        }
    ASSERT_TRUE(place.has_value());
    testsupport::X11TestWindow win(place->x(), place->y(), BarScene::W, BarScene::H);
    win.paint(scene.picture(cols_for(60), cols_for(90)));

    // Found by the anchor: the exact lines of the locking pass.
    const int ax = place->x() + BarScene::ANCHOR_X, ay = place->y() + BarScene::ANCHOR_Y;
    const int bx = place->x() + BarScene::BAR_X, by = place->y() + BarScene::BAR_Y;
    const std::string hp_rect = "(" + std::to_string(bx) + ", " + std::to_string(by) + ", 196, 16)";
    const std::string mp_rect = "(" + std::to_string(bx) + ", " + std::to_string(by + 16) + ", 196, 16)";
    const std::vector<std::string> lock_lines = {
        dbg("ekran=1920x1080"),
        dbg("anchor: 26x6"),
        dbg("match: 1.0000 (" + std::to_string(ax) + ", " + std::to_string(ay) + ")"),
        dbg("[OK] bar=(" + std::to_string(bx) + "," + std::to_string(by) + ",196,16) hp=" + hp_rect + " mp=" + mp_rect),
        dbg("bulundu — konum kaydedildi, 3sn'de bir kontrol aktif"),
    };
    ASSERT_TRUE(testsupport::wait_until([&] { return contains_run(out.lines(), lock_lines); }, 15s)) << [&] {
        std::string all;
        for (const auto& l : out.lines()) all += l + "\n";
        return all;
    }();
    // The missing fallback is asked for at start and again at the passes.
    const auto lines = out.lines();
    EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind(dbg("fallback indirme hata: "), 0) == 0; }),
              1);

    // The progress bars show the painted fill (once the lock's outline overlay has gone).
    const QRect hp_on_screen = layout.hp_prog.translated(g->x, g->y);
    const QRect mp_on_screen = layout.mp_prog.translated(g->x, g->y);
    auto shows = [&](int hp, int mp) {
        return std::abs(shown_percent(hp_on_screen, true) - hp) <= 3 &&
               std::abs(shown_percent(mp_on_screen, false) - mp) <= 3;
    };
    EXPECT_TRUE(testsupport::wait_until([&] { return shows(60, 90); }, 15s))
        << "hp " << shown_percent(hp_on_screen, true) << " mp " << shown_percent(mp_on_screen, false);

    // Tick both potion boxes; the keys then go to the test window again.
    for (const QRect& box : {layout.hp_pot_chk, layout.mp_pot_chk})
        testsupport::left_click(g->x + box.x() + 8, g->y + box.center().y());
    std::this_thread::sleep_for(200ms);
    win.focus();

    const unsigned HP_KEY = 8 + 8;  // "7": scan code 8
    const unsigned MP_KEY = 9 + 8;  // "8": scan code 9

    // Stopped: HP at 60 presses nothing.
    win.clear_events();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(key_downs(win, HP_KEY) + key_downs(win, MP_KEY), 0u);

    // Full HP, MP 90: started, nothing is due.
    win.paint(scene.picture(cols_for(100), cols_for(90)));
    ASSERT_TRUE(testsupport::wait_until([&] { return shows(100, 90); }, 5s));
    press_delete();
    std::this_thread::sleep_for(300ms);
    win.clear_events();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(key_downs(win, HP_KEY) + key_downs(win, MP_KEY), 0u);

    // HP drops below 97: the HP key arrives within a few ticks, and keeps coming.
    auto t0 = std::chrono::steady_clock::now();
    win.paint(scene.picture(cols_for(80), cols_for(90)));
    ASSERT_TRUE(win.wait_for_events(1, 2s));
    ASSERT_TRUE(testsupport::wait_until([&] { return key_downs(win, HP_KEY) >= 3; }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    EXPECT_EQ(key_downs(win, MP_KEY), 0u);

    // MP below the limit (30) goes before HP.
    win.paint(scene.picture(cols_for(80), cols_for(20)));
    std::this_thread::sleep_for(300ms);
    win.clear_events();
    ASSERT_TRUE(testsupport::wait_until([&] { return key_downs(win, MP_KEY) >= 3; }, 2s));
    EXPECT_EQ(key_downs(win, HP_KEY), 0u);

    // HP full, MP below 80: the MP key tops up.
    win.paint(scene.picture(cols_for(100), cols_for(70)));
    std::this_thread::sleep_for(300ms);
    win.clear_events();
    ASSERT_TRUE(testsupport::wait_until([&] { return key_downs(win, MP_KEY) >= 3; }, 2s));
    EXPECT_EQ(key_downs(win, HP_KEY), 0u);

    // Stopped again: nothing more, though both bars call for a potion.
    win.paint(scene.picture(cols_for(50), cols_for(20)));
    press_delete();
    std::this_thread::sleep_for(300ms);
    win.clear_events();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(key_downs(win, HP_KEY) + key_downs(win, MP_KEY), 0u);
    EXPECT_TRUE(shows(50, 20)) << "the bars are still read while stopped";

    program.kill();
    program.waitForFinished(10000);
}

// Without a compositor a translucent window shows black where it is clear:
// the outline shown after a lock must leave the bars and the anchor visible,
// so the bar reading and the re-checks see them and a running bot goes on.
TEST_F(MainLoop, TheLockOutlineHidesNeitherTheBarsNorTheAnchor) {
    testsupport::TempDir dir;
    const Layout layout = main_window_layout(dir.path() / "layout");
    const BarScene scene;
    QProcess program;
    start_with_anchor(program, binary, dir.path(), scene);
    ASSERT_TRUE(program.waitForStarted(10000));
    ProgramOutput out(program);
    std::optional<testsupport::X11WindowGeometry> g;
    ASSERT_TRUE(testsupport::wait_until(
        [&] { return (g = testsupport::find_top_level_window(dpy, "Orvane")).has_value(); }, 30s));

    // HP potions on and the bot running before the bars are found.
    testsupport::left_click(g->x + layout.hp_pot_chk.x() + 8, g->y + layout.hp_pot_chk.center().y());
    std::this_thread::sleep_for(200ms);
    press_delete();

    const QRect main_rect(g->x, g->y, g->w, g->h);
    QPoint place(600, 200);
    if (main_rect.intersects(QRect(place, QSize(BarScene::W, BarScene::H)))) place = QPoint(40, 300);
    testsupport::X11TestWindow win(place.x(), place.y(), BarScene::W, BarScene::H);
    const cv::Mat picture = scene.picture(cols_for(60), cols_for(90));
    win.paint(picture);
    win.focus();
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            for (const auto& l : out.lines())
                if (l == dbg("bulundu — konum kaydedildi, 3sn'de bir kontrol aktif")) return true;
            return false;
        },
        15s));
    const auto locked = std::chrono::steady_clock::now();

    // Within the overlay's 4 s: the screen over the bars and the anchor is
    // what the test window paints.
    const int x0 = place.x() + BarScene::ANCHOR_X, y0 = place.y() + BarScene::ANCHOR_Y;
    const int covered_w = BarScene::BAR_X - BarScene::ANCHOR_X + 196,
              covered_h = BarScene::BAR_Y - BarScene::ANCHOR_Y + 32;
    const cv::Mat shot = platform::grab_screen({x0, y0, covered_w, covered_h});
    ASSERT_FALSE(shot.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - locked, 3s);
    cv::Mat bgr, diff;
    cv::cvtColor(shot, bgr, cv::COLOR_BGRA2BGR);
    const cv::Rect in_picture(BarScene::ANCHOR_X, BarScene::ANCHOR_Y, covered_w, covered_h);
    // The anchor's own rectangle and the bars' block: every pixel as painted.
    for (const cv::Rect r : {cv::Rect(0, 0, 26, 6), cv::Rect(BarScene::BAR_X - BarScene::ANCHOR_X,
                                                             BarScene::BAR_Y - BarScene::ANCHOR_Y, 196, 32)}) {
        cv::absdiff(bgr(r), picture(in_picture)(r), diff);
        EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << "covered pixels in " << r;
    }

    // The HP key keeps coming through the lock, the overlay's 4 s and two re-checks.
    const unsigned HP_KEY = 8 + 8;  // "7": scan code 8
    win.clear_events();
    std::this_thread::sleep_for(5s);
    const std::size_t taps = key_downs(win, HP_KEY);
    EXPECT_GT(taps, 100u) << "a 15 ms tick taps about 66 times a second";
    win.clear_events();
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(key_downs(win, HP_KEY), 5u) << "the bot is still on";
    for (const auto& l : out.lines()) EXPECT_EQ(l.find("TAŞINDI"), std::string::npos) << l;

    program.kill();
    program.waitForFinished(10000);
}
