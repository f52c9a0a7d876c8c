#pragma once
// The attack loops' face of the attack panel: the controls come from the
// panel's mirrors, the run flag and the key choices from the main window's
// face, and status texts and cooldown reports go back to the GUI thread
// queued. Asked from the loops' threads; touches no widget there.

#include "atak_panel/attack_link.hpp"

namespace atak_panel {

class AtakPanel;

class PanelAttackLink final : public AttackLink {
public:
    explicit PanelAttackLink(AtakPanel& panel) : panel_(panel) {}

    bool running() const override;
    bool wait_running(std::stop_token stop) const override;
    bool ticked(Switch box) const override;
    bool slot_ticked(SlotKey key) const override;
    std::optional<int> number(Field field) const override;
    std::string key_text(MainKey key) const override;
    void post_status(const std::string& text) override;
    void cd_detected(SlotKey key) override;

private:
    AtakPanel& panel_;
};

}  // namespace atak_panel
