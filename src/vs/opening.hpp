#pragma once
// The versus opening: tap "F8", untick the attack panel's Light Feet box, fire
// the ticked slots "1" to "0" in order with the wait of each slot's action,
// and end with a tap of the attack panel's toggle key, which hands over to
// the attack loop. It runs whole on the calling thread (the panel's opening
// thread) and reads only thread-safe snapshots.

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "input/key_tap.hpp"
#include "vs/vs_tables.hpp"

namespace vs {

class AtakLink;

// The opening's key taps through keybd_event, over the 45 names without
// "ENTER" and "ESC": a named key held 10 ms with a 5 ms pause, R held 3 ms.
inline constexpr input::KeyTap VS_KEY_TAP{
    input::KeyBackend::KeybdEvent, 0, 10, 5, input::Sleeper::Ordinary, DX_SCANCODE_KEYS};
inline constexpr input::KeyTap VS_R_TAP{
    input::KeyBackend::KeybdEvent, 0, 3, 0, input::Sleeper::Ordinary, DX_SCANCODE_KEYS};
inline void _press_key(std::string_view key_str) { VS_KEY_TAP(key_str); }
inline void _press_r() { VS_R_TAP.tap_scan(19); }

// The attack wait when the attack panel's interval field does not parse.
inline constexpr double DEFAULT_ATK_WAIT_S = 0.82;
// The interval field's text as seconds: a whole number of milliseconds / 1000.
double atk_wait_of(std::string_view atk_speed_text);

// The keys of one slot: "Atak Skilli" is W, R, the slot key, W; any other
// action the slot key alone. Failures are swallowed.
void _press_action(std::string_view action, std::string_view key_str);
// Taps the link's toggle key; nothing without a link or key, or for a key
// without a scan code. Failures are swallowed.
void _start_attack_loop(AtakLink* link);

// What the opening reads of the panel as it goes, from any thread.
struct OpeningView {
    std::function<bool(std::size_t slot)> slot_ticked;
    std::function<std::string(std::size_t slot)> slot_action;
    // The scaled wait in seconds after an action.
    std::function<double(std::string_view action)> delay;
};

// One opening. The locks are those of the link's three key choices at its
// start. A stop request ends it at its next wait. The Light Feet box, if the
// opening unticked it, is ticked again on every way out.
void _run_sequence(std::stop_token stop, AtakLink* link, const OpeningView& view);

}  // namespace vs
