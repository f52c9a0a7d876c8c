#pragma once
// The two one-shot mouse actions of the main loop's hotkeys: the quick item
// swap and the quick-town double click. Each runs on a thread of its own and
// uses only what it is handed; a stop request ends it between two steps.

#include <optional>
#include <stop_token>
#include <vector>

#include "a/item_ayar_panel.hpp"
#include "input/mouse.hpp"

namespace a {

// Every pause of a swap step, before the speed slider's extra.
inline constexpr double SWAP_MOVE_PAUSE_S = 0.04;
inline constexpr double SWAP_BUTTON_PAUSE_S = 0.05;

// The swap: opens the inventory with "I" when do_inv (then waits inv_d
// seconds, a negative delay counting as none), drags every item with a pos2
// from pos1 to pos2 and right-clicks every other item at pos1, closes the
// inventory again and leaves the cursor at (center_x, center_y). spd_extra
// seconds are added to each of the swap's own pauses.
void _do_items(const std::vector<ActiveItem>& item_list, bool do_inv, double inv_d, int center_x, int center_y,
               double spd_extra, std::stop_token stop = {});

// The quick-town click: cursor to the position, 250 ms, two left clicks
// (10 ms held, 60 ms apart), the cursor left there.
inline constexpr input::MouseClick HIZLI_TOWN_CLICK{
    .button = input::MouseButton::Left,
    .backend = input::MouseBackend::SendInput,
    .clicks = 2,
    .settle = 250,
    .hold = 10,
    .gap = 60,
};

}  // namespace a
