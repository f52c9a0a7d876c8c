#pragma once
// What the melee panel reads of the main window. The panel's loops and
// actions run on their own threads, so every answer but shield_ticked comes
// from an atomic or a mirror the main window keeps on the GUI thread. The main
// window hands its own link to the panel; tests hand theirs.

#include <stop_token>

#include "threads/run_flag.hpp"

namespace engine {
class BotEngine;
}

namespace mele_panel {

// running() and wait_running(): the bot's run flag (`running`); any thread.
class MainLink : public threads::RunSource {
public:
    // The HP percentage of `hp_prog`; -1 (or less) while there is no reading
    // to act on: before the first one and after one that failed.
    virtual int hp_percent() const = 0;
    // Whether the main window's shield box `shield_chk` is ticked; GUI thread.
    virtual bool shield_ticked() const = 0;
    // The engine (`engine`): the shield swap and the skill-control loop.
    virtual engine::BotEngine& engine() const = 0;
};

}  // namespace mele_panel
