#include "atak_panel/slot_state.hpp"

namespace atak_panel {

// Whole maps replaced here are swapped in under the lock; the old ones are
// released after it, outside.

bool SlotState::has_areas() const {
    return with([](const SlotMaps& m) { return !m.slot_areas.empty(); });
}

std::optional<SlotArea> SlotState::area(SlotKey key) const {
    return with([key](const SlotMaps& m) -> std::optional<SlotArea> {
        auto it = m.slot_areas.find(key);
        if (it == m.slot_areas.end()) return std::nullopt;
        return it->second;
    });
}

std::map<SlotKey, SlotArea> SlotState::areas() const {
    return with([](const SlotMaps& m) { return m.slot_areas; });
}

std::vector<BarRect> SlotState::bars() const {
    return with([](const SlotMaps& m) { return m.bar_positions; });
}

std::optional<double> SlotState::baseline(SlotKey key) const {
    return with([key](const SlotMaps& m) -> std::optional<double> {
        auto it = m.slot_ref_img.find(key);
        if (it == m.slot_ref_img.end()) return std::nullopt;
        return it->second;
    });
}

std::optional<std::string> SlotState::skill_name(SlotKey key) const {
    return with([key](const SlotMaps& m) -> std::optional<std::string> {
        auto it = m.slot_skill_name.find(key);
        if (it == m.slot_skill_name.end()) return std::nullopt;
        return it->second;
    });
}

std::vector<SlotKey> SlotState::scan_order() const {
    return with([](const SlotMaps& m) { return m._cd_scan_order; });
}

bool SlotState::is_active(SlotKey key) const {
    return with([key](const SlotMaps& m) { return m._cd_active_keys.count(key) > 0; });
}

void SlotState::set_areas(std::map<SlotKey, SlotArea> areas) {
    with([&areas](SlotMaps& m) { m.slot_areas.swap(areas); });
}

void SlotState::set_bars(std::vector<BarRect> bars) {
    with([&bars](SlotMaps& m) { m.bar_positions.swap(bars); });
}

void SlotState::set_baselines(std::map<SlotKey, double> baselines) {
    with([&baselines](SlotMaps& m) { m.slot_ref_img.swap(baselines); });
}

void SlotState::set_scan_order(std::vector<SlotKey> order) {
    with([&order](SlotMaps& m) { m._cd_scan_order.swap(order); });
}

void SlotState::set_area(SlotKey key, SlotArea area) {
    with([key, area](SlotMaps& m) { m.slot_areas[key] = area; });
}

void SlotState::add_bar(BarRect bar) {
    with([&bar](SlotMaps& m) { m.bar_positions.push_back(bar); });
}

void SlotState::set_baseline(SlotKey key, double ratio) {
    with([key, ratio](SlotMaps& m) { m.slot_ref_img[key] = ratio; });
}

void SlotState::set_skill_name(SlotKey key, std::optional<std::string> name) {
    with([key, &name](SlotMaps& m) { m.slot_skill_name[key] = std::move(name); });
}

void SlotState::add_active(SlotKey key) {
    with([key](SlotMaps& m) { m._cd_active_keys.insert(key); });
}

void SlotState::remove_active(SlotKey key) {
    with([key](SlotMaps& m) { m._cd_active_keys.erase(key); });
}

void SlotState::clear_active() {
    std::set<SlotKey> old;
    with([&old](SlotMaps& m) { m._cd_active_keys.swap(old); });
}

std::uint64_t SlotState::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

bool SlotState::wait_change(std::uint64_t seen, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return version_ != seen; });
}

}  // namespace atak_panel
