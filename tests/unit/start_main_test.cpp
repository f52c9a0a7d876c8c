// The main window's start function when no application object exists yet:
// it makes one, shows the window, runs the one event loop and hands back its
// return value.

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/start.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/support.hpp"

using namespace std::chrono_literals;

TEST(StartMain, MakesTheApplicationRunsTheLoopAndReturnsItsValue) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    platform::use_fake_backend();
    testsupport::TempDir cache;
    testsupport::ScopedEnv temp_env("ORVANE_TEMP_DIR", cache.path().string());
    testsupport::ScopedEnv repo_env(
        "ORVANE_TEMPLATE_REPO_BASE",
        "http://127.0.0.1:" + std::to_string(testsupport::HttpTestServer::refused_port()) + "/");

    std::atomic<bool> saw_window{false};
    std::jthread quitter([&](std::stop_token stop) {
        // Once the loop runs, note whether the main window is shown and end
        // the loop with a code of our own.
        while (!stop.stop_requested() && !QCoreApplication::instance()) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(300ms);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->windowTitle() == QStringLiteral("Orvane") && w->isVisible()) saw_window = true;
                QCoreApplication::exit(7);
            },
            Qt::QueuedConnection);
    });

    int argc = 1;
    char name[] = "orvane";
    char* argv[] = {name, nullptr};
    const int code = app::main(argc, argv);
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(saw_window.load());
    EXPECT_NE(app::_app_check, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the application it made is gone again";
}
