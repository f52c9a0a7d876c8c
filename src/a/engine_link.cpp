#include "a/engine_link.hpp"

#include "a/main_window.hpp"
#include "a/potion_rules.hpp"
#include "atak_panel/atak_panel.hpp"
#include "mele_panel/mele_panel.hpp"

namespace a {

using engine::Box;
using engine::Choice;

bool MainEngineLink::running() const { return main_.running.load(); }

bool MainEngineLink::ticked(Box box) const {
    const MainState& s = main_.state;
    switch (box) {
        case Box::torment_kalkan_chk:
            return s.torment_kalkan_chk.ticked();
        case Box::torment_killic_chk:
            return s.torment_killic_chk.ticked();
        case Box::hpdebuff_kalkan_chk:
            return s.hpdebuff_kalkan_chk.ticked();
        case Box::hpdebuff_killic_chk:
            return s.hpdebuff_killic_chk.ticked();
        case Box::oto_durat_chk:
            return s.oto_durat_chk.ticked();
        case Box::manuel_durat_chk:
            return s.manuel_durat_chk.ticked();
        case Box::chk_pri80cure:
            return s.chk_pri80cure.ticked();
        case Box::chk_magic_shield:
            return s.chk_magic_shield.ticked();
        case Box::chk_critic:
            return s.chk_critic.ticked();
        case Box::lenli_hedef_chk:
            return s.lenli_hedef_chk.ticked();
        case Box::inv_chk:
            return s.inv_chk.ticked();
        case Box::lf_chk_panel:
            return main_.atak_panel && main_.atak_panel->state.lf_chk_panel.ticked();
        case Box::chk_sk_str15:
            return main_.mele_panel && main_.mele_panel->state.sk_str15.chk.ticked();
        case Box::chk_sk_lrpot:
            return main_.mele_panel && main_.mele_panel->state.sk_lrpot.chk.ticked();
        case Box::chk_sk_boost:
            return main_.mele_panel && main_.mele_panel->state.sk_boost.chk.ticked();
        case Box::chk_sk_frpot:
            return main_.mele_panel && main_.mele_panel->state.sk_frpot.chk.ticked();
    }
    return false;
}

std::string MainEngineLink::text(Choice choice) const {
    const MainState& s = main_.state;
    const auto* mele = main_.mele_panel ? &main_.mele_panel->state : nullptr;
    switch (choice) {
        case Choice::lf_key_panel:
            return main_.atak_panel ? main_.atak_panel->state.lf_key_panel.text() : std::string();
        case Choice::combo_durat_bar:
            return s.combo_durat_bar.text();
        case Choice::combo_durat_slot:
            return s.combo_durat_slot.text();
        case Choice::combo_sk_str15_bar:
            return mele ? mele->sk_str15.bar.text() : std::string();
        case Choice::combo_sk_str15_key:
            return mele ? mele->sk_str15.key.text() : std::string();
        case Choice::combo_sk_lrpot_bar:
            return mele ? mele->sk_lrpot.bar.text() : std::string();
        case Choice::combo_sk_lrpot_key:
            return mele ? mele->sk_lrpot.key.text() : std::string();
        case Choice::combo_sk_boost_bar:
            return mele ? mele->sk_boost.bar.text() : std::string();
        case Choice::combo_sk_boost_key:
            return mele ? mele->sk_boost.key.text() : std::string();
        case Choice::combo_sk_frpot_bar:
            return mele ? mele->sk_frpot.bar.text() : std::string();
        case Choice::combo_sk_frpot_key:
            return mele ? mele->sk_frpot.key.text() : std::string();
    }
    return {};
}

int MainEngineLink::vk(engine::HotKey key) const {
    return key == engine::HotKey::manuel_durat_vk ? main_.manuel_durat_vk.load() : main_.lenli_hedef_vk.load();
}

std::optional<platform::POINT> MainEngineLink::shield_pos() const { return main_.shield_pos.get(); }

std::optional<int> MainEngineLink::inv_ms() const { return parse_whole_number(main_.state.inv_ms.text()); }

bool MainEngineLink::has_side_panels() const { return main_.atak_panel && main_.mele_panel; }

}  // namespace a
