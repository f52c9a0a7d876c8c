#pragma once
// The attack panel: the side window headed "ASAS AYARLAR", docked flush
// against the main window's right edge and shown and hidden by the main
// window's checkable button. It holds the Light Feet settings that the
// engine's skill scan reads.

#include <type_traits>

#include <QComboBox>
#include <QPushButton>
#include <QString>

#include <memory>

#include "atak_panel/cd_signals.hpp"
#include "atak_panel/slot_state.hpp"
#include "atak_panel/tables.hpp"
#include "overlays/docked_panel.hpp"
#include "overlays/mirror.hpp"
#include "overlays/widgets.hpp"

namespace a {
class Main;
}

namespace atak_panel {

using overlays::GOLD;
using overlays::GoldCheckBox;

// The panel's style sheet; it reaches every child widget.
extern const QString STYLE;

// What worker threads read of the panel's controls.
struct AtakState {
    overlays::CheckMirror lf_chk_panel;
    overlays::ChoiceMirror lf_key_panel;
};

class AtakPanel : public overlays::DockedPanel {
    Q_OBJECT
public:
    // The main window passes itself (`new AtakPanel(this)`); only its
    // geometry is read here. Another widget docks the panel without a hub.
    template <class M, std::enable_if_t<std::is_base_of_v<QWidget, M>, int> = 0>
    explicit AtakPanel(M* main) : AtakPanel(overlays::as_hub<a::Main>(main), main) {}

    a::Main* const parent_window;

    GoldCheckBox* lf_chk_panel = nullptr;  // "Light Feet", unticked
    QComboBox* lf_key_panel = nullptr;     // slot key "1".."9", "0"; "1" at start

    AtakState state;

    // The skill-bar geometry, baselines, recognised skills and cooldown set,
    // behind the one slot-state lock (slot_areas, bar_positions,
    // slot_ref_img, slot_skill_name, _cd_scan_order, _cd_active_keys).
    SlotState slot_state;
    // The ratio set that turns a found bar into slot areas.
    const TemplateEntry* _active_tmpl_cfg = &TEMPLATES[0];
    // How long a slot's red overlay must last before it counts as cooling
    // down: seconds (110 ms), despite the name.
    static constexpr double CD_CONFIRM_MS = 0.11;
    // Hand-off of cooldown events from the worker threads to the GUI thread.
    const std::unique_ptr<CDSignals> _cd_signals = std::make_unique<CDSignals>();

private:
    AtakPanel(a::Main* main, QWidget* main_widget);
    void _build_ui();
};

// The main window's button for the panel ("⚔   ASAS AYARLAR"); the argument
// is not used.
QPushButton* create_atak_toggle_button(QWidget* parent_widget);

}  // namespace atak_panel
