// The program entry: the application object first, then the one-time set-up
// of the input and timing primitives, then the main window's start function.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/start.hpp"
#include "input/startup.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    // Qt aborts when its platform plugin finds no display: say so plainly
    // and end with the start-up failure code instead.
    if (const std::string problem = platform::display_problem(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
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
