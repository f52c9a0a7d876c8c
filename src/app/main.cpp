// The program entry: the application object first, then the one-time set-up
// of the input and timing primitives, then the main window's start function.

#include <QApplication>

#include <cstdio>
#include <exception>

#include "a/start.hpp"
#include "input/startup.hpp"
#include "platform/backend.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        platform::select_backend();
        input::init_startup();
        return a::main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "start-up failed\n");
    }
    return 1;
}
