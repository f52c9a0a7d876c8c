#pragma once
// A hotkey monitor: a loop that polls one captured virtual key while its
// gate is open and starts its action on every rising edge. A closed gate
// forgets the key's state, so a key still down when the gate opens counts as
// a new press. Runs on a thread of its owner, which stops and joins it.

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>

namespace input {

struct HotkeyMonitor {
    std::function<bool()> gate;      // tested first, on every poll
    std::function<int()> vk;         // the key; 0 (none) closes the gate too
    std::function<void()> on_press;  // called on the poll thread at a rising edge
    std::chrono::milliseconds poll{10};
    // Optional: where the key's state at the last poll is kept, for an owner
    // that sets it itself (a key capture that files a key still held marks
    // it held, so that press starts nothing). Without it the state is the
    // loop's own.
    std::atomic<bool>* held = nullptr;
    // Where set, called while the gate is closed, before the poll's sleep: it
    // sleeps until the gate may open (the bot runs) and returns false when
    // stop is requested, so that a stopped program does not poll.
    std::function<bool(std::stop_token)> wait_open;

    // Loops until stop is requested.
    void run(std::stop_token stop) const;
};

}  // namespace input
