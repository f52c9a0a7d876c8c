#pragma once
// What the attack panel reads of the main window that created it. The panel's
// calibration and background loops read the run flag and the potion key
// choices, so every answer comes from the main window's thread-safe mirrors
// and may be asked from any thread. The main window implements it; a panel
// made without a main window (tests) has none.

#include <optional>
#include <stop_token>
#include <string>

#include "platform/types.hpp"
#include "threads/run_flag.hpp"

namespace engine {
class BotEngine;
}

namespace atak_panel {

// running() and wait_running(): the bot's run flag `running`.
class MainLink : public threads::RunSource {
public:
    // The current texts of the main window's potion key choices (UTF-8).
    virtual std::string hp_key() const = 0;
    virtual std::string mp_key() const = 0;
    virtual std::string minor_key() const = 0;
    // The picked shield position (`shield_pos`); none until picked.
    virtual std::optional<platform::POINT> shield_pos() const { return std::nullopt; }
    // The engine, for the PRO panel's shield swap; null where there is none.
    virtual engine::BotEngine* engine() const { return nullptr; }
};

}  // namespace atak_panel
