// An X server that goes away under the running program, on an X server of
// the test's own: the program ends at once with code 1 instead of hanging in
// its exit, every time. A DISPLAY that names no server ends it with code 1
// and a clear line, not an abort.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "support/support.hpp"
#include "support/x11_program.hpp"
#include "support/x11_windows.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// An Xvfb of its own, which names its display on standard output.
class OwnXServer {
public:
    OwnXServer() {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(10000)) return;
        QByteArray out;
        const auto deadline = Clock::now() + 10s;
        while (!out.contains('\n') && Clock::now() < deadline) {
            server_.waitForReadyRead(200);
            out += server_.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok) display_ = ":" + std::to_string(number);
    }
    ~OwnXServer() {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    const std::string& display() const { return display_; }
    void kill() {
        server_.kill();
        server_.waitForFinished(5000);
    }

private:
    QProcess server_;
    std::string display_;
};

QProcessEnvironment program_env(const testsupport::TempDir& dir, const std::string& display) {
    QProcessEnvironment env = testsupport::program_environment(
        dir.path(), QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::HttpTestServer::refused_port()),
        "https://product.test/x-server-loss");
    env.insert("DISPLAY", QString::fromStdString(display));
    env.insert("ORVANE_BACKEND", "x11");
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// Whether the window titled Orvane shows on the display within the time.
bool window_shown(const std::string& display, std::chrono::milliseconds within) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    const bool shown = testsupport::wait_for_top_level_window(dpy, "Orvane", within).has_value();
    // Closed before the server goes: this process must not notice it going.
    XCloseDisplay(dpy);
    return shown;
}

}  // namespace

TEST(XServerLoss, KillingTheServerEndsTheProgramWithCodeOneAtOnceEveryTime) {
    const char* binary = std::getenv("ORVANE_BINARY");
    ASSERT_NE(binary, nullptr);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        testsupport::TempDir dir;
        OwnXServer server;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        QProcess program;
        program.setProcessEnvironment(program_env(dir, server.display()));
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QString::fromUtf8(binary), QStringList{});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(window_shown(server.display(), 20s)) << program.readAllStandardError().toStdString();

        const auto killed = Clock::now();
        server.kill();
        const bool ended = program.waitForFinished(10000);
        const auto took = Clock::now() - killed;
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
            FAIL() << "the program hung after its X server went away";
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_TRUE(program.readAllStandardError().contains("X server")) << "a line on standard error";
    }
}

TEST(XServerLoss, ADisplayThatNamesNoServerEndsWithCodeOneAndAClearLine) {
    const char* binary = std::getenv("ORVANE_BINARY");
    ASSERT_NE(binary, nullptr);
    testsupport::TempDir dir;
    // A display whose server is gone.
    std::string display;
    {
        OwnXServer server;
        ASSERT_FALSE(server.display().empty());
        display = server.display();
    }
    for (const char* qpa : {"", "xcb"}) {
        SCOPED_TRACE(qpa);
        QProcessEnvironment env = program_env(dir, display);
        if (*qpa == '\0') env.remove("QT_QPA_PLATFORM");
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QString::fromUtf8(binary), QStringList{});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(program.exitCode(), 1);
        const QByteArray err = program.readAllStandardError();
        EXPECT_TRUE(err.contains(("cannot open X display \"" + display + "\"").c_str())) << err.toStdString();
    }
}
