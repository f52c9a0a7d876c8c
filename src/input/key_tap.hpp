#pragma once
// KeyTap: every keystroke we send is one key going down and up again, named
// by its hardware scan code (virtual key 0, KEYEVENTF_SCANCODE). Each sender
// of the program is one KeyTap value that fixes its backend, extra info, hold,
// pause, sleeper and the part of DX_SCANCODE it accepts, e.g.
//
//   const input::KeyTap press_key_dx{input::KeyBackend::KeybdEvent, 0, 10, 0,
//                                    input::Sleeper::Ordinary, input::DIGITS_AND_F_KEYS};
//
// A tap takes no lock and may run on any thread; it blocks only its caller,
// for its hold and pause. Taps of several threads may interleave event by event.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/keys.hpp"
#include "input/timing.hpp"
#include "platform/backend.hpp"

namespace input {

enum class KeyBackend {
    SendInput,     // one keyboard Input record per event
    KeybdEvent,    // keybd_event(0, scan, flags, extra)
    Interception,  // the Interception client, by lower-case key name
};

struct KeyTap {
    KeyBackend backend = KeyBackend::SendInput;
    std::uint64_t extra_info = 0;
    double hold_ms = 10;  // between key down and key up
    double pause_ms = 0;  // after the key up
    Sleeper sleeper = Sleeper::Ordinary;
    KeySubset keys = ALL_KEYS;

    // Taps a key by name (trimmed, upper-cased, looked up in `keys`). An empty
    // or unlisted name sends nothing and sleeps nothing. With jitter_ms > 0 the
    // key down waits a uniform draw from [-jitter_ms, +jitter_ms] when it is
    // positive. The Interception backend maps the name instead of looking it up
    // and has no hold or pause of its own; its errors are swallowed.
    void operator()(std::string_view key, double jitter_ms = 0) const;
    // Taps a scan code: down, hold, up, pause.
    void tap_scan(std::uint8_t scan) const;
    // Taps the scan code the system gives for a virtual key (MapVirtualKeyA);
    // nothing for 0 or a key without one (mouse buttons).
    void tap_vk(int vk) const;
    // Single events, for sequences that hold one key across others.
    void down(std::uint8_t scan) const;
    void up(std::uint8_t scan) const;
};

// ---- the main window's taps and the shared Interception path ----------------
inline constexpr KeyTap MAIN_KEY_TAP{KeyBackend::SendInput, 512, 10, 0};
inline constexpr KeyTap MAIN_FAST_KEY_TAP{KeyBackend::SendInput, 512, 5, 0};
inline constexpr KeyTap VK_KEY_TAP{KeyBackend::KeybdEvent, 0, 10, 5};
inline constexpr KeyTap INTERCEPTION_KEY_TAP{KeyBackend::Interception, 0, 0, 0};

// SendInput, extra info 512, 10 ms hold; optional jitter before the key down.
void press_key(std::string_view key_str, double jitter_ms = 0);
// As press_key with a 5 ms hold and no jitter.
void press_key_fast_minor(std::string_view key_str);
// press_key for every character of the text, back to back. The jitter is
// passed to each tap.
void send_priority_packet(std::string_view packet, double jitter_ms = 0);
// The scan code of a captured virtual key through keybd_event: 10 ms hold,
// 5 ms pause. Nothing for 0 (none) or a key without a scan code.
void _press_key_by_vk(int vk);
// key_down then key_up of the Interception client under the client's name
// for the key; nothing when no client is bound; errors swallowed.
void press_key_interception(std::string_view key_str);

// The client's name for a key: "SPACE" -> "space", "ENTER" -> "enter",
// "ESC" -> "escape", "F1".."F8" -> "f1".."f8", anything else lower-cased.
// Empty for a name that is empty after trimming.
std::string interception_key_name(std::string_view key_str);

// ---- the Interception driver ------------------------------------------------
// True when the client loaded at start-up and its probe tap of "a" went
// through. Set once by probe_interception(); read by the melee automation.
inline std::atomic<bool> HAS_INTERCEPTION{false};
// The bound client (`_interception`), null when it could not be loaded.
platform::InterceptionClient* _interception();
// Loads the client and taps "a" through it once (key_down, key_up); sets
// HAS_INTERCEPTION. Errors are swallowed. Returns HAS_INTERCEPTION.
bool probe_interception();

}  // namespace input
