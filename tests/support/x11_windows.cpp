#include "support/x11_windows.hpp"

#include <thread>

#include "platform/platform.hpp"
#include "support/support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

std::optional<X11WindowGeometry> find_top_level_window(Display* dpy, const std::string& title) {
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<X11WindowGeometry> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            XWindowAttributes attr{};
            if (std::string(name) == title && XGetWindowAttributes(dpy, children[i], &attr) &&
                attr.map_state == IsViewable) {
                int rx = 0, ry = 0;
                Window child = 0;
                XTranslateCoordinates(dpy, children[i], root, 0, 0, &rx, &ry, &child);
                found = X11WindowGeometry{children[i], rx, ry, attr.width, attr.height};
            }
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

std::optional<X11WindowGeometry> wait_for_top_level_window(Display* dpy, const std::string& title,
                                                           std::chrono::milliseconds timeout) {
    std::optional<X11WindowGeometry> g;
    wait_until([&] { return (g = find_top_level_window(dpy, title)).has_value(); }, timeout);
    return g;
}

void left_click(int x, int y) {
    using namespace std::chrono_literals;
    platform::SetCursorPos(x, y);
    std::this_thread::sleep_for(50ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    std::this_thread::sleep_for(50ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

}  // namespace testsupport
