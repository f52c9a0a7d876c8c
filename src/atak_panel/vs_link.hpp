#pragma once
// The attack panel's face for its versus panel: the run flag and the potion
// keys of the main window, and the panel's own Light Feet box and key, attack
// interval and toggle key, all from mirrors and atomics (any thread).

#include "vs/atak_link.hpp"

namespace atak_panel {

class AtakPanel;

class PanelVsLink final : public vs::AtakLink {
public:
    explicit PanelVsLink(AtakPanel& panel) : panel_(panel) {}
    bool running() const override;
    std::optional<std::string> hp_key() const override;
    std::optional<std::string> minor_key() const override;
    std::optional<std::string> lf_key() const override;
    std::string atk_speed_text() const override;
    bool lf_ticked() const override;
    // Queued to the box itself, so a box already gone drops the call.
    void post_lf_ticked(bool ticked) override;
    int toggle_vk() const override;

private:
    AtakPanel& panel_;
};

}  // namespace atak_panel
