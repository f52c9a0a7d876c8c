#pragma once
// The press hand-off between the attack scheduler and the press worker: a
// one-slot command store and two events, "a command is waiting"
// (_press_event) and "a command has been sent" (_press_done). A newer
// command replaces one the worker has not taken yet; the worker takes and
// empties the store in the same step that clears the event, so a command is
// never pressed twice.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace atak_panel {

// One skill press.
struct PressCommand {
    int fn_idx = 0;            // bar index 0..2: the F-key "F1".."F3"
    std::string key_str;       // the slot's key name, "1".."9", "0"
    bool tokat_combo = false;  // follow with W and R
    bool operator==(const PressCommand&) const = default;
};

class PressHandoff {
public:
    // _submit_press: clears _press_done, stores the command, sets _press_event.
    // Never blocks for long (one lock).
    void submit(PressCommand cmd);

    // The worker's side. Waits until _press_event is set (or stop is
    // requested), then clears it and takes the command out of the store.
    // nullopt when stopped, or when the event found the store empty.
    std::optional<PressCommand> take(std::stop_token stop);
    // Sets _press_done.
    void set_done();

    // Waits up to `timeout` for _press_done; true when it is set. Returns at
    // once when stop is requested.
    bool wait_done(std::chrono::duration<double> timeout, std::stop_token stop);

    bool event_is_set() const;
    bool done_is_set() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::optional<PressCommand> _press_cmd;
    bool _press_event = false;
    bool _press_done = false;
};

}  // namespace atak_panel
