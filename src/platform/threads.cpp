#include "platform/threads.hpp"

#include <exception>
#include <system_error>

#include "platform/log.hpp"

namespace platform {

bool sleep_for(std::stop_token token, std::chrono::nanoseconds d) {
    if (token.stop_requested()) return false;
    if (d <= std::chrono::nanoseconds::zero()) return true;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    const auto deadline = std::chrono::steady_clock::now() + d;
    // wait_until with a stop token returns early (false) once stop is requested.
    cv.wait_until(lock, token, deadline, [] { return false; });
    return !token.stop_requested();
}

// ---- RestartableLoop ----------------------------------------------------------

namespace {

// Runs body on a new thread; done is set when the body has returned, so that a
// later join never waits on a loop that is still in its last pass.
std::jthread start_guarded(std::function<void(std::stop_token)> body, std::shared_ptr<std::atomic<bool>> done,
                           const char* what) {
    return std::jthread([body = std::move(body), done, what](std::stop_token token) {
        try {
            body(token);
        } catch (const std::exception& e) {
            log_error(std::string(what) + " ended by an error: " + e.what());
        } catch (...) {
            log_error(std::string(what) + " ended by an unknown error");
        }
        done->store(true, std::memory_order_release);
    });
}

}  // namespace

bool RestartableLoop::start(Body body) {
    std::lock_guard lock(mutex_);
    reap_locked();
    if (closed_ || running_.load(std::memory_order_acquire)) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        current_ = Entry{start_guarded(std::move(body), done, "loop"), done};
    } catch (const std::system_error& e) {
        log_error(std::string("cannot start a loop thread: ") + e.what());
        return false;
    }
    running_.store(true, std::memory_order_release);
    return true;
}

void RestartableLoop::stop() {
    std::lock_guard lock(mutex_);
    if (current_.thread.joinable()) {
        current_.thread.request_stop();
        retiring_.push_back(std::move(current_));
        current_ = Entry{};
    }
    running_.store(false, std::memory_order_release);
    reap_locked();
}

void RestartableLoop::reap_locked() {
    for (auto it = retiring_.begin(); it != retiring_.end();) {
        if (it->done->load(std::memory_order_acquire)) {
            it->thread.join();
            it = retiring_.erase(it);
        } else {
            ++it;
        }
    }
    // A loop that ended on its own (its body returned) no longer counts as running.
    if (current_.thread.joinable() && current_.done->load(std::memory_order_acquire)) {
        current_.thread.join();
        current_ = Entry{};
        running_.store(false, std::memory_order_release);
    }
}

void RestartableLoop::shutdown() {
    std::list<Entry> all;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        running_.store(false, std::memory_order_release);
        if (current_.thread.joinable()) {
            current_.thread.request_stop();
            all.push_back(std::move(current_));
            current_ = Entry{};
        }
        for (auto& e : retiring_) e.thread.request_stop();
        all.splice(all.end(), retiring_);
    }
    for (auto& e : all)
        if (e.thread.joinable() && e.thread.get_id() != std::this_thread::get_id()) e.thread.join();
}

// ---- ActionRegistry -----------------------------------------------------------

bool ActionRegistry::spawn(Action action) {
    std::lock_guard lock(mutex_);
    reap_locked();
    if (closed_) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        entries_.push_back(Entry{start_guarded(std::move(action), done, "action"), done});
    } catch (const std::system_error& e) {
        log_error(std::string("cannot start an action thread: ") + e.what());
        return false;
    }
    return true;
}

void ActionRegistry::reap_locked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->done->load(std::memory_order_acquire)) {
            if (it->thread.joinable()) it->thread.join();  // already past its body: returns at once
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void ActionRegistry::reap() {
    std::lock_guard lock(mutex_);
    reap_locked();
}

std::size_t ActionRegistry::active() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (!e.done->load(std::memory_order_acquire)) ++n;
    return n;
}

void ActionRegistry::shutdown() {
    std::list<Entry> all;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& e : entries_) e.thread.request_stop();
        all.swap(entries_);
    }
    for (auto& e : all)
        if (e.thread.joinable() && e.thread.get_id() != std::this_thread::get_id()) e.thread.join();
}

ActionRegistry& actions() {
    static ActionRegistry registry;
    return registry;
}

}  // namespace platform
