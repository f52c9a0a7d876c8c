#include "app/start.hpp"

#include <memory>

#include <QApplication>

#include "a/main_window.hpp"
#include "app/template_loader.hpp"
#include "overlays/fonts.hpp"
#include "threads/threads.hpp"

namespace app {

QCoreApplication* _app_check = nullptr;

int main(int& argc, char** argv) {
    std::unique_ptr<QApplication> own_app;
    _app_check = QCoreApplication::instance();
    if (!_app_check) {
        own_app = std::make_unique<QApplication>(argc, argv);
        _app_check = own_app.get();
    }
    // Before any window is built: the style sheets' Windows faces get the
    // installed face that stands in for them.
    overlays::substitute_missing_faces();
    a::Main window;
    window.template_loader_factory = make_template_loader;
    window.show();
    window._start_template_load();
    const int code = _app_check->exec();
    // One-shot actions read the window and its engine: end them before the
    // window goes; the window then ends its own loops.
    threads::actions().shutdown();
    return code;
}

}  // namespace app
