#include "atak_panel/pro_link.hpp"

#include "asaspro/pro_panel.hpp"
#include "atak_panel/atak_panel.hpp"
#include "vs/vs_panel.hpp"

namespace atak_panel {

bool ProLink::has_main() const { return panel_.parent_window != nullptr; }
bool ProLink::running() const { return panel_.parent_window && panel_.parent_window->running(); }
void ProLink::pause_attack() { panel_._atk_paused.fetch_add(1); }
void ProLink::resume_attack() { panel_._atk_paused.fetch_sub(1); }
std::optional<platform::POINT> ProLink::shield_pos() const {
    return panel_.parent_window ? panel_.parent_window->shield_pos() : std::nullopt;
}
engine::BotEngine* ProLink::engine() const { return panel_.parent_window ? panel_.parent_window->engine() : nullptr; }

// ---- the panel's PRO button -----------------------------------------------------

asaspro::AsasProPanel& AtakPanel::_make_pro_panel() {
    if (!pro_panel) pro_panel = std::make_unique<asaspro::AsasProPanel>(_pro_link.get());
    return *pro_panel;
}

void AtakPanel::_open_pro_panel() {
    _make_pro_panel();
    if (pro_panel->isVisible()) {
        pro_panel->raise();
        return;
    }
    pro_panel->move(x() + width(), y());
    pro_panel->show();
}

void AtakPanel::shutdown_side_panels() {
    if (pro_panel) pro_panel->shutdown();
    if (_vs_panel) _vs_panel->shutdown();
}

}  // namespace atak_panel
