#pragma once
// A run flag that loops can wait on. A loop with nothing to do while the flag
// is off sleeps in wait_for(true, stop) until the flag is set or stop is
// requested, instead of waking every millisecond to look at it.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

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

}  // namespace threads
