#pragma once
// What a main-window test needs around the window: the fake backend, a fresh
// template cache, a local template repository, and message boxes and the
// browser answered and recorded instead of shown.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/fake/fake_backend.hpp"
#include "dialogs/services.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/support.hpp"

namespace testsupport {

struct MainWindowEnv {
    TempDir cache;
    TempDir program;
    HttpTestServer repo;
    ScopedEnv temp_env{"ORVANE_TEMP_DIR", cache.path().string()};
    ScopedEnv program_env{"ORVANE_PROGRAM_DIR", program.path().string()};
    ScopedEnv repo_env{"ORVANE_TEMPLATE_REPO_BASE", repo.base_url()};
    ScopedEnv page_env{"ORVANE_PRODUCT_PAGE_URL", "https://product.test/page"};
    platform::FakeBackend& fake = platform::use_fake_backend();
    std::vector<dialogs::MessageRequest> boxes;
    std::vector<std::chrono::steady_clock::time_point> box_times;  // when each box came
    std::vector<QString> opened_urls;

    MainWindowEnv() {
        dialogs::set_message_handler([this](const dialogs::MessageRequest& r) {
            boxes.push_back(r);
            box_times.push_back(std::chrono::steady_clock::now());
            return true;
        });
        dialogs::set_browser_handler([this](const QString& url) {
            opened_urls.push_back(url);
            return true;
        });
    }
    ~MainWindowEnv() {
        dialogs::set_message_handler(nullptr);
        dialogs::set_browser_handler(nullptr);
    }
    MainWindowEnv(const MainWindowEnv&) = delete;
    MainWindowEnv& operator=(const MainWindowEnv&) = delete;

    // Waits (running the event loop) until the window's template downloads
    // and what follows each of them have run; false on time-out.
    template <class Window>
    static bool settle(Window& w, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return wait_until([&] { return w._downloads.pending() == 0; }, timeout);
    }

    // Input and cursor events only: the side panels' loops keep sleeping
    // (precise delays) and setting their priorities meanwhile.
    std::vector<platform::FakeEvent> input_events() const {
        std::vector<platform::FakeEvent> out;
        for (const platform::FakeEvent& e : fake.events()) {
            using K = platform::FakeEvent::Kind;
            if (e.kind != K::NtDelayExecution && e.kind != K::SetThreadPriority && e.kind != K::TimeBeginPeriod)
                out.push_back(e);
        }
        return out;
    }
    bool wait_for_input_events(std::size_t count, std::chrono::milliseconds timeout) const {
        // Without processing Qt events: the tests run the main tick themselves.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (input_events().size() < count) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Serves a small BGRA icon at the repository path.
    void serve_icon(const std::string& path) {
        cv::Mat icon(12, 12, CV_8UC4, cv::Scalar(40, 200, 90, 255));
        std::vector<uchar> png;
        cv::imencode(".png", icon, png);
        repo.route(path, HttpTestServer::Route::ok(std::string(png.begin(), png.end())));
    }
};

}  // namespace testsupport
