#pragma once
// The attack panel's face for its PRO panel: the run flag, the shield
// position and the engine come from the main window's face, the pause is the
// panel's own count.

#include "asaspro/atak_link.hpp"

namespace atak_panel {

class AtakPanel;

class ProLink final : public asaspro::AtakLink {
public:
    explicit ProLink(AtakPanel& panel) : panel_(panel) {}

    bool has_main() const override;
    bool running() const override;
    void pause_attack() override;
    void resume_attack() override;
    std::optional<platform::POINT> shield_pos() const override;
    engine::BotEngine* engine() const override;

private:
    AtakPanel& panel_;
};

}  // namespace atak_panel
