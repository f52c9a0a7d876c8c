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

void ProgramOnDisplay::TearDown() {
    if (dpy) XCloseDisplay(dpy);
    dpy = nullptr;
}

}  // namespace testsupport
