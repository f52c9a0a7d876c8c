#include "support/x11_program.hpp"

#include <cstdlib>

#include "platform/platform.hpp"

#include <X11/Xlib.h>

namespace testsupport {

void ProgramOnDisplay::SetUp() {
    binary = std::getenv("ORVANE_BINARY");
    ASSERT_NE(binary, nullptr);
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    platform::select_backend();
}

std::optional<X11WindowGeometry> ProgramOnDisplay::start_program(QProcess& program, QProcessEnvironment env,
                                                                 QProcess::ProcessChannelMode mode) {
    env.insert("BROWSER", "true");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(mode);
    program.start(QString::fromUtf8(binary), QStringList{});
    if (!program.waitForStarted(10000)) return std::nullopt;
    return wait_for_top_level_window(dpy, "Orvane", std::chrono::seconds(30));
}

void ProgramOnDisplay::TearDown() {
    if (dpy) XCloseDisplay(dpy);
    dpy = nullptr;
}

}  // namespace testsupport
