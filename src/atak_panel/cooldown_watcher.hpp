#pragma once
// The cooldown watcher (_cd_loop) learns from the screen when a skill has
// started its cooldown. It watches one slot at a time, the first of the scan
// order that is not cooling down (in the normal rotation the slot the
// scheduler fires next): once that slot's red share has stayed above its
// calibrated baseline + 0.08 for CD_CONFIRM_MS, the slot goes into the
// cooling set and cd_detected is reported. It watches also while the bot is
// stopped; it never takes a slot out of the set.

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>

#include <opencv2/core/mat.hpp>

#include "atak_panel/attack_link.hpp"
#include "atak_panel/slot_state.hpp"

namespace atak_panel {

class CooldownWatcher {
public:
    using Clock = std::chrono::steady_clock;
    // A pass is red when the slot's ratio is above its baseline by more than this.
    static constexpr double RED_MARGIN = 0.08;
    // How long a slot must stay red (0.11 s).
    static constexpr std::chrono::milliseconds CONFIRM{110};
    static constexpr std::chrono::milliseconds STEP{1};
    static constexpr std::chrono::milliseconds IDLE{2};

    enum class Pass {
        NoTarget,    // nothing to watch: 2 ms
        NoBaseline,  // the target has no area or no baseline: 1 ms
        GrabFailed,  // the area could not be grabbed or measured: 1 ms
        NotRed,      // 1 ms; the red timing starts again
        Red,         // timing: 1 ms
        Detected,    // reported; the next pass follows at once
    };

    CooldownWatcher(AttackShared& shared, AttackLink& link, SlotState& slot_state)
        : shared_(shared), link_(link), slots_(slot_state) {}

    // One pass; grabs at most once.
    Pass pass();
    // The thread body: passes until stop is requested or _cd_thread_running
    // is false at the top of a pass.
    void run(std::stop_token stop);

    std::optional<SlotKey> cur_key() const { return cur_key_; }
    static std::chrono::milliseconds sleep_after(Pass pass);

private:
    // The area's pixels as an 8-bit BGR image; empty when it cannot be had.
    static cv::Mat grab_area(const SlotArea& area);

    AttackShared& shared_;
    AttackLink& link_;
    SlotState& slots_;
    std::optional<SlotKey> cur_key_;
    // When each slot was first seen red in its present run of red passes.
    std::map<SlotKey, Clock::time_point> red_since_;
};

}  // namespace atak_panel
