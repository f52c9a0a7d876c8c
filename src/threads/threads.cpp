#include "threads/threads.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include "logging/log.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace threads {

void set_thread_name(std::string_view name) {
#if defined(_WIN32)
    const std::wstring wide(name.begin(), name.end());
    SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
    // The kernel keeps 15 bytes and a terminating zero; a longer name is refused whole.
    char cut[16] = {};
    name.copy(cut, sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
#endif
}

std::string thread_name() {
#if defined(_WIN32)
    return {};
#else
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
#endif
}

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

bool sleep_seconds(std::stop_token token, double seconds) {
    constexpr double YEAR_S = 365.0 * 24 * 3600;
    if (!(seconds > 0)) return sleep_for(std::move(token), std::chrono::nanoseconds::zero());
    const double capped = seconds < YEAR_S ? seconds : YEAR_S;
    return sleep_for(std::move(token), std::chrono::nanoseconds(static_cast<long long>(capped * 1e9)));
}

// ---- tracked threads ------------------------------------------------------------

namespace detail {

void reap_finished(std::list<TrackedThread>& threads) {
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->finished()) {
            if (it->thread.joinable()) it->thread.join();  // already past its body: returns at once
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

void stop_and_join(std::list<TrackedThread>& threads) {
    for (auto& t : threads) t.thread.request_stop();
    for (auto& t : threads)
        if (t.thread.joinable() && t.thread.get_id() != std::this_thread::get_id()) t.thread.join();
}

}  // namespace detail

namespace {

// Runs body on a new thread; done is set when the body has returned, so that a
// later join never waits on a loop that is still in its last pass.
std::jthread start_guarded(std::function<void(std::stop_token)> body, std::shared_ptr<std::atomic<bool>> done,
                           const char* what, const char* name) {
    return std::jthread([body = std::move(body), done, what, name](std::stop_token token) {
        set_thread_name(name);
        try {
            body(token);
        } catch (const std::exception& e) {
            logging::log_error(std::string(what) + " ended by an error: " + e.what());
        } catch (...) {
            logging::log_error(std::string(what) + " ended by an unknown error");
        }
        done->store(true, std::memory_order_release);
        done->notify_all();
    });
}

}  // namespace

// ---- RestartableLoop ----------------------------------------------------------

bool RestartableLoop::start(Body body, const char* name) {
    std::lock_guard lock(mutex_);
    detail::reap_finished(retiring_);
    if (closed_ || flag_.exchange(true, std::memory_order_acq_rel)) return false;
    retire_current_locked();
    // The new body waits for every body still ending: their done flags.
    std::vector<std::shared_ptr<std::atomic<bool>>> before;
    for (const auto& t : retiring_) before.push_back(t.done);
    auto run = [this, body = std::move(body), before = std::move(before)](std::stop_token token) {
        for (const auto& done : before) done->wait(false);
        // Whichever way the body ends, a run that was not stopped gives the
        // flag back, so that a later start is not refused for ever. A stopped
        // run leaves it alone: it may belong to the run that replaced it.
        struct Release {
            RestartableLoop* self;
            const std::stop_token& token;
            ~Release() {
                std::lock_guard lock(self->mutex_);
                if (!token.stop_requested()) self->flag_.store(false, std::memory_order_release);
            }
        } release{this, token};
        if (!token.stop_requested()) body(token);
    };
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        current_ = detail::TrackedThread{start_guarded(std::move(run), done, "loop", name), done};
    } catch (const std::system_error& e) {
        flag_.store(false, std::memory_order_release);
        logging::log_error(std::string("cannot start a loop thread: ") + e.what());
        return false;
    }
    return true;
}

void RestartableLoop::stop() {
    std::lock_guard lock(mutex_);
    flag_.store(false, std::memory_order_release);
    retire_current_locked();
    detail::reap_finished(retiring_);
}

void RestartableLoop::retire_current_locked() {
    if (!current_.thread.joinable()) return;
    current_.thread.request_stop();
    retiring_.push_back(std::move(current_));
    current_ = detail::TrackedThread{};
}

void RestartableLoop::shutdown() {
    std::list<detail::TrackedThread> all;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        flag_.store(false, std::memory_order_release);
        retire_current_locked();
        all.swap(retiring_);
    }
    // Joined outside the lock: a body that ends takes it to give the flag back.
    detail::stop_and_join(all);
}

// ---- ActionRegistry -----------------------------------------------------------

bool ActionRegistry::spawn(Action action, const char* name) {
    std::lock_guard lock(mutex_);
    detail::reap_finished(entries_);
    if (closed_) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        entries_.push_back(detail::TrackedThread{start_guarded(std::move(action), done, "action", name), done});
    } catch (const std::system_error& e) {
        logging::log_error(std::string("cannot start an action thread: ") + e.what());
        return false;
    }
    return true;
}

void ActionRegistry::reap() {
    std::lock_guard lock(mutex_);
    detail::reap_finished(entries_);
}

std::size_t ActionRegistry::active() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const detail::TrackedThread& t) { return !t.finished(); }));
}

void ActionRegistry::shutdown() {
    std::list<detail::TrackedThread> all;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        all.swap(entries_);
    }
    detail::stop_and_join(all);
}

ActionRegistry& actions() {
    static ActionRegistry registry;
    return registry;
}

}  // namespace threads
