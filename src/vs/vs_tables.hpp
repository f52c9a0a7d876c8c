#pragma once
// The versus panel's tables and style sheets: the ten slot keys in the order
// of the opening, the four slot actions with their fixed waits and displays,
// and the looks of the panel and its key button.

#include <array>
#include <optional>
#include <string_view>

#include <QString>

#include "input/keys.hpp"

namespace vs {

inline constexpr char GOLD[] = "#f0c060";

// Slot index 0..9 -> the key the slot presses.
inline constexpr std::array<std::string_view, 10> SLOT_KEYS{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
inline constexpr std::size_t SLOT_COUNT = SLOT_KEYS.size();

// The items of every slot's action combo, in order (the settings file stores the index).
inline constexpr std::string_view ATAK_SKILLI = "Atak Skilli";
inline constexpr std::string_view YUZDE_10 = "Yüzde 10";
inline constexpr std::string_view YUZDE_5 = "Yüzde 5";
inline constexpr std::string_view BICAK_FIRLAT = "Bıçak Fırlat";
inline constexpr std::array<std::string_view, 4> SLOT_ACTIONS{ATAK_SKILLI, YUZDE_10, YUZDE_5, BICAK_FIRLAT};

struct ActionDelay {
    std::string_view action;
    double seconds;
};
// Seconds waited after each action: the fallback where the panel's own base
// delays have no entry.
inline constexpr std::array<ActionDelay, 4> ACTION_DELAY{
    {{ATAK_SKILLI, 0.0}, {YUZDE_10, 0.84}, {YUZDE_5, 1.24}, {BICAK_FIRLAT, 0.78}}};
std::optional<double> action_delay(std::string_view action);

// A slot's delay label as the combo change writes it, unscaled.
struct DelayDisplay {
    std::string_view action;
    std::string_view text;
    std::string_view colour;
};
inline constexpr std::array<DelayDisplay, 4> DELAY_DISPLAY{{{ATAK_SKILLI, "—", "#404038"},
                                                            {YUZDE_10, "0.84 s", "#c0a040"},
                                                            {YUZDE_5, "1.24 s", "#c07030"},
                                                            {BICAK_FIRLAT, "0.78 s", "#6090cc"}}};
// ("—", "#404038") for an action without an entry.
DelayDisplay delay_display(std::string_view action);

// The keys the opening taps: the shared table without "ENTER" and "ESC".
inline constexpr input::KeySubset DX_SCANCODE_KEYS = input::KEYS_WITHOUT_ENTER_ESC;
inline constexpr unsigned KEYEVENTF_SCANCODE = 8;
inline constexpr unsigned KEYEVENTF_KEYUP = 2;

extern const QString VS_STYLE;
inline constexpr char LOCKED_LBL_STY[] =
    "color:#b89050; font-family:'Segoe UI'; font-size:10px;font-weight:bold; font-style:italic;";
inline constexpr char SLOT_NUM_STY[] = "color:#f0c060; font-family:'Segoe UI'; font-size:10px; font-weight:bold;";
inline constexpr char TUS_BTN_STY_NORMAL[] =
    "QPushButton{background:rgba(201,165,93,0.10);color:#d0a040;border:1px solid #505060;border-radius:3px;"
    "font-size:9px;font-weight:bold;}QPushButton:hover{background:rgba(201,165,93,0.26);color:#f0c060;}";
inline constexpr char TUS_BTN_STY_ACTIVE[] =
    "QPushButton{background:rgba(201,165,93,0.35);color:#f0c060;border:1px solid #a07830;border-radius:3px;"
    "font-size:9px;font-weight:bold;}";

// The colour of a scaled wait on a row label: the display's colour of a timed
// action, "#c0a040" for any other.
std::string_view scaled_delay_colour(std::string_view action);

// The style of a delay label in a colour.
QString delay_label_style(std::string_view colour);

}  // namespace vs
