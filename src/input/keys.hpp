#pragma once
// The two key vocabularies: names of the keys we press (turned into set-1 scan
// codes only when a tap goes out) and display names of the virtual-key codes
// the user picks as hotkeys. Both tables are constant and read lock-free from
// every thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace input {

// Groups of DX_SCANCODE; a panel that accepts fewer keys passes a mask of
// groups instead of keeping its own copy of the table.
enum KeyGroup : std::uint8_t {
    KEYS_DIGITS = 1 << 0,     // "1".."9", "0"
    KEYS_LETTERS = 1 << 1,    // the three letter rows
    KEYS_F1_F8 = 1 << 2,      // "F1".."F8"
    KEYS_SPACE = 1 << 3,      // "SPACE"
    KEYS_ENTER_ESC = 1 << 4,  // "ENTER", "ESC"
};
using KeySubset = std::uint8_t;

// The 47 names: main window, engine, potion panel.
inline constexpr KeySubset ALL_KEYS = KEYS_DIGITS | KEYS_LETTERS | KEYS_F1_F8 | KEYS_SPACE | KEYS_ENTER_ESC;
// 45 names: attack, versus and melee panels, where "ENTER" and "ESC" send nothing.
inline constexpr KeySubset KEYS_WITHOUT_ENTER_ESC = ALL_KEYS & ~KEYS_ENTER_ESC;
// 18 names: the assassin panel.
inline constexpr KeySubset DIGITS_AND_F_KEYS = KEYS_DIGITS | KEYS_F1_F8;

struct ScanCodeEntry {
    std::string_view name;
    std::uint8_t scan;
    KeyGroup group;
};

// Key name to PC set-1 make code, in table order.
inline constexpr std::array<ScanCodeEntry, 47> DX_SCANCODE{{
    {"1", 2, KEYS_DIGITS},     {"2", 3, KEYS_DIGITS},         {"3", 4, KEYS_DIGITS},      {"4", 5, KEYS_DIGITS},
    {"5", 6, KEYS_DIGITS},     {"6", 7, KEYS_DIGITS},         {"7", 8, KEYS_DIGITS},      {"8", 9, KEYS_DIGITS},
    {"9", 10, KEYS_DIGITS},    {"0", 11, KEYS_DIGITS},        {"Q", 16, KEYS_LETTERS},    {"W", 17, KEYS_LETTERS},
    {"E", 18, KEYS_LETTERS},   {"R", 19, KEYS_LETTERS},       {"T", 20, KEYS_LETTERS},    {"Y", 21, KEYS_LETTERS},
    {"U", 22, KEYS_LETTERS},   {"I", 23, KEYS_LETTERS},       {"O", 24, KEYS_LETTERS},    {"P", 25, KEYS_LETTERS},
    {"A", 30, KEYS_LETTERS},   {"S", 31, KEYS_LETTERS},       {"D", 32, KEYS_LETTERS},    {"F", 33, KEYS_LETTERS},
    {"G", 34, KEYS_LETTERS},   {"H", 35, KEYS_LETTERS},       {"J", 36, KEYS_LETTERS},    {"K", 37, KEYS_LETTERS},
    {"L", 38, KEYS_LETTERS},   {"Z", 44, KEYS_LETTERS},       {"X", 45, KEYS_LETTERS},    {"C", 46, KEYS_LETTERS},
    {"V", 47, KEYS_LETTERS},   {"B", 48, KEYS_LETTERS},       {"N", 49, KEYS_LETTERS},    {"M", 50, KEYS_LETTERS},
    {"F1", 59, KEYS_F1_F8},    {"F2", 60, KEYS_F1_F8},        {"F3", 61, KEYS_F1_F8},     {"F4", 62, KEYS_F1_F8},
    {"F5", 63, KEYS_F1_F8},    {"F6", 64, KEYS_F1_F8},        {"F7", 65, KEYS_F1_F8},     {"F8", 66, KEYS_F1_F8},
    {"SPACE", 57, KEYS_SPACE}, {"ENTER", 28, KEYS_ENTER_ESC}, {"ESC", 1, KEYS_ENTER_ESC},
}};

// Trimmed (Unicode white space) and upper-cased with QString::toUpper, so
// that the result does not depend on the process locale ("i" stays "I").
std::string normalize_key_name(std::string_view key);

// The scan code of a key name as every tap looks it up: normalised, then
// searched among the entries of `subset`. nullopt for an empty or unlisted name.
std::optional<std::uint8_t> scan_code_of(std::string_view key, KeySubset subset = ALL_KEYS);

struct VkNameEntry {
    int vk;
    std::string_view name;
};

// Virtual-key code to short display name, in table order.
inline constexpr std::array<VkNameEntry, 57> VK_NAMES{{
    {1, "LClick"},  {2, "RClick"},  {4, "MClick"}, {5, "Mouse4"},  {6, "Mouse5"},  {7, "Mouse6"},   {8, "Back"},
    {9, "Tab"},     {13, "Enter"},  {16, "Shift"}, {17, "Ctrl"},   {18, "Alt"},    {19, "Pause"},   {20, "CapsLk"},
    {32, "Space"},  {33, "PgUp"},   {34, "PgDn"},  {35, "End"},    {36, "Home"},   {37, "Left"},    {38, "Up"},
    {39, "Right"},  {40, "Down"},   {44, "PrtSc"}, {45, "Ins"},    {46, "Del"},    {112, "F1"},     {113, "F2"},
    {114, "F3"},    {115, "F4"},    {116, "F5"},   {117, "F6"},    {118, "F7"},    {119, "F8"},     {120, "F9"},
    {121, "F10"},   {122, "F11"},   {123, "F12"},  {144, "NumLk"}, {145, "ScrLk"}, {160, "LShift"}, {161, "RShift"},
    {162, "LCtrl"}, {163, "RCtrl"}, {164, "LAlt"}, {165, "RAlt"},  {186, ";"},     {187, "+"},      {188, ","},
    {189, "-"},     {190, "."},     {191, "/"},    {192, "`"},     {219, "["},     {220, "\\"},     {221, "]"},
    {222, "'"},
}};

// How a window names captured codes. The main window, the attack panel and
// the melee panel use MAIN_VK_NAMING; the potion panel drops the entry for 7
// and writes unnamed codes in hexadecimal.
struct VkNaming {
    bool names_vk7 = true;      // 7 = "Mouse6"
    bool hex_fallback = false;  // "VK_" + at least two upper-case hex digits instead of decimal
};
inline constexpr VkNaming MAIN_VK_NAMING{};
inline constexpr VkNaming POTION_VK_NAMING{false, true};

// Display name of a virtual-key code: the table, then "0".."9", "A".."Z",
// "Num0".."Num9", else "VK_" + the code.
std::string _vk_to_name(int vk, VkNaming naming = MAIN_VK_NAMING);

}  // namespace input
