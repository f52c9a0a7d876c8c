#include "atak_panel/tables.hpp"

#include <algorithm>

namespace atak_panel {

const SkillEntry* find_skill(std::string_view name) {
    for (const SkillEntry& skill : SKILL_DB)
        if (skill.name == name) return &skill;
    return nullptr;
}

int cooldown_timer_ms(int cd) { return std::max(50, cd - CD_OFFSET_MS); }

std::array<SlotArea, SLOTS_PER_BAR> slot_areas_of_bar(int x, int y, int w, int h, const RatioSet& ratios) {
    const int top_offset = static_cast<int>(h * ratios.top);
    const double pitch = h * ratios.slot;
    const int left = x + static_cast<int>(w * ratios.padx);
    const int width = static_cast<int>(w * ratios.iconw);
    const int height = std::max(1, static_cast<int>(pitch) - 1);
    std::array<SlotArea, SLOTS_PER_BAR> areas{};
    for (int s = 0; s < SLOTS_PER_BAR; ++s) {
        const int slot_top = y + top_offset + static_cast<int>(s * pitch);
        areas[static_cast<std::size_t>(s)] = SlotArea{left, slot_top + 1, width, height};
    }
    return areas;
}

}  // namespace atak_panel
