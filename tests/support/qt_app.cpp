#include "support/qt_app.hpp"

#include <QApplication>

namespace testsupport {

void ensure_qapplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "orvane-test";
    static char* argv[] = {arg0, nullptr};
    static QApplication app(argc, argv);
}

}  // namespace testsupport
