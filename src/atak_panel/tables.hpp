#pragma once
// The attack module's constant tables: the layout of the three skill bars
// and the keys that reach their slots, the skills the panel recognises with
// their cooldowns and icons, and the two whole-bar templates with the ratios
// that turn a bar rectangle into slot areas. All are built once and never
// change; every table is ordered.

#include <array>
#include <optional>
#include <string_view>

#include "atak_panel/slot_types.hpp"

namespace atak_panel {

// ---- slot layout --------------------------------------------------------------

inline constexpr int SLOTS_PER_BAR = 10;
// Slot index to the key that fires it: slot 9 is fired with "0".
inline constexpr std::array<std::string_view, SLOTS_PER_BAR> SLOT_KEYS{"1", "2", "3", "4", "5",
                                                                       "6", "7", "8", "9", "0"};
// Bar index to the function key that selects the bar; its length is the
// number of bars.
inline constexpr std::array<std::string_view, 3> BAR_NAMES{"F1", "F2", "F3"};
inline constexpr int BAR_COUNT = static_cast<int>(BAR_NAMES.size());

// ---- skills -------------------------------------------------------------------

struct SkillEntry {
    std::string_view name;  // exact, case-sensitive
    int cd;                 // cooldown in milliseconds
    std::string_view file;  // icon file beside the program and in the cache
    std::string_view path;  // download path after TEMPLATE_REPO_BASE
};

// In the order the icons are loaded and compared with a slot image.
// "Thrust/Pierce" and "Pierce" share the icon file "Thrust.png".
inline constexpr std::array<SkillEntry, 15> SKILL_DB{{
    {"Spike", 11200, "Spike.png", "Skiller/Spike.png"},
    {"Thrust/Pierce", 10200, "Thrust.png", "Skiller/Thrust.png"},
    {"Pierce", 10200, "Thrust.png", "Skiller/Pierce.png"},
    {"Shock", 5200, "Shock.png", "Skiller/Shock.png"},
    {"Jab", 5200, "Jab.png", "Skiller/Jab.png"},
    {"Cut", 5200, "Cut.png", "Skiller/Cut.png"},
    {"Stab", 5200, "Stab.png", "Skiller/Stab.png"},
    {"Stab2", 5200, "Stab2.png", "Skiller/Stab2.png"},
    {"Stroke", 500, "Stroke.png", "Skiller/Stroke.png"},
    {"BloodyBeast", 5200, "BloodyBeast.png", "Skiller/BloodyBeast.png"},
    {"BeastHiding", 40000, "BeastHiding.png", "Skiller/BeastHiding.png"},
    {"Eskrima", 50000, "Eskrima.png", "Skiller/Eskrima.png"},
    {"Blinding", 60000, "Blinding.png", "Skiller/Blinding.png"},
    {"WeaponCancel", 60000, "WeaponCancel.png", "Skiller/WeaponCancel.png"},
    {"CriticalPoint", 60000, "CriticalPoint.png", "Skiller/CriticalPoint.png"},
}};

// The entry of that exact name; null for any other text (other letter case
// included).
const SkillEntry* find_skill(std::string_view name);

// Milliseconds taken off a skill's cooldown when its cooldown timer starts.
inline constexpr int CD_OFFSET_MS = 110;
// How long a slot waits, once its cooldown was seen, before it is ready again:
// max(50, cd - CD_OFFSET_MS) milliseconds.
int cooldown_timer_ms(int cd);

// ---- whole-bar templates and slot geometry -----------------------------------

// The four ratios that locate the icon column and the slot rows inside a bar
// rectangle (a bar is a vertical strip: a top strip, then slots 0..9).
struct RatioSet {
    double top;    // bar top to slot 0's top, share of the bar height
    double slot;   // slot pitch, share of the bar height
    double padx;   // bar left to the icon column, share of the bar width
    double iconw;  // width of the icon column, share of the bar width
};

struct TemplateEntry {
    std::string_view file;  // image file beside the program and in the cache
    std::string_view path;  // download path after TEMPLATE_REPO_BASE
    RatioSet ratios;
    std::string_view mode;  // "usko" or "pvp"; no detection reads it
};

// Handed out by reference (the panel's _active_tmpl_cfg points into it).
inline constexpr std::array<TemplateEntry, 2> TEMPLATES{{
    {"skillbar_template.png", "skillbar_template.png", {0.1201, 0.0797, 0.114, 0.727}, "usko"},
    {"skillbar_templatePVP.png", "skillbar_templatePVP.png", {0.1236, 0.0788, 0.089, 0.8}, "pvp"},
}};

// The ratio set of the first entry as four constants; the settings load
// rebuilds every stored bar's slots with them.
inline constexpr double TMPL_TOP_RATIO = 0.1201;
inline constexpr double TMPL_SLOT_H_RATIO = 0.0797;
inline constexpr double TMPL_PAD_X_LEFT = 0.114;
inline constexpr double TMPL_ICON_W_RATIO = 0.727;
inline constexpr RatioSet MODULE_RATIOS{TMPL_TOP_RATIO, TMPL_SLOT_H_RATIO, TMPL_PAD_X_LEFT, TMPL_ICON_W_RATIO};

// The ten slot areas of the bar rectangle (x, y, w, h) under a ratio set,
// slot 0 first: all share the icon column's left and width, and each row is
// one pixel inside its pitch (at least 1 pixel high). Products are taken in
// double precision and truncated toward zero; the pitch keeps its fraction
// from slot to slot.
std::array<SlotArea, SLOTS_PER_BAR> slot_areas_of_bar(int x, int y, int w, int h, const RatioSet& ratios);

}  // namespace atak_panel
