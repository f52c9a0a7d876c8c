#pragma once
// How the potion panel learns its hold key: a thread of its own polls every
// virtual key, mouse buttons included, and takes the first key it sees going
// down that is still down a moment later. Unlike the 10 ms capture of the
// other windows it first waits until nothing is held, polls in 1 ms passes,
// prefers mouse buttons and then the lowest code, and confirms each key.

#include <array>
#include <chrono>
#include <stop_token>

namespace potminor {

inline constexpr int VK_ESC = 27;
// Keys queried first in every pass, so that a short tap of one of them is
// sampled as early as possible.
inline constexpr std::array<int, 40> PRIORITY_KEYS{
    32, 27, 13, 9,                                       // Space, Esc, Enter, Tab
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57,              // "0".."9"
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77,  // "A".."M"
    78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90,  // "N".."Z"
};
inline constexpr std::array<int, 5> MOUSE_KEYS{1, 2, 4, 5, 6};

struct CaptureTiming {
    std::chrono::milliseconds start_delay{80};
    int release_attempts = 100;
    std::chrono::milliseconds release_pause{5};
    std::chrono::milliseconds max_wait{10000};  // of the polling phase
};

// The capture itself, on the calling thread: the start delay, the wait until
// no key is held, then polling until a key is confirmed, max_wait has passed
// or stop is requested. Returns the confirmed code (27 for Esc), or 0.
int capture_key(std::stop_token token, const CaptureTiming& timing = {});

}  // namespace potminor
