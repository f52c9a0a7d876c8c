#include "cfg/main_section.hpp"

#include <QAbstractButton>

#include "cfg/main_link.hpp"
#include "cfg/settings_document.hpp"

namespace cfg {
namespace {

const QString TRUE_ = QStringLiteral("True");
const QString FALSE_ = QStringLiteral("False");
// The captions' defaults are plain letters, unlike the buttons' "Tuş Seç".
const QString TUS_SEC = QStringLiteral("Tus Sec");

const QString SHIELD_POS = QStringLiteral("shield_pos");
const QString HIZLI_TOWN_POS = QStringLiteral("hizli_town_pos");

// Rows 1-11: up to the shield position.
std::vector<Row> rows_before_shield_pos(const MainSettings& m) {
    return {
        {QStringLiteral("hp_key"), QStringLiteral("7"), ComboField{m.hp_key}},
        {QStringLiteral("mp_key"), QStringLiteral("8"), ComboField{m.mp_key}},
        {QStringLiteral("mp_limit"), QStringLiteral("30"), TextField{m.mp_limit}},
        {QStringLiteral("minor_key"), QStringLiteral("9"), ComboField{m.minor_key}},
        {QStringLiteral("hp_pot_chk"), TRUE_, CheckField{m.hp_pot_chk}},
        {QStringLiteral("mp_pot_chk"), TRUE_, CheckField{m.mp_pot_chk}},
        {QStringLiteral("minor_chk"), TRUE_, CheckField{m.minor_chk}},
        {QStringLiteral("shield_key"), QStringLiteral("G"), TextField{m.shield_key}},
        {QStringLiteral("inv_ms"), QStringLiteral("250"), TextField{m.inv_ms}},
        {QStringLiteral("shield_chk"), FALSE_, CheckField{m.shield_chk}},
        {QStringLiteral("inv_chk"), FALSE_, CheckField{m.inv_chk}},
    };
}

// Rows 14-24: up to the quick-town position.
std::vector<Row> rows_before_town_pos(const MainSettings& m) {
    return {
        {QStringLiteral("hizli_item_chk"), FALSE_, CheckField{m.hizli_item_chk}},
        {QStringLiteral("hizli_item_vk"), QString(), KeyField{m.hizli_item_vk}},
        {QStringLiteral("hizli_item_btn"), TUS_SEC, CaptionField{m.btn_hizli_item_tus}},
        {QStringLiteral("torment_kalkan_chk"), FALSE_, CheckField{m.torment_kalkan_chk}},
        {QStringLiteral("torment_killic_chk"), FALSE_, CheckField{m.torment_killic_chk}},
        {QStringLiteral("hpdebuff_kalkan_chk"), FALSE_, CheckField{m.hpdebuff_kalkan_chk}},
        {QStringLiteral("hpdebuff_killic_chk"), FALSE_, CheckField{m.hpdebuff_killic_chk}},
        {QStringLiteral("lenli_hedef_chk"), FALSE_, CheckField{m.lenli_hedef_chk}},
        {QStringLiteral("lenli_hedef_vk"), QString(), KeyField{m.lenli_hedef_vk}},
        {QStringLiteral("lenli_hedef_btn"), TUS_SEC, CaptionField{m.btn_lenli_hedef_tus}},
        {QStringLiteral("hizli_town_chk"), FALSE_, CheckField{m.hizli_town_chk}},
    };
}

// Rows 27-39: after the quick-town position.
std::vector<Row> rows_after_town_pos(const MainSettings& m) {
    return {
        {QStringLiteral("hizli_town_vk"), QString(), KeyField{m.hizli_town_vk_0}},
        {QStringLiteral("hizli_town_btn"), TUS_SEC, CaptionField{m.btn_hizli_town_tus_0}},
        {QStringLiteral("oto_durat_chk"), FALSE_, CheckField{m.oto_durat_chk}},
        {QStringLiteral("manuel_durat_chk"), FALSE_, CheckField{m.manuel_durat_chk}},
        {QStringLiteral("manuel_durat_vk"), QString(), KeyField{m.manuel_durat_vk}},
        {QStringLiteral("manuel_durat_btn"), TUS_SEC, CaptionField{m.btn_manuel_durat_tus}},
        {QStringLiteral("durat_bar"), QStringLiteral("F1"), ComboField{m.combo_durat_bar}},
        {QStringLiteral("durat_slot"), QStringLiteral("1"), ComboField{m.combo_durat_slot}},
        {QStringLiteral("chk_pri80cure"), FALSE_, CheckField{m.chk_pri80cure}},
        {QStringLiteral("chk_critic"), FALSE_, CheckField{m.chk_critic}},
        {QStringLiteral("chk_magic_shield"), FALSE_, CheckField{m.chk_magic_shield}},
        {QStringLiteral("chk_rogue_def"), FALSE_, CheckField{m.chk_rogue_def}},
        {QStringLiteral("stay_top_chk"), TRUE_, CheckField{m.stay_top_chk}},
    };
}

}  // namespace

void write_main(Document& cfg, const MainSettings& m) {
    Section& sec = cfg.add_section(QStringLiteral("main"));
    write_rows(sec, rows_before_shield_pos(m));
    write_position(sec, SHIELD_POS, *m.shield_pos);
    write_rows(sec, rows_before_town_pos(m));
    write_position(sec, HIZLI_TOWN_POS, *m.hizli_town_pos);
    write_rows(sec, rows_after_town_pos(m));
}

void apply_main(const Document& cfg, const MainSettings& m) {
    const Section* sec = cfg.section(QStringLiteral("main"));
    if (!sec) return;
    apply_rows(*sec, rows_before_shield_pos(m));
    apply_position(*sec, SHIELD_POS, *m.shield_pos);
    apply_rows(*sec, rows_before_town_pos(m));
    if (apply_position(*sec, HIZLI_TOWN_POS, *m.hizli_town_pos)) {
        // The caption shows the two texts as stored ("📍 0640,360").
        m.btn_hizli_town_konum->setText(QStringLiteral("📍 ") + sec->get(HIZLI_TOWN_POS + QStringLiteral("_x")) +
                                        QLatin1Char(',') + sec->get(HIZLI_TOWN_POS + QStringLiteral("_y")));
    }
    apply_rows(*sec, rows_after_town_pos(m));
}

}  // namespace cfg
