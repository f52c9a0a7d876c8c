#pragma once
// The slot state that skill-bar detection, manual placement, the settings
// file and calibration write on the GUI thread while the attack scheduler
// and the cooldown watcher read it (and change the cooldown set) on theirs.
// One lock, the slot-state lock, guards all of it. Every single read or
// change is one call here, made under the lock and holding it for that one
// operation only: never across a grab, a sleep, a key tap, a message box or
// a signal emission. A map or list that is rebuilt is built aside and then
// replaces the old one in one step, so no reader ever sees it half made.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "atak_panel/slot_types.hpp"

namespace atak_panel {

// The guarded members, named as the panel names them.
struct SlotMaps {
    // Screen rectangle of every found or placed slot (screen pixels).
    std::map<SlotKey, SlotArea> slot_areas;
    // The found or placed skill bars, F1 first, at most three.
    std::vector<BarRect> bar_positions;
    // Baseline red ratio of each calibrated slot (a number, not an image).
    std::map<SlotKey, double> slot_ref_img;
    // The skill recognised in each ticked slot; none when nothing matched.
    std::map<SlotKey, std::optional<std::string>> slot_skill_name;
    // Ticked, calibrated slots in bar-major order.
    std::vector<SlotKey> _cd_scan_order;
    // Slots now cooling down.
    std::set<SlotKey> _cd_active_keys;
};

class SlotState {
public:
    // Runs fn(maps) under the lock and returns its result. fn must be one
    // short operation on the maps: it must not grab, sleep, tap, open a box,
    // emit a signal or call back into this object.
    // A change made here wakes wait_change.
    template <class F>
    decltype(auto) with(F&& fn) {
        const Notify notify{changed_};  // after the lock is released
        std::lock_guard lock(mutex_);
        ++version_;
        return std::forward<F>(fn)(maps_);
    }
    template <class F>
    decltype(auto) with(F&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(fn)(std::as_const(maps_));
    }

    // ---- the operations the panel's readers need most ----
    bool has_areas() const;
    std::optional<SlotArea> area(SlotKey key) const;
    std::map<SlotKey, SlotArea> areas() const;
    std::vector<BarRect> bars() const;
    std::optional<double> baseline(SlotKey key) const;
    // The skill recognised in the slot; none when there is none.
    std::optional<std::string> skill_name(SlotKey key) const;
    std::vector<SlotKey> scan_order() const;
    bool is_active(SlotKey key) const;

    // Replace whole maps and lists (each one step).
    void set_areas(std::map<SlotKey, SlotArea> areas);
    void set_bars(std::vector<BarRect> bars);
    void set_baselines(std::map<SlotKey, double> baselines);
    void set_scan_order(std::vector<SlotKey> order);
    // Single insertions and removals.
    void set_area(SlotKey key, SlotArea area);
    void add_bar(BarRect bar);
    void set_baseline(SlotKey key, double ratio);
    void set_skill_name(SlotKey key, std::optional<std::string> name);
    void add_active(SlotKey key);
    void remove_active(SlotKey key);
    void clear_active();

    // A count raised by every change of the maps. A reader with nothing to do
    // in the maps as they are takes it before it looks, and then sleeps in
    // wait_change(seen, stop) until something changed (true) or stop is
    // requested (false).
    std::uint64_t version() const;
    bool wait_change(std::uint64_t seen, std::stop_token stop) const;

private:
    struct Notify {
        std::condition_variable_any& cv;
        ~Notify() { cv.notify_all(); }
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::uint64_t version_ = 0;
    SlotMaps maps_;
};

}  // namespace atak_panel
