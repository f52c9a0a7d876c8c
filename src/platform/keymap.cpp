#include "platform/keymap.hpp"

#include <array>

namespace platform {
namespace {

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    t[0x08] = 14;  // Backspace
    t[0x09] = 15;  // Tab
    t[0x0D] = 28;  // Enter
    t[0x10] = 42;  // Shift
    t[0x11] = 29;  // Ctrl
    t[0x12] = 56;  // Alt
    t[0x13] = 69;  // Pause
    t[0x14] = 58;  // Caps Lock
    t[0x1B] = 1;   // Esc
    t[0x20] = 57;  // Space
    t[0x21] = 73;  // Page Up
    t[0x22] = 81;  // Page Down
    t[0x23] = 79;  // End
    t[0x24] = 71;  // Home
    t[0x25] = 75;  // Left
    t[0x26] = 72;  // Up
    t[0x27] = 77;  // Right
    t[0x28] = 80;  // Down
    t[0x2C] = 84;  // Print Screen
    t[0x2D] = 82;  // Insert
    t[0x2E] = 83;  // Delete
    t['0'] = 11;
    for (int d = 1; d <= 9; ++d) t['0' + d] = static_cast<std::uint8_t>(1 + d);
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const std::uint8_t starts[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            t[static_cast<unsigned char>(rows[r][i])] = static_cast<std::uint8_t>(starts[r] + i);
    t[0x5B] = 91;  // Left Windows
    t[0x5C] = 92;  // Right Windows
    t[0x5D] = 93;  // Menu
    const std::uint8_t numpad[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    for (int d = 0; d < 10; ++d) t[0x60 + d] = numpad[d];
    t[0x6A] = 55;                                                                  // Numpad *
    t[0x6B] = 78;                                                                  // Numpad +
    t[0x6D] = 74;                                                                  // Numpad -
    t[0x6E] = 83;                                                                  // Numpad .
    t[0x6F] = 53;                                                                  // Numpad /
    for (int f = 0; f < 10; ++f) t[0x70 + f] = static_cast<std::uint8_t>(59 + f);  // F1..F10
    t[0x7A] = 87;                                                                  // F11
    t[0x7B] = 88;                                                                  // F12
    t[0x90] = 69;                                                                  // Num Lock
    t[0x91] = 70;                                                                  // Scroll Lock
    t[0xA0] = 42;                                                                  // Left Shift
    t[0xA1] = 54;                                                                  // Right Shift
    t[0xA2] = 29;                                                                  // Left Ctrl
    t[0xA3] = 29;                                                                  // Right Ctrl
    t[0xA4] = 56;                                                                  // Left Alt
    t[0xA5] = 56;                                                                  // Right Alt
    t[0xBA] = 39;                                                                  // ;
    t[0xBB] = 13;                                                                  // =
    t[0xBC] = 51;                                                                  // ,
    t[0xBD] = 12;                                                                  // -
    t[0xBE] = 52;                                                                  // .
    t[0xBF] = 53;                                                                  // /
    t[0xC0] = 41;                                                                  // `
    t[0xDB] = 26;                                                                  // [
    t[0xDC] = 43;                                                                  // backslash
    t[0xDD] = 27;                                                                  // ]
    t[0xDE] = 40;                                                                  // '
    t[0xE2] = 86;                                                                  // the 102nd key
    return t;
}

constexpr std::array<std::uint8_t, 256> kVkToScan = make_table();

}  // namespace

unsigned vk_to_scan(unsigned vk) { return vk < 256 ? kVkToScan[vk] : 0; }

namespace {

unsigned vk_of_key_name(std::string_view name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 'A');
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c);
        return 0;
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        unsigned n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        return n >= 1 && n <= 12 ? 0x70 + n - 1 : 0;
    }
    struct Named {
        std::string_view name;
        unsigned vk;
    };
    static constexpr Named named[] = {
        {"space", 0x20}, {"enter", 0x0D}, {"escape", 0x1B}, {"tab", 0x09},      {"backspace", 0x08},
        {"shift", 0x10}, {"ctrl", 0x11},  {"alt", 0x12},    {"capslock", 0x14},
    };
    for (const Named& n : named)
        if (name == n.name) return n.vk;
    return 0;
}

}  // namespace

unsigned key_name_to_scan(std::string_view name) { return vk_to_scan(vk_of_key_name(name)); }

}  // namespace platform
