#pragma once
// What the versus panel reads and writes of the attack panel that owns it
// (and, through it, of the main window). The panel's key monitor and its
// opening run on their own threads: every call may come from any thread, and
// every answer comes from a thread-safe mirror or an atomic. The attack panel
// implements it; a panel made without one never plays an opening.

#include <optional>
#include <string>

namespace vs {

class AtakLink {
public:
    virtual ~AtakLink() = default;
    // The main window's run flag `running`; false without a main window.
    virtual bool running() const = 0;
    // The current texts of the main window's `hp_key` and `minor_key` and of
    // the attack panel's `lf_key_panel` (UTF-8, as the combo shows them);
    // none where the choice cannot be read (no main window).
    virtual std::optional<std::string> hp_key() const = 0;
    virtual std::optional<std::string> minor_key() const = 0;
    virtual std::optional<std::string> lf_key() const = 0;
    // The text of the attack panel's `edit_atk_speed` as the user left it.
    virtual std::string atk_speed_text() const = 0;
    // Whether the attack panel's Light Feet box `lf_chk_panel` is ticked.
    virtual bool lf_ticked() const = 0;
    // Ticks or unticks that box on the GUI thread, where its state-change
    // handler runs; returns at once without waiting for it.
    virtual void post_lf_ticked(bool ticked) = 0;
    // The attack panel's toggle key `toggle_vk` (0 = none).
    virtual int toggle_vk() const = 0;
};

}  // namespace vs
