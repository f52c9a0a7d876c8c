#pragma once
// The versus panel's view of the attack panel, scripted by a test: the key
// choices, the interval text, the Light Feet box (which a post ticks at
// once, recording when) and the toggle key, from any thread.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vs/atak_link.hpp"

namespace testsupport {

class FakeVsLink final : public vs::AtakLink {
public:
    std::atomic<bool> run{true};
    std::atomic<bool> lf{false};
    std::atomic<int> toggle{70};

    struct LfPost {
        bool ticked;
        std::chrono::steady_clock::time_point at;
    };

    void set_keys(std::optional<std::string> hp, std::optional<std::string> minor, std::optional<std::string> lf_key) {
        std::lock_guard lock(mutex_);
        hp_ = std::move(hp);
        minor_ = std::move(minor);
        lf_key_ = std::move(lf_key);
    }
    void set_atk_speed(std::string text) {
        std::lock_guard lock(mutex_);
        atk_speed_ = std::move(text);
    }
    std::vector<LfPost> lf_posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }

    bool running() const override { return run.load(); }
    std::optional<std::string> hp_key() const override {
        std::lock_guard lock(mutex_);
        return hp_;
    }
    std::optional<std::string> minor_key() const override {
        std::lock_guard lock(mutex_);
        return minor_;
    }
    std::optional<std::string> lf_key() const override {
        std::lock_guard lock(mutex_);
        return lf_key_;
    }
    std::string atk_speed_text() const override {
        std::lock_guard lock(mutex_);
        return atk_speed_;
    }
    bool lf_ticked() const override { return lf.load(); }
    void post_lf_ticked(bool ticked) override {
        lf.store(ticked);
        std::lock_guard lock(mutex_);
        posts_.push_back({ticked, std::chrono::steady_clock::now()});
    }
    int toggle_vk() const override { return toggle.load(); }

private:
    mutable std::mutex mutex_;
    // The main window's and the attack panel's start keys.
    std::optional<std::string> hp_{"7"}, minor_{"9"}, lf_key_{"1"};
    std::string atk_speed_{"765"};
    std::vector<LfPost> posts_;
};

}  // namespace testsupport
