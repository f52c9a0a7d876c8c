// The program entry: the application object first, then the one-time set-up
// of the input and timing primitives, then the main window's start function.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/start.hpp"
#include "input/startup.hpp"
#include "platform/platform.hpp"

namespace {

// Qt aborts the process when its platform plugin finds no display; say so
// plainly and end with the start-up failure code instead.
bool has_display() {
#if defined(__linux__)
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!has_display()) {
        std::fprintf(stderr, "no display: DISPLAY is not set\n");
        return 1;
    }
    QApplication app(argc, argv);
    try {
        platform::select_backend();
        input::init_startup();
        return app::main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "start-up failed\n");
    }
    return 1;
}
