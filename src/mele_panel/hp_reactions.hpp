#pragma once
// When an HP reaction acts: the common rule of the Frenzy and critical-HP
// ticks, free of widgets and of the clock so that tests can step time.

#include <chrono>
#include <optional>
#include <string_view>

namespace mele_panel {

using ReactionClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds FRENZY_INTERVAL{60};
inline constexpr std::chrono::seconds KRITIK_HP_INTERVAL{30};

struct ReactionTick {
    bool box_ticked = false;
    bool running = false;        // false too without a main window
    std::string_view threshold;  // the field's text, HP percent
    int hp = -1;                 // hp_prog; 0 or less: no reading to act on
};

// Acts while 0 < hp < threshold (a whole number) and at least min_interval
// after the last time it acted (none: never). When it acts, `last` becomes
// `now` before anything is sent.
bool reaction_due(const ReactionTick& tick, ReactionClock::time_point now,
                  std::optional<ReactionClock::time_point>& last, ReactionClock::duration min_interval);

}  // namespace mele_panel
