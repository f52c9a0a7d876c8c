#include "potminor/mana_key_capture.hpp"
#include "input/key_state.hpp"

#include <algorithm>
#include <bitset>

#include "platform/platform.hpp"
#include "threads/threads.hpp"

namespace potminor {
namespace {

constexpr int FIRST_CODE = 1;
constexpr int LAST_CODE = 254;  // 0 and 255 are never queried
constexpr int VK_SPACE = 32;

bool is_mouse(int vk) { return std::find(MOUSE_KEYS.begin(), MOUSE_KEYS.end(), vk) != MOUSE_KEYS.end(); }

bool is_priority(int vk) { return std::find(PRIORITY_KEYS.begin(), PRIORITY_KEYS.end(), vk) != PRIORITY_KEYS.end(); }

// A short tap must be caught, so the wait before the second look is shortest
// for mouse buttons and Space.
std::chrono::milliseconds confirmation_delay(int vk) {
    if (is_mouse(vk)) return std::chrono::milliseconds(1);
    if (vk == VK_SPACE) return std::chrono::milliseconds(2);
    return std::chrono::milliseconds(5);
}

bool any_key_down() {
    for (int vk = FIRST_CODE; vk <= LAST_CODE; ++vk)
        if (input::key_held(vk)) return true;
    return false;
}

using KeySet = std::bitset<LAST_CODE + 1>;

KeySet keys_down() {
    KeySet now;
    for (int vk : PRIORITY_KEYS)
        if (input::key_held(vk)) now.set(static_cast<std::size_t>(vk));
    for (int vk = FIRST_CODE; vk <= LAST_CODE; ++vk)
        if (!is_priority(vk) && input::key_held(vk)) now.set(static_cast<std::size_t>(vk));
    return now;
}

// Among keys first seen in the same pass: a mouse button, else the lowest code.
int choose(const KeySet& fresh) {
    for (int vk : MOUSE_KEYS)
        if (fresh.test(static_cast<std::size_t>(vk))) return vk;
    for (int vk = FIRST_CODE; vk <= LAST_CODE; ++vk)
        if (fresh.test(static_cast<std::size_t>(vk))) return vk;
    return 0;
}

}  // namespace

int capture_key(std::stop_token token, const CaptureTiming& timing) {
    if (!threads::sleep_for(token, timing.start_delay)) return 0;
    // A key still held from the click that started the capture must not count.
    for (int attempt = 0; attempt < timing.release_attempts && any_key_down(); ++attempt)
        if (!threads::sleep_for(token, timing.release_pause)) return 0;

    const auto start_time = std::chrono::steady_clock::now();
    KeySet prev_state;
    while (!token.stop_requested() && std::chrono::steady_clock::now() - start_time < timing.max_wait) {
        const KeySet current_pressed = keys_down();
        const KeySet new_presses = current_pressed & ~prev_state;
        if (new_presses.any()) {
            const int chosen_vk = choose(new_presses);
            if (!threads::sleep_for(token, confirmation_delay(chosen_vk))) return 0;
            if (input::key_held(chosen_vk)) return chosen_vk;
        }
        prev_state = current_pressed;
        if (!threads::sleep_ms(token, 1)) return 0;
    }
    return 0;
}

}  // namespace potminor
