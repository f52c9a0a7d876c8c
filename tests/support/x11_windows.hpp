#pragma once
// Finding the program's windows on the X display, and clicking through the
// platform layer, for the end-to-end tests.

#include <chrono>
#include <optional>
#include <string>

struct _XDisplay;  // Xlib's Display; its header's macros stay out of the tests' way

namespace testsupport {

struct X11WindowGeometry {
    unsigned long id = 0;  // the X window
    int x = 0, y = 0, w = 0, h = 0;
};

// The viewable top-level window with this title, if any.
std::optional<X11WindowGeometry> find_top_level_window(_XDisplay* dpy, const std::string& title);
// The same, polled until it shows up or the timeout passes.
std::optional<X11WindowGeometry> wait_for_top_level_window(_XDisplay* dpy, const std::string& title,
                                                           std::chrono::milliseconds timeout);

// Cursor to (x, y), then a left click, 50 ms between the steps.
void left_click(int x, int y);

}  // namespace testsupport
