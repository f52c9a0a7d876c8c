#pragma once
// The Windows virtual-key code of a key event as the windowing system reports
// it. A window that captures a hotkey stores a virtual-key code on every
// backend, since the pollers ask GetAsyncKeyState for it; what the event
// carries depends on the windowing system: Windows gives the virtual key
// itself, X11 a keysym (with the keycode of the physical key beside it), and
// the offscreen platform of the tests nothing.

namespace platform {

enum class NativeKeySource {
    Windows,  // native_virtual_key is the virtual-key code
    X11,      // native_virtual_key is a keysym, native_scan_code an evdev keycode
    None,     // the event carries no native key
};

// 0 when the event names no key we know.
int vk_from_native_key(NativeKeySource source, unsigned native_virtual_key, unsigned native_scan_code);

// The virtual key of an X11 keysym; 0 for a keysym not in our table.
int vk_from_keysym(unsigned keysym);

}  // namespace platform
