#include "atak_panel/press_handoff.hpp"

#include <utility>

namespace atak_panel {

void PressHandoff::submit(PressCommand cmd) {
    {
        std::lock_guard lock(mutex_);
        _press_done = false;
        _press_cmd = std::move(cmd);
        _press_event = true;
    }
    cv_.notify_all();
}

std::optional<PressCommand> PressHandoff::take(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait(lock, stop, [this] { return _press_event; })) return std::nullopt;
    _press_event = false;
    return std::exchange(_press_cmd, std::nullopt);
}

void PressHandoff::set_done() {
    {
        std::lock_guard lock(mutex_);
        _press_done = true;
    }
    cv_.notify_all();
}

bool PressHandoff::wait_done(std::chrono::duration<double> timeout, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (timeout <= std::chrono::duration<double>::zero()) return _press_done;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    return cv_.wait_until(lock, stop, deadline, [this] { return _press_done; });
}

bool PressHandoff::event_is_set() const {
    std::lock_guard lock(mutex_);
    return _press_event;
}

bool PressHandoff::done_is_set() const {
    std::lock_guard lock(mutex_);
    return _press_done;
}

}  // namespace atak_panel
