#pragma once
// Starting the real program under Xvfb with its folders and repository of its
// own; support/x11_windows.hpp finds its windows and clicks on them.

#include <chrono>
#include <filesystem>
#include <optional>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include "support/x11_windows.hpp"

namespace testsupport {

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
    // The window needs no OpenGL; the GL driver that Qt would otherwise load
    // and unload keeps allocations the leak checker cannot attribute.
    env.insert("QT_XCB_GL_INTEGRATION", "none");
    return env;
}

// The start of every end-to-end test of the real program: its binary
// (ORVANE_BINARY), a connection to the test's X display, closed at the end
// on every path, and the x11 backend selected for the test's own input.
class ProgramOnDisplay : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program with env, BROWSER=true added (closing opens no
    // page), and returns its main window once it shows; none when it does
    // not start or show within 30 s.
    std::optional<X11WindowGeometry> start_program(QProcess& program, QProcessEnvironment env,
                                                   QProcess::ProcessChannelMode mode);

    const char* binary = nullptr;
    _XDisplay* dpy = nullptr;
};

}  // namespace testsupport
