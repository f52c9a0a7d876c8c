#include "a/item_swap.hpp"

#include <algorithm>

#include "input/key_tap.hpp"
#include "platform/platform.hpp"
#include "threads/threads.hpp"

namespace a {

void _do_items(const std::vector<ActiveItem>& item_list, bool do_inv, double inv_d, int center_x, int center_y,
               double spd_extra, std::stop_token stop) {
    const double s = std::max(0.0, spd_extra);
    auto pause = [&](double seconds) { return threads::sleep_ms(stop, seconds * 1000.0); };
    // The drag jumps straight to pos2 while the button is down: one step.
    const input::Drag drag{.move = input::CursorMove::SetCursorPos,
                           .backend = input::MouseBackend::SendInput,
                           .after_move = (SWAP_MOVE_PAUSE_S + s) * 1000.0,
                           .after_down = (SWAP_BUTTON_PAUSE_S + s) * 1000.0,
                           .steps = 1,
                           .step_delay = (SWAP_BUTTON_PAUSE_S + s) * 1000.0,
                           .before_up = 0,
                           .after_up = (SWAP_BUTTON_PAUSE_S + s) * 1000.0};

    if (do_inv) {
        input::press_key("I");
        if (!pause(std::max(0.0, inv_d) + s)) return;
    }
    for (const ActiveItem& item : item_list) {
        if (stop.stop_requested()) return;
        if (item.pos2)
            drag(item.pos1.x(), item.pos1.y(), item.pos2->x(), item.pos2->y());
        else
            input::fast_right_click(item.pos1.x(), item.pos1.y());
        if (!pause(SWAP_MOVE_PAUSE_S + s)) return;
    }
    if (do_inv) {
        input::press_key("I");
        if (!pause(SWAP_BUTTON_PAUSE_S + s)) return;
    }
    platform::SetCursorPos(center_x, center_y);
}

}  // namespace a
