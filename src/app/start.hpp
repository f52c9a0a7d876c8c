#pragma once
// The start function: builds and shows the main window, starts the template
// preload and runs the one event loop.

class QCoreApplication;

namespace app {

// The application object main runs the event loop on.
extern QCoreApplication* _app_check;

// Uses the QApplication that exists, or makes one from argc and argv when
// there is none. Returns the event loop's return value. Errors of the window's
// construction pass out to the caller.
int main(int& argc, char** argv);

}  // namespace app
