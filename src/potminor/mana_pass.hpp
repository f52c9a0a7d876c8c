#pragma once
// One pass of the mana thread, free of widgets and threads: from what the
// pass sees (the main window's state, the hold key, the cached key names and
// HP) to the keys it taps and the pause that ends it.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace potminor {

// The main window's three key names and HP as last copied on the GUI thread.
struct ManaCache {
    std::string hp_key;
    std::string mp_key;
    std::string minor_k;
    int hp_val = 100;  // per cent; negative while the bar holds no reading
    // When the GUI thread last copied them; never, until the first copy.
    std::chrono::steady_clock::time_point refreshed{};
};

// A copy older than this is not acted on: the GUI thread has stopped
// refreshing it (it is blocked), so the HP it holds may be long gone.
inline constexpr std::chrono::milliseconds MANA_CACHE_MAX_AGE{500};
// The pause of a pass that waits (nothing to act on) and of one that acted
// or found HP full.
inline constexpr double MANA_WAIT_MS = 5;
inline constexpr double MANA_PASS_MS = 1;

struct ManaView {
    bool ready = false;  // the main window is known, the bot runs and the bar area is known
    int hold_vk = 0;     // the hold key; 0 for none
    ManaCache cache;
    std::chrono::steady_clock::time_point now{};
};

struct ManaPass {
    std::vector<std::string> keys;  // tapped in this order
    double pause_ms = MANA_WAIT_MS;
    bool operator==(const ManaPass&) const = default;
};

// The pass: waits (5 ms) while not ready, on a stale cache or without a hold
// key; rests (1 ms) at HP >= 97 or without an HP reading; else asks key_down
// about the hold key and taps the HP key (held) or the MP key (up), then the
// minor-heal key, skipping empty names, and rests 1 ms.
ManaPass plan_mana_pass(const ManaView& view, const std::function<bool(int vk)>& key_down);

}  // namespace potminor
