#pragma once
// What the PRO panel reads and writes of the attack panel that owns it (and,
// through it, of the main window). The panel's monitors and actions run on
// their own threads: every call may come from any thread. The attack panel
// implements it; a panel made without one has none.

#include <optional>

#include "platform/types.hpp"

namespace engine {
class BotEngine;
}

namespace asaspro {

class AtakLink {
public:
    virtual ~AtakLink() = default;
    // Whether the attack panel has a main window (`parent_window`).
    virtual bool has_main() const = 0;
    // The main window's run flag `running`; false without a main window.
    virtual bool running() const = 0;
    // The attack loop's pause `_atk_paused`, a count of the skills in their
    // pause: the attack loop and the R sender hold while it is above 0.
    virtual void pause_attack() = 0;
    virtual void resume_attack() = 0;
    // The main window's `shield_pos`; none without a main window.
    virtual std::optional<platform::POINT> shield_pos() const = 0;
    // The engine (its shield equip and `_shield_busy`); null without a main window.
    virtual engine::BotEngine* engine() const = 0;
};

}  // namespace asaspro
