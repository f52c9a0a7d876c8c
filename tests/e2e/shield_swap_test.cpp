// The real program under Xvfb swaps in the shield when a debuff shows: with
// the shield switch and the Torment shield switch on, the shield position
// picked and the bot started (all through the program's own widgets), a
// window that shows the Torment icon gets a right click at the shield
// position.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <QCheckBox>
#include <QLayout>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <gtest/gtest.h>

#include "a/main_window.hpp"
#include "platform/platform.hpp"
#include "support/http_server.hpp"
#include "support/screens.hpp"
#include "support/support.hpp"
#include "support/template_repo.hpp"
#include "support/x11_test_window.hpp"
#include "support/x11_program.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::X11InputEvent;

namespace {

// Where the program's controls lie inside its 308 x 620 window, read from a
// window of the same build laid out in this process (same fonts, same sheets)
// and never mapped.
struct ControlPoints {
    QPoint shield_chk, torment_kalkan_chk, btn_shield_select, btn_toggle, close_btn;
};

ControlPoints control_points() {
    a::Main probe;
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    probe.show();
    probe.L->activate();
    auto box = [&](QWidget* w) { return w->mapTo(&probe, QPoint(7, w->height() / 2)); };
    auto centre = [&](QWidget* w) { return w->mapTo(&probe, QPoint(w->width() / 2, w->height() / 2)); };
    ControlPoints p{box(probe.shield_chk), box(probe.torment_kalkan_chk), centre(probe.btn_shield_select),
                    centre(probe.btn_toggle), centre(probe.close_btn)};
    probe.hide();
    return p;
}

}  // namespace

using ShieldSwap = testsupport::ProgramOnDisplay;

TEST_F(ShieldSwap, ATormentIconOnScreenMakesTheProgramRightClickTheShieldPosition) {
    testsupport::TempDir dir;
    testsupport::HttpTestServer repo;
    const cv::Mat torment = testscreens::icon(30, 41);
    repo.route("Skiller/Torment.png", testsupport::HttpTestServer::Route::ok(testsupport::png_bytes(torment)));
    // This process's probe window fetches nothing from elsewhere either.
    testsupport::ScopedEnv repo_env("ORVANE_TEMPLATE_REPO_BASE", repo.base_url());
    testsupport::ScopedEnv temp_env("ORVANE_TEMP_DIR", (dir.path() / "probe").string());
    const ControlPoints at = control_points();

    QProcessEnvironment env = testsupport::program_environment(dir.path(), QString::fromStdString(repo.base_url()),
                                                               QStringLiteral("https://product.test/orvane-e2e"));
    env.insert("BROWSER", "true");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromUtf8(binary), QStringList{});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto g = testsupport::wait_for_top_level_window(dpy, "Orvane", 30s);
    ASSERT_TRUE(g.has_value()) << "no window titled Orvane";
    std::this_thread::sleep_for(700ms);

    // A window of ours beside the program, inside the scanned top half of the
    // screen without its left third.
    const int wx = std::max(660, g->x + g->w + 40), wy = 60;
    testsupport::X11TestWindow target(wx, wy, 400, 400);
    const int sx = wx + 300, sy = wy + 320;  // the shield's place in that window

    auto click = [&](QPoint p) {
        testsupport::left_click(g->x + p.x(), g->y + p.y());
        std::this_thread::sleep_for(300ms);
    };
    click(at.shield_chk);
    click(at.torment_kalkan_chk);  // fetches the icon from the repository
    click(at.btn_shield_select);   // the full-screen point picker
    std::this_thread::sleep_for(700ms);
    testsupport::left_click(sx, sy);
    std::this_thread::sleep_for(500ms);
    target.clear_events();
    click(at.btn_toggle);  // start

    // Nothing on screen yet: no click.
    std::this_thread::sleep_for(700ms);
    for (const X11InputEvent& e : target.events()) EXPECT_NE(e.type, X11InputEvent::Type::ButtonDown);

    cv::Mat picture(400, 400, CV_8UC3, cv::Scalar(0, 0, 0));
    testscreens::plant(picture, torment, {60, 80});
    target.paint(picture);
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            for (const X11InputEvent& e : target.events())
                if (e.type == X11InputEvent::Type::ButtonUp && e.code == 3) return true;
            return false;
        },
        10s))
        << "no right click reached the window";
    std::vector<X11InputEvent> buttons;
    for (const X11InputEvent& e : target.events())
        if (e.type == X11InputEvent::Type::ButtonDown || e.type == X11InputEvent::Type::ButtonUp) buttons.push_back(e);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].type, X11InputEvent::Type::ButtonDown);
    EXPECT_EQ(buttons[0].code, 3u);
    EXPECT_EQ(buttons[0].root_x, sx);
    EXPECT_EQ(buttons[0].root_y, sy);
    EXPECT_GE(buttons[1].server_time - buttons[0].server_time, 70u) << "held about 80 ms";

    // The icon stays: still the one appearance, no second click.
    std::this_thread::sleep_for(1500ms);
    std::size_t downs = 0;
    for (const X11InputEvent& e : target.events()) downs += e.type == X11InputEvent::Type::ButtonDown;
    EXPECT_EQ(downs, 1u);

    click(at.btn_toggle);  // stop
    testsupport::left_click(g->x + at.close_btn.x(), g->y + at.close_btn.y());
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
}
