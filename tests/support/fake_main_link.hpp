#pragma once
// The engine's view of the windows, scripted by a test: set what the windows
// would show, from any thread.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/main_link.hpp"

namespace testsupport {

class FakeMainLink final : public engine::MainLink {
public:
    std::atomic<bool> run{false};

    void tick(engine::Box box, bool on = true) {
        std::lock_guard lock(mutex_);
        if (on)
            boxes_.insert(box);
        else
            boxes_.erase(box);
    }
    void set_text(engine::Choice choice, std::string text) {
        std::lock_guard lock(mutex_);
        texts_[choice] = std::move(text);
    }
    void set_vk(engine::HotKey key, int vk) {
        std::lock_guard lock(mutex_);
        keys_[key] = vk;
    }
    void set_shield_pos(std::optional<platform::POINT> p) {
        std::lock_guard lock(mutex_);
        shield_pos_ = p;
    }
    void set_inv_ms(std::optional<int> ms) {
        std::lock_guard lock(mutex_);
        inv_ms_ = ms;
    }
    void set_side_panels(bool there) { panels_.store(there); }

    // How often the run flag was read: every loop pass reads it, so the count
    // tells how many loops are polling.
    mutable std::atomic<long> running_reads{0};

    bool running() const override {
        running_reads.fetch_add(1);
        return run.load();
    }
    bool ticked(engine::Box box) const override {
        std::lock_guard lock(mutex_);
        return boxes_.count(box) != 0;
    }
    std::string text(engine::Choice choice) const override {
        std::lock_guard lock(mutex_);
        const auto it = texts_.find(choice);
        return it == texts_.end() ? std::string() : it->second;
    }
    int vk(engine::HotKey key) const override {
        std::lock_guard lock(mutex_);
        const auto it = keys_.find(key);
        return it == keys_.end() ? 0 : it->second;
    }
    std::optional<platform::POINT> shield_pos() const override {
        std::lock_guard lock(mutex_);
        return shield_pos_;
    }
    std::optional<int> inv_ms() const override {
        std::lock_guard lock(mutex_);
        return inv_ms_;
    }
    bool has_side_panels() const override { return panels_.load(); }

private:
    mutable std::mutex mutex_;
    std::set<engine::Box> boxes_;
    std::map<engine::Choice, std::string> texts_;
    std::map<engine::HotKey, int> keys_;
    std::optional<platform::POINT> shield_pos_;
    std::optional<int> inv_ms_ = 250;
    std::atomic<bool> panels_{true};
};

}  // namespace testsupport
