#pragma once
// Driving the real program under Xvfb: find its main window and click on the
// screen through the x11 backend.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <QProcessEnvironment>
#include <QString>

#include "platform/platform.hpp"
#include "support/support.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

struct WindowGeometry {
    Window id;
    int x, y, w, h;
};

// The viewable top-level window titled "Orvane", if any.
inline std::optional<WindowGeometry> find_main_window(Display* dpy) {
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<WindowGeometry> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            XWindowAttributes attr{};
            if (std::string(name) == "Orvane" && XGetWindowAttributes(dpy, children[i], &attr) &&
                attr.map_state == IsViewable) {
                int rx = 0, ry = 0;
                Window child = 0;
                XTranslateCoordinates(dpy, children[i], root, 0, 0, &rx, &ry, &child);
                found = WindowGeometry{children[i], rx, ry, attr.width, attr.height};
            }
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

inline std::optional<WindowGeometry> wait_for_window(Display* dpy, std::chrono::milliseconds timeout) {
    std::optional<WindowGeometry> g;
    wait_until([&] { return (g = find_main_window(dpy)).has_value(); }, timeout);
    return g;
}

// This process's environment for the program, with its cache and program
// folders made under dir ("cache", "program"), the template repository at
// repo_base and the product page at page.
inline QProcessEnvironment program_environment(const std::filesystem::path& dir, const QString& repo_base,
                                               const QString& page) {
    std::filesystem::create_directories(dir / "cache");
    std::filesystem::create_directories(dir / "program");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANE_TEMPLATE_REPO_BASE", repo_base);
    env.insert("ORVANE_PRODUCT_PAGE_URL", page);
    env.insert("ORVANE_TEMP_DIR", QString::fromStdString((dir / "cache").string()));
    env.insert("ORVANE_PROGRAM_DIR", QString::fromStdString((dir / "program").string()));
    return env;
}

inline void left_click(int x, int y) {
    using namespace std::chrono_literals;
    platform::SetCursorPos(x, y);
    std::this_thread::sleep_for(50ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    std::this_thread::sleep_for(50ms);
    platform::mouse_event(platform::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

}  // namespace testsupport
