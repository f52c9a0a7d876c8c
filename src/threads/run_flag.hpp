#pragma once
// A run flag that loops can wait on. A loop with nothing to do while the flag
// is off sleeps in wait_for(true, stop) until the flag is set or stop is
// requested, instead of waking every millisecond to look at it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "threads/threads.hpp"

namespace threads {

class RunFlag {
public:
    explicit RunFlag(bool value = false) : value_(value) {}
    RunFlag(const RunFlag&) = delete;
    RunFlag& operator=(const RunFlag&) = delete;

    bool load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
    operator bool() const { return load(); }
    void store(bool value) {
        {
            // Under the lock, so that a waiter between its check and its sleep
            // cannot miss the change.
            std::lock_guard lock(mutex_);
            value_.store(value);
        }
        changed_.notify_all();
    }
    RunFlag& operator=(bool value) {
        store(value);
        return *this;
    }

    // Returns true once the flag holds value; false when stop was requested first.
    bool wait_for(bool value, std::stop_token stop) const {
        if (value_.load() == value) return true;
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return value_.load() == value; });
    }

private:
    std::atomic<bool> value_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
};

// What a window's link tells the loops on its far side of the bot's run flag:
// running() for a look, wait_running() to sleep until it is set. A link with
// no RunFlag to wait on looks every 10 ms.
class RunSource {
public:
    virtual ~RunSource() = default;
    virtual bool running() const = 0;
    // Returns true once running() holds; false when stop is requested first.
    virtual bool wait_running(std::stop_token stop) const {
        while (!running())
            if (!sleep_ms(stop, 10)) return false;
        return true;
    }
};

// The source's wait; without a source (a panel made without a main window,
// whose bot never runs) a sleep until stop is requested, then false.
inline bool wait_running(const RunSource* source, std::stop_token stop) {
    if (source) return source->wait_running(std::move(stop));
    while (sleep_for(stop, std::chrono::hours(1))) {
    }
    return false;
}

}  // namespace threads
