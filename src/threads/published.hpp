#pragma once
// A value that one thread replaces whole while other threads read it. A reader
// takes its copy once (for an image, a shared reference to pixels that are
// never changed in place) and keeps using that copy for its whole check.

#include <mutex>
#include <utility>

namespace threads {

template <class T>
class Published {
public:
    Published() = default;
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        {
            std::lock_guard lock(mutex_);
            std::swap(value_, value);
        }
        // The old value is released here, outside the lock.
    }
    // Whether the value is empty (no image, an empty list).
    bool empty() const {
        std::lock_guard lock(mutex_);
        return value_.empty();
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace threads
