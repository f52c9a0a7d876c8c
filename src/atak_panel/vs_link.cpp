#include "atak_panel/vs_link.hpp"

#include <QMetaObject>

#include "atak_panel/atak_panel.hpp"

namespace atak_panel {

bool PanelVsLink::running() const { return panel_.parent_window && panel_.parent_window->running(); }

std::optional<std::string> PanelVsLink::hp_key() const {
    if (!panel_.parent_window) return std::nullopt;
    return panel_.parent_window->hp_key();
}

std::optional<std::string> PanelVsLink::minor_key() const {
    if (!panel_.parent_window) return std::nullopt;
    return panel_.parent_window->minor_key();
}

std::optional<std::string> PanelVsLink::lf_key() const { return panel_.state.lf_key_panel.text(); }

std::string PanelVsLink::atk_speed_text() const { return panel_.state.edit_atk_speed.text(); }

bool PanelVsLink::lf_ticked() const { return panel_.state.lf_chk_panel.ticked(); }

void PanelVsLink::post_lf_ticked(bool ticked) {
    QCheckBox* box = panel_.lf_chk_panel;
    QMetaObject::invokeMethod(
        box, [box, ticked] { box->setChecked(ticked); }, Qt::QueuedConnection);
}

int PanelVsLink::toggle_vk() const { return panel_.toggle_vk.load(); }

}  // namespace atak_panel
