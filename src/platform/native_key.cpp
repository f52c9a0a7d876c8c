#include "platform/native_key.hpp"

#include "platform/keymap.hpp"

namespace platform {
namespace {

struct KeysymVk {
    unsigned keysym;
    int vk;
};

// Keysyms of the keys that are not plain letters, digits or F keys.
constexpr KeysymVk kKeysyms[] = {
    {0x0020, 0x20},  // space
    {0xff08, 0x08},  // BackSpace
    {0xff09, 0x09},  // Tab
    {0xfe20, 0x09},  // ISO_Left_Tab (Shift+Tab)
    {0xff0d, 0x0D},  // Return
    {0xff13, 0x13},  // Pause
    {0xff14, 0x91},  // Scroll_Lock
    {0xff1b, 0x1B},  // Escape
    {0xff50, 0x24},  // Home
    {0xff51, 0x25},  // Left
    {0xff52, 0x26},  // Up
    {0xff53, 0x27},  // Right
    {0xff54, 0x28},  // Down
    {0xff55, 0x21},  // Prior
    {0xff56, 0x22},  // Next
    {0xff57, 0x23},  // End
    {0xff61, 0x2C},  // Print
    {0xff63, 0x2D},  // Insert
    {0xff67, 0x5D},  // Menu
    {0xff7f, 0x90},  // Num_Lock
    {0xff8d, 0x0D},  // KP_Enter
    {0xff95, 0x24},  // KP_Home
    {0xff96, 0x25},  // KP_Left
    {0xff97, 0x26},  // KP_Up
    {0xff98, 0x27},  // KP_Right
    {0xff99, 0x28},  // KP_Down
    {0xff9a, 0x21},  // KP_Prior
    {0xff9b, 0x22},  // KP_Next
    {0xff9c, 0x23},  // KP_End
    {0xff9e, 0x2D},  // KP_Insert
    {0xff9f, 0x2E},  // KP_Delete
    {0xffaa, 0x6A},  // KP_Multiply
    {0xffab, 0x6B},  // KP_Add
    {0xffad, 0x6D},  // KP_Subtract
    {0xffae, 0x6E},  // KP_Decimal
    {0xffaf, 0x6F},  // KP_Divide
    {0xffe1, 0x10},  // Shift_L
    {0xffe2, 0x10},  // Shift_R
    {0xffe3, 0x11},  // Control_L
    {0xffe4, 0x11},  // Control_R
    {0xffe5, 0x14},  // Caps_Lock
    {0xffe9, 0x12},  // Alt_L
    {0xffea, 0x12},  // Alt_R
    {0xfe03, 0x12},  // ISO_Level3_Shift (AltGr)
    {0xffeb, 0x5B},  // Super_L
    {0xffec, 0x5C},  // Super_R
    {0xffff, 0x2E},  // Delete
    {0x003b, 0xBA},  // semicolon
    {0x003d, 0xBB},  // equal
    {0x002c, 0xBC},  // comma
    {0x002d, 0xBD},  // minus
    {0x002e, 0xBE},  // period
    {0x002f, 0xBF},  // slash
    {0x0060, 0xC0},  // grave
    {0x005b, 0xDB},  // bracketleft
    {0x005c, 0xDC},  // backslash
    {0x005d, 0xDD},  // bracketright
    {0x0027, 0xDE},  // apostrophe
};

// The key of an evdev keycode below the extended block (keycode = scan + 8):
// the lowest virtual key with that scan code, which is the main-block key
// (the 1 key before the keypad's End). Used for keysyms our table lacks, such
// as the "!" of Shift+1 or the letters of other layouts.
int vk_from_keycode(unsigned keycode) {
    if (keycode <= 8 || keycode >= 8 + 0x59) return 0;
    const unsigned scan = keycode - 8;
    for (unsigned vk = 1; vk < 256; ++vk)
        if (vk_to_scan(vk) == scan) return static_cast<int>(vk);
    return 0;
}

}  // namespace

int vk_from_keysym(unsigned keysym) {
    if (keysym >= 'a' && keysym <= 'z') return static_cast<int>(keysym - 'a' + 'A');
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) return static_cast<int>(keysym);
    if (keysym >= 0xffbe && keysym <= 0xffd5) return static_cast<int>(keysym - 0xffbe + 0x70);  // F1..F24
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<int>(keysym - 0xffb0 + 0x60);  // KP_0..KP_9
    for (const KeysymVk& k : kKeysyms)
        if (k.keysym == keysym) return k.vk;
    return 0;
}

int vk_from_native_key(NativeKeySource source, unsigned native_virtual_key, unsigned native_scan_code) {
    switch (source) {
        case NativeKeySource::Windows:
            return native_virtual_key < 256 ? static_cast<int>(native_virtual_key) : 0;
        case NativeKeySource::X11: {
            const int vk = vk_from_keysym(native_virtual_key);
            return vk != 0 ? vk : vk_from_keycode(native_scan_code);
        }
        case NativeKeySource::None:
            break;
    }
    return 0;
}

}  // namespace platform
