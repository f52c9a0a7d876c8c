#include "a/settings_link.hpp"

#include <QLabel>

#include "a/item_ayar_panel.hpp"
#include "a/main_window.hpp"
#include "atak_panel/atak_panel.hpp"
#include "cfg/settings_procedures.hpp"
#include "mele_panel/mele_panel.hpp"
#include "potminor/pot_minor_panel.hpp"

namespace a {

cfg::MainSettings MainSettingsLink::main_settings() {
    Main& m = main_;
    return cfg::MainSettings{
        .hp_key = m.hp_key,
        .mp_key = m.mp_key,
        .mp_limit = m.mp_limit,
        .minor_key = m.minor_key,
        .hp_pot_chk = m.hp_pot_chk,
        .mp_pot_chk = m.mp_pot_chk,
        .minor_chk = m.minor_chk,
        .shield_key = m.shield_key,
        .inv_ms = m.inv_ms,
        .shield_chk = m.shield_chk,
        .inv_chk = m.inv_chk,
        .shield_pos = &m.shield_pos,
        .hizli_item_chk = m.hizli_item_chk,
        .hizli_item_vk = &m.hizli_item_vk,
        .btn_hizli_item_tus = m.btn_hizli_item_tus,
        .torment_kalkan_chk = m.torment_kalkan_chk,
        .torment_killic_chk = m.torment_killic_chk,
        .hpdebuff_kalkan_chk = m.hpdebuff_kalkan_chk,
        .hpdebuff_killic_chk = m.hpdebuff_killic_chk,
        .lenli_hedef_chk = m.lenli_hedef_chk,
        .lenli_hedef_vk = &m.lenli_hedef_vk,
        .btn_lenli_hedef_tus = m.btn_lenli_hedef_tus,
        .hizli_town_chk = m.hizli_town_chk,
        .hizli_town_pos = &m.hizli_town_pos,
        .btn_hizli_town_konum = m.btn_hizli_town_konum,
        .hizli_town_vk_0 = &m.hizli_town_vk[0],
        .btn_hizli_town_tus_0 = m.btn_hizli_town_tus[0],
        .oto_durat_chk = m.oto_durat_chk,
        .manuel_durat_chk = m.manuel_durat_chk,
        .manuel_durat_vk = &m.manuel_durat_vk,
        .btn_manuel_durat_tus = m.btn_manuel_durat_tus,
        .combo_durat_bar = m.combo_durat_bar,
        .combo_durat_slot = m.combo_durat_slot,
        .chk_pri80cure = m.chk_pri80cure,
        .chk_critic = m.chk_critic,
        .chk_magic_shield = m.chk_magic_shield,
        .chk_rogue_def = m.chk_rogue_def,
        .stay_top_chk = m.stay_top_chk,
    };
}

potminor::PotMinorPanel* MainSettingsLink::pot_minor_panel() { return main_.pot_minor_panel.get(); }

void MainSettingsLink::save_items(cfg::Document& cfg) { main_.item_ayar_panel->save_to_config(cfg); }

void MainSettingsLink::load_items(const cfg::Document& cfg) { main_.item_ayar_panel->load_from_config(cfg); }

atak_panel::AtakPanel& MainSettingsLink::atak_panel() { return *main_.atak_panel; }

mele_panel::MelePanel& MainSettingsLink::mele_panel() { return *main_.mele_panel; }

void MainSettingsLink::set_info(const QString& text) { main_.info->setText(text); }

// ---- the two buttons' slots ------------------------------------------------------

void Main::save_config() {
    MainSettingsLink link(*this);
    cfg::save_config(link);
}

void Main::load_config() {
    MainSettingsLink link(*this);
    cfg::load_config(link);
}

}  // namespace a
