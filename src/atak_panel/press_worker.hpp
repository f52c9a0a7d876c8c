#pragma once
// The press worker: the one thread that performs the attack scheduler's
// skill presses, at time-critical priority. A press is the bar's F-key, the
// slot's key and, in Tokat mode, W and R, back to back; then _press_done.

#include <stop_token>

#include "atak_panel/press_handoff.hpp"

namespace atak_panel {

// One command's taps (F-key 8 ms, slot key 10 ms, then W and R 10 ms each
// in Tokat mode).
void perform_press(const PressCommand& cmd);

// The thread body (_press_worker): sleeps on the hand-off until a command
// waits, performs it and sets _press_done; an empty take sets _press_done
// at once. Ends when stop is requested.
void press_worker_loop(PressHandoff& handoff, std::stop_token stop);

}  // namespace atak_panel
