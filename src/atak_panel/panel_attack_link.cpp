#include "atak_panel/panel_attack_link.hpp"

#include <QMetaObject>
#include <QString>

#include "atak_panel/atak_panel.hpp"
#include "input/text_number.hpp"
#include "threads/run_flag.hpp"

namespace atak_panel {

bool PanelAttackLink::running() const { return panel_.parent_window && panel_.parent_window->running(); }

bool PanelAttackLink::wait_running(std::stop_token stop) const {
    return threads::wait_running(panel_.parent_window, std::move(stop));
}

bool PanelAttackLink::ticked(Switch box) const {
    const AtakState& s = panel_.state;
    switch (box) {
        case Switch::chk_active:
            return s.chk_active.ticked();
        case Switch::chk_tokat_combo:
            return s.chk_tokat_combo.ticked();
        case Switch::chk_f3_patla:
            return s.chk_f3_patla.ticked();
        case Switch::chk_basili_tut:
            return s.chk_basili_tut.ticked();
        case Switch::chk_oto_z:
            return s.chk_oto_z.ticked();
        case Switch::chk_destek_minor:
            return s.chk_destek_minor.ticked();
    }
    return false;
}

bool PanelAttackLink::slot_ticked(SlotKey key) const { return panel_.state.slot_ticked(key); }

std::optional<int> PanelAttackLink::number(Field field) const {
    const AtakState& s = panel_.state;
    return input::parse_whole_number(field == Field::edit_atk_speed ? s.edit_atk_speed.text() : s.edit_r_speed.text());
}

std::string PanelAttackLink::key_text(MainKey key) const {
    if (!panel_.parent_window) return {};
    return key == MainKey::mp_key ? panel_.parent_window->mp_key() : panel_.parent_window->minor_key();
}

void PanelAttackLink::post_status(const std::string& text) {
    // Dropped by Qt when the panel is gone before the GUI thread gets to it.
    AtakPanel* panel = &panel_;
    QMetaObject::invokeMethod(
        panel, [panel, t = QString::fromStdString(text)] { panel->lbl_status->setText(t); }, Qt::QueuedConnection);
}

void PanelAttackLink::cd_detected(SlotKey key) { emit panel_._cd_signals->cd_detected(key); }

}  // namespace atak_panel
