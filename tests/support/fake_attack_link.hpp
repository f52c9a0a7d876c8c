#pragma once
// The attack loops' view of the panel, scripted by a test from any thread,
// plus what the loops handed back (status texts, cooldown reports) in order.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "atak_panel/attack_link.hpp"
#include "atak_panel/slot_state.hpp"
#include "threads/run_flag.hpp"

namespace testsupport {

class FakeAttackLink final : public atak_panel::AttackLink {
public:
    using Switch = atak_panel::Switch;
    using Field = atak_panel::Field;
    using SlotKey = atak_panel::SlotKey;

    threads::RunFlag run{false};
    // How often a loop asked for the run flag: one question per pass, so a
    // loop that waits while the bot is stopped leaves it still.
    mutable std::atomic<int> running_asked{0};

    void tick(Switch box, bool on = true) {
        std::lock_guard lock(mutex_);
        if (on)
            boxes_.insert(box);
        else
            boxes_.erase(box);
    }
    void tick_slot(SlotKey key, bool on = true) {
        std::lock_guard lock(mutex_);
        if (on)
            slot_boxes_.insert(key);
        else
            slot_boxes_.erase(key);
    }
    void set_number(Field field, std::optional<int> value) {
        std::lock_guard lock(mutex_);
        numbers_[field] = value;
    }
    void set_key_text(atak_panel::MainKey key, std::string text) {
        std::lock_guard lock(mutex_);
        key_texts_[key] = std::move(text);
    }
    // Called on the reporting thread at each cd_detected, after it is recorded.
    void on_cd_detected(std::function<void(SlotKey)> fn) {
        std::lock_guard lock(mutex_);
        on_cd_ = std::move(fn);
    }

    struct Report {
        SlotKey key;
        bool was_active;  // the slot was in the cooling set when reported
        std::chrono::steady_clock::time_point at;
    };
    std::vector<std::string> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<Report> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Set to see whether a reported slot was already marked.
    atak_panel::SlotState* slot_state = nullptr;

    bool running() const override {
        ++running_asked;
        return run.load();
    }
    bool wait_running(std::stop_token stop) const override {
        ++running_asked;
        return run.wait_for(true, std::move(stop));
    }
    bool ticked(Switch box) const override {
        std::lock_guard lock(mutex_);
        return boxes_.count(box) != 0;
    }
    bool slot_ticked(SlotKey key) const override {
        std::lock_guard lock(mutex_);
        return slot_boxes_.count(key) != 0;
    }
    std::optional<int> number(Field field) const override {
        std::lock_guard lock(mutex_);
        const auto it = numbers_.find(field);
        return it == numbers_.end() ? std::nullopt : it->second;
    }
    std::string key_text(atak_panel::MainKey key) const override {
        std::lock_guard lock(mutex_);
        const auto it = key_texts_.find(key);
        return it == key_texts_.end() ? std::string() : it->second;
    }
    void post_status(const std::string& text) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(text);
    }
    void cd_detected(SlotKey key) override {
        const bool active = slot_state && slot_state->is_active(key);
        std::function<void(SlotKey)> fn;
        {
            std::lock_guard lock(mutex_);
            reports_.push_back({key, active, std::chrono::steady_clock::now()});
            fn = on_cd_;
        }
        if (fn) fn(key);
    }

private:
    mutable std::mutex mutex_;
    std::set<Switch> boxes_;
    std::set<SlotKey> slot_boxes_;
    std::map<Field, std::optional<int>> numbers_;
    std::map<atak_panel::MainKey, std::string> key_texts_;
    std::function<void(SlotKey)> on_cd_;
    std::vector<std::string> statuses_;
    std::vector<Report> reports_;
};

}  // namespace testsupport
