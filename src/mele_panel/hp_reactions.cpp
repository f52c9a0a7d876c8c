#include "mele_panel/hp_reactions.hpp"

#include "input/text_number.hpp"

namespace mele_panel {

bool reaction_due(const ReactionTick& tick, ReactionClock::time_point now,
                  std::optional<ReactionClock::time_point>& last, ReactionClock::duration min_interval) {
    if (!tick.box_ticked || !tick.running) return false;
    const std::optional<int> threshold = input::parse_whole_number(tick.threshold);
    if (!threshold) return false;
    if (tick.hp <= 0 || tick.hp >= *threshold) return false;
    if (last && now - *last < min_interval) return false;
    last = now;
    return true;
}

}  // namespace mele_panel
