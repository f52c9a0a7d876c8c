#pragma once
// What the settings file reads and sets of the main window: the widgets and
// members of its own section, the windows it holds, its item panel's own
// section steps and its status line. The main window implements it
// (src/a/settings_link.cpp).

#include <atomic>

#include <QString>

#include "cfg/fields.hpp"

class QAbstractButton;
class QComboBox;
class QLineEdit;

namespace atak_panel {
class AtakPanel;
}
namespace mele_panel {
class MelePanel;
}
namespace potminor {
class PotMinorPanel;
}

namespace cfg {

class Document;

// The main window's widgets and members of section `main`, named after them.
struct MainSettings {
    QComboBox* hp_key;
    QComboBox* mp_key;
    QLineEdit* mp_limit;
    QComboBox* minor_key;
    QAbstractButton* hp_pot_chk;
    QAbstractButton* mp_pot_chk;
    QAbstractButton* minor_chk;
    QLineEdit* shield_key;
    QLineEdit* inv_ms;
    QAbstractButton* shield_chk;
    QAbstractButton* inv_chk;
    Position* shield_pos;
    QAbstractButton* hizli_item_chk;
    std::atomic<int>* hizli_item_vk;
    QAbstractButton* btn_hizli_item_tus;
    QAbstractButton* torment_kalkan_chk;
    QAbstractButton* torment_killic_chk;
    QAbstractButton* hpdebuff_kalkan_chk;
    QAbstractButton* hpdebuff_killic_chk;
    QAbstractButton* lenli_hedef_chk;
    std::atomic<int>* lenli_hedef_vk;
    QAbstractButton* btn_lenli_hedef_tus;
    QAbstractButton* hizli_town_chk;
    Position* hizli_town_pos;
    QAbstractButton* btn_hizli_town_konum;
    std::atomic<int>* hizli_town_vk_0;      // element 0 of hizli_town_vk
    QAbstractButton* btn_hizli_town_tus_0;  // element 0 of btn_hizli_town_tus
    QAbstractButton* oto_durat_chk;
    QAbstractButton* manuel_durat_chk;
    std::atomic<int>* manuel_durat_vk;
    QAbstractButton* btn_manuel_durat_tus;
    QComboBox* combo_durat_bar;
    QComboBox* combo_durat_slot;
    QAbstractButton* chk_pri80cure;
    QAbstractButton* chk_critic;
    QAbstractButton* chk_magic_shield;
    QAbstractButton* chk_rogue_def;
    QAbstractButton* stay_top_chk;
};

class MainLink {
public:
    virtual MainSettings main_settings() = 0;
    // Null when the window has no potion panel.
    virtual potminor::PotMinorPanel* pot_minor_panel() = 0;
    // The item panel's own steps of section `items`.
    virtual void save_items(Document& cfg) = 0;
    virtual void load_items(const Document& cfg) = 0;
    virtual atak_panel::AtakPanel& atak_panel() = 0;
    virtual mele_panel::MelePanel& mele_panel() = 0;
    // The status line `info`.
    virtual void set_info(const QString& text) = 0;

protected:
    ~MainLink() = default;
};

}  // namespace cfg
