#include "support/x11_windows.hpp"

#include <thread>

#include "platform/platform.hpp"
#include "support/support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {
namespace {

// The window's title: _NET_WM_NAME (UTF-8, as Qt sets it), else WM_NAME.
std::optional<std::string> window_title(Display* dpy, Window w) {
    const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
        data) {
        std::string title(reinterpret_cast<const char*>(data), items);
        XFree(data);
        if (type == utf8) return title;
    }
    char* name = nullptr;
    if (!XFetchName(dpy, w, &name) || !name) return std::nullopt;
    std::string title(name);
    XFree(name);
    return title;
}

}  // namespace

std::optional<X11WindowGeometry> find_top_level_window(Display* dpy, const std::string& title) {
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<X11WindowGeometry> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attr{};
        if (window_title(dpy, children[i]) == title && XGetWindowAttributes(dpy, children[i], &attr) &&
            attr.map_state == IsViewable) {
            int rx = 0, ry = 0;
            Window child = 0;
            XTranslateCoordinates(dpy, children[i], root, 0, 0, &rx, &ry, &child);
            found = X11WindowGeometry{children[i], rx, ry, attr.width, attr.height};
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
