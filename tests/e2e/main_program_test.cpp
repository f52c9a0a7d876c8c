// The real program under Xvfb: it opens its frameless main window, looks as
// it should (saved as a screenshot in the build tree), moves when dragged,
// and closing it opens the product page once and ends the process with 0.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/platform.hpp"
#include "support/http_server.hpp"
#include "support/support.hpp"
#include "support/x11_program.hpp"
#include "support/x11_windows.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* const PAGE = "https://product.test/orvane-e2e";

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Share of the pixels in the image within tol of the BGR colour.
double share_near(const cv::Mat& bgra, cv::Scalar bgr, int tol) {
    cv::Mat bgr_img, mask;
    cv::cvtColor(bgra, bgr_img, cv::COLOR_BGRA2BGR);
    cv::inRange(bgr_img, bgr - cv::Scalar(tol, tol, tol), bgr + cv::Scalar(tol, tol, tol), mask);
    return static_cast<double>(cv::countNonZero(mask)) / static_cast<double>(mask.total());
}

}  // namespace

using MainProgram = testsupport::ProgramOnDisplay;

TEST_F(MainProgram, OpensDragsAndClosesWithTheProductPage) {
    testsupport::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path opened = dir.path() / "opened.txt";
    {
        // Stands in for the desktop's browser launcher: records each address.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);

    QProcessEnvironment env = testsupport::program_environment(
        dir.path(), QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::HttpTestServer::refused_port()), PAGE);
    env.insert("PATH", QString::fromStdString(bin.string()) + ":" + env.value("PATH"));
    env.remove("BROWSER");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromUtf8(binary), QStringList{});
    ASSERT_TRUE(program.waitForStarted(10000));

    auto g = testsupport::wait_for_top_level_window(dpy, "Orvane", 30s);
    ASSERT_TRUE(g.has_value()) << "no window titled Orvane";
    EXPECT_EQ(g->w, 308);
    EXPECT_EQ(g->h, 620);

    // Let it paint, then keep a screenshot beside the test binaries.
    std::this_thread::sleep_for(700ms);
    cv::Mat shot = platform::grab_screen({g->x, g->y, g->w, g->h});
    ASSERT_FALSE(shot.empty());
    const char* tmp = std::getenv("ORVANE_TEST_TMP");
    const fs::path out = fs::path(tmp ? tmp : ".").parent_path() / "main_window_e2e.png";
    cv::imwrite(out.string(), shot);
    // Mostly the dark frame; the gold title and the ticked box show the accent.
    EXPECT_GT(share_near(shot, cv::Scalar(39, 33, 31), 6), 0.5);
    EXPECT_GT(share_near(shot(cv::Rect(0, 0, 308, 40)), cv::Scalar(0x60, 0xc0, 0xf0), 40), 0.003);

    // Drag by the status line's row: the window follows the mouse.
    const int sx = g->x + 200, sy = g->y + 75;
    platform::SetCursorPos(sx, sy);
    std::this_thread::sleep_for(50ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    for (int step = 1; step <= 5; ++step) {
        std::this_thread::sleep_for(30ms);
        platform::SetCursorPos(sx + 12 * step, sy + 8 * step);
    }
    std::this_thread::sleep_for(100ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            auto now = testsupport::find_top_level_window(dpy, "Orvane");
            return now && now->x == g->x + 60 && now->y == g->y + 40;
        },
        5s))
        << "the window did not follow the drag";
    g = testsupport::find_top_level_window(dpy, "Orvane");

    // The header's close button: right end of the first row, inside the
    // frame's border and margins.
    testsupport::left_click(g->x + 308 - 1 - 14 - 10, g->y + 1 + 10 + 10);
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    ASSERT_TRUE(testsupport::wait_until([&] { return fs::exists(opened) && !read_file(opened).empty(); }, 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(opened), std::string(PAGE) + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "program" / "config.txt")) << "nothing is saved on close";
}

TEST_F(MainProgram, AFailedStartUpEndsWithCodeOneAndTheErrorOnStandardError) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The application object can be made, but the x11 backend finds no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORVANE_BACKEND", "x11");
    env.remove("DISPLAY");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QString::fromUtf8(binary), QStringList{});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_FALSE(program.readAllStandardError().trimmed().isEmpty());
}

TEST_F(MainProgram, WithoutAnyDisplayItSaysSoAndEndsWithCodeOne) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QString::fromUtf8(binary), QStringList{});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("no display"));
}
