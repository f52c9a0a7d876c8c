#include <QApplication>

#include <cstdio>
#include <exception>

#include "platform/backend.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        platform::select_backend();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
