#pragma once
// Starting the real program under Xvfb with its folders and repository of its
// own; support/x11_windows.hpp finds its windows and clicks on them.

#include <filesystem>

#include <QProcessEnvironment>
#include <QString>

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

}  // namespace testsupport
