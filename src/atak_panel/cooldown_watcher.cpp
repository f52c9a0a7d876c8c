#include "atak_panel/cooldown_watcher.hpp"

#include <exception>

#include <opencv2/imgproc.hpp>

#include "atak_panel/red_ratio.hpp"
#include "platform/platform.hpp"
#include "threads/threads.hpp"

namespace atak_panel {

std::chrono::milliseconds CooldownWatcher::sleep_after(Pass pass) {
    switch (pass) {
        case Pass::NoTarget:
            return IDLE;
        case Pass::Detected:
            return std::chrono::milliseconds{0};
        default:
            return STEP;
    }
}

cv::Mat CooldownWatcher::grab_area(const SlotArea& area) {
    // The stored area is in the grabber's own pixels (detection writes them).
    if (area.w <= 0 || area.h <= 0) return {};
    const cv::Mat bgra = platform::grab_screen({area.x, area.y, area.w, area.h});
    if (bgra.empty() || bgra.channels() != 4) return {};
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

CooldownWatcher::Pass CooldownWatcher::pass() {
    // The scan order is copied, then every membership test is one lookup.
    std::optional<SlotKey> target;
    for (const SlotKey& key : slots_.scan_order()) {
        if (!slots_.is_active(key)) {
            target = key;
            break;
        }
    }
    if (!target) {
        cur_key_.reset();
        return Pass::NoTarget;
    }
    if (target != cur_key_) {
        cur_key_ = target;
        red_since_.erase(*target);
    }
    const std::optional<SlotArea> area = slots_.area(*target);
    const std::optional<double> baseline = slots_.baseline(*target);
    if (!area || !baseline) return Pass::NoBaseline;

    bool red = false;
    try {
        const cv::Mat bgr = grab_area(*area);
        if (bgr.empty()) return Pass::GrabFailed;
        red = RedRatio(bgr) > *baseline + RED_MARGIN;
    } catch (const std::exception&) {
        return Pass::GrabFailed;
    }
    const auto now = Clock::now();
    if (!red) {
        red_since_.erase(*target);
        return Pass::NotRed;
    }
    const auto since = red_since_.try_emplace(*target, now).first->second;
    if (now - since < CONFIRM) return Pass::Red;
    red_since_.erase(*target);
    // Marked before it is reported, so the scheduler stops choosing it first.
    slots_.add_active(*target);
    link_.cd_detected(*target);
    cur_key_.reset();
    return Pass::Detected;
}

void CooldownWatcher::run(std::stop_token stop) {
    red_since_.clear();
    cur_key_.reset();
    while (!stop.stop_requested() && shared_._cd_thread_running.load()) {
        // Taken before the pass looks, so that a change made during the pass
        // is not slept through.
        const std::uint64_t seen = slots_.version();
        Pass result = Pass::GrabFailed;
        try {
            result = pass();
        } catch (const std::exception&) {
            // Like a failed grab: the target and its timing stay.
        }
        // With nothing to watch, only a change of the scan order or of the
        // cooling set can give the watcher a target: it sleeps until one.
        const bool awake =
            result == Pass::NoTarget ? slots_.wait_change(seen, stop) : threads::sleep_for(stop, sleep_after(result));
        if (!awake) return;
    }
}

}  // namespace atak_panel
