#pragma once
// The warrior (melee) panel: the side window headed "WARRIOR ATAK AYAR",
// docked flush against the main window's left edge and shown and hidden by
// the main window's checkable button. Its "Skill Kontrol" rows name the four
// buffs that the engine's skill-control loop keeps up.

#include <type_traits>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QString>

#include "overlays/docked_panel.hpp"
#include "overlays/mirror.hpp"
#include "overlays/widgets.hpp"

namespace a {
class Main;
}

namespace mele_panel {

using overlays::GOLD;

// The panel's style sheet; widgets with their own sheet keep their values
// where the two overlap.
extern const QString STYLE;

// One buff row as worker threads read it: ticked, and the bar ("F1".."F8")
// and slot ("1".."9", "0") to press when the buff has lapsed.
struct BuffRowState {
    overlays::CheckMirror chk;
    overlays::ChoiceMirror bar;
    overlays::ChoiceMirror key;
};

// What worker threads read of the panel's controls.
struct MeleState {
    BuffRowState sk_str15;
    BuffRowState sk_lrpot;
    BuffRowState sk_boost;
    BuffRowState sk_frpot;
};

class MelePanel : public overlays::DockedPanel {
    Q_OBJECT
public:
    // The main window passes itself (`new MelePanel(this)`); only its
    // geometry is read here. Another widget docks the panel without a hub.
    template <class M, std::enable_if_t<std::is_base_of_v<QWidget, M>, int> = 0>
    explicit MelePanel(M* main) : MelePanel(overlays::as_hub<a::Main>(main), main) {}

    a::Main* const parent_window;

    // "Skill Kontrol": every box unticked, bars at "F1", slots at "1".
    QCheckBox* chk_sk_str15 = nullptr;
    QCheckBox* chk_sk_boost = nullptr;
    QCheckBox* chk_sk_lrpot = nullptr;
    QCheckBox* chk_sk_frpot = nullptr;
    QComboBox* combo_sk_str15_bar = nullptr;
    QComboBox* combo_sk_str15_key = nullptr;
    QComboBox* combo_sk_boost_bar = nullptr;
    QComboBox* combo_sk_boost_key = nullptr;
    QComboBox* combo_sk_lrpot_bar = nullptr;
    QComboBox* combo_sk_lrpot_key = nullptr;
    QComboBox* combo_sk_frpot_bar = nullptr;
    QComboBox* combo_sk_frpot_key = nullptr;

    MeleState state;

private:
    MelePanel(a::Main* main, QWidget* main_widget);
    void _build_ui();
};

// The main window's button for the panel ("⚔   WARRIOR / BP ATAK AYAR"); the
// argument is not used.
QPushButton* create_mele_toggle_button(QWidget* parent_widget);

}  // namespace mele_panel
