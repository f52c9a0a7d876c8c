#include "cfg/mele_section.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QStringList>

#include "cfg/fields.hpp"
#include "cfg/settings_document.hpp"
#include "cfg/value_forms.hpp"
#include "mele_panel/mele_panel.hpp"

namespace cfg {
namespace {

using mele_panel::MelePanel;

const QString SECTION = QStringLiteral("mele");
const QString FALSE_ = QStringLiteral("False");
const QString TUS_SEC = QStringLiteral("Tus Sec");
const QString F1 = QStringLiteral("F1");
const QString ONE = QStringLiteral("1");
const QString DES_POS = QStringLiteral("des_pos");
const QString KRITIK_HP_POS = QStringLiteral("kritik_hp_pos");
const QString YV_CHKS = QStringLiteral("yv_chks");

std::vector<Row> r_rows(MelePanel& p) {
    return {
        {QStringLiteral("r_chk"), FALSE_, CheckField{p.r_chk}},
        {QStringLiteral("r_skill_combo"), ONE, ComboField{p.r_skill_combo}},
        {QStringLiteral("r_basili_tut"), FALSE_, CheckField{p.r_basili_tut}},
        {QStringLiteral("r_tus_vk"), {}, KeyField{&p.r_tus_vk}},
        {QStringLiteral("r_tus_btn"), TUS_SEC, CaptionField{p.btn_r_tus}},
    };
}
std::vector<Row> speed_and_combo_rows(MelePanel& p) {
    return {
        {QStringLiteral("r_speed"), QStringLiteral("10"), TextField{p.r_speed}},
        {QStringLiteral("r_hizi"), ONE, TextField{p.r_hizi}},
        {QStringLiteral("chk_atla"), FALSE_, CheckField{p.chk_atla}},
        {QStringLiteral("atla_vk"), {}, KeyField{&p.atla_vk}},
        {QStringLiteral("atla_btn_text"), TUS_SEC, CaptionField{p.btn_atla_key}},
        {QStringLiteral("atla_delay"), QStringLiteral("450"), TextField{p.atla_delay}},
        {QStringLiteral("combo_descent_bar"), F1, ComboField{p.combo_descent_bar}},
        {QStringLiteral("combo_descent_key"), QStringLiteral("3"), ComboField{p.combo_descent_key}},
        {QStringLiteral("descent_tus_vk"), {}, KeyField{&p.descent_tus_vk}},
        {QStringLiteral("descent_tus_btn"), TUS_SEC, CaptionField{p.btn_descent_tus}},
    };
}
std::vector<Row> sword_and_ground_hit_rows(MelePanel& p) {
    return {
        {QStringLiteral("chk_kilici"), FALSE_, CheckField{p.chk_kilici}},
        {QStringLiteral("combo_kilici_bar"), F1, ComboField{p.combo_kilici_bar}},
        {QStringLiteral("combo_kilici_key"), ONE, ComboField{p.combo_kilici_key}},
        {QStringLiteral("combo_yv_bar"), F1, ComboField{p.combo_yv_bar}},
        {QStringLiteral("yv_tus_vk"), {}, KeyField{&p.yv_tus_vk}},
        {QStringLiteral("yv_tus_btn"), TUS_SEC, CaptionField{p.btn_yv_tus}},
    };
}
std::vector<Row> frenzy_rows(MelePanel& p) {
    return {
        {QStringLiteral("chk_frenzy"), FALSE_, CheckField{p.chk_frenzy}},
        {QStringLiteral("frenzy_hp"), QStringLiteral("30"), TextField{p.frenzy_hp}},
        {QStringLiteral("combo_frenzy_bar"), F1, ComboField{p.combo_frenzy_bar}},
        {QStringLiteral("combo_frenzy_key"), ONE, ComboField{p.combo_frenzy_key}},
    };
}
// The critical-HP value and boxes; their position keys follow them in the
// file but are applied before them.
std::vector<Row> kritik_rows(MelePanel& p) {
    return {
        {QStringLiteral("chk_kritik_hp"), FALSE_, CheckField{p.chk_kritik_hp}},
        {QStringLiteral("kritik_hp_val"), QStringLiteral("20"), TextField{p.kritik_hp_val}},
        {QStringLiteral("chk_kritik_kalkan"), FALSE_, CheckField{p.chk_kritik_kalkan}},
    };
}
std::vector<Row> kritik_rows_in_load_order(MelePanel& p) {
    std::vector<Row> rows = kritik_rows(p);
    std::swap(rows[0], rows[1]);  // the value first, then the two boxes
    return rows;
}
std::vector<Row> skill_control_rows(MelePanel& p) {
    std::vector<Row> rows;
    const struct {
        const char* name;
        QCheckBox* box;
        QComboBox* bar;
        QComboBox* key;
    } skills[] = {
        {"str15", p.chk_sk_str15, p.combo_sk_str15_bar, p.combo_sk_str15_key},
        {"lrpot", p.chk_sk_lrpot, p.combo_sk_lrpot_bar, p.combo_sk_lrpot_key},
        {"boost", p.chk_sk_boost, p.combo_sk_boost_bar, p.combo_sk_boost_key},
        {"frpot", p.chk_sk_frpot, p.combo_sk_frpot_bar, p.combo_sk_frpot_key},
    };
    for (const auto& s : skills) {
        const QString name = QString::fromLatin1(s.name);
        rows.push_back({QStringLiteral("chk_sk_") + name, FALSE_, CheckField{s.box}});
        rows.push_back({QStringLiteral("combo_sk_") + name + QStringLiteral("_bar"), F1, ComboField{s.bar}});
        rows.push_back({QStringLiteral("combo_sk_") + name + QStringLiteral("_key"), ONE, ComboField{s.key}});
    }
    return rows;
}

}  // namespace

void write_mele(Document& cfg, MelePanel& panel) {
    Section& sec = cfg.add_section(SECTION);
    write_rows(sec, r_rows(panel));
    write_rows(sec, speed_and_combo_rows(panel));
    write_position(sec, DES_POS, panel.des_pos);
    write_rows(sec, sword_and_ground_hit_rows(panel));
    sec.set(YV_CHKS, check_list_value(panel.yv_chks));
    write_rows(sec, frenzy_rows(panel));
    write_rows(sec, kritik_rows(panel));
    write_position(sec, KRITIK_HP_POS, panel.kritik_hp_pos);
    write_rows(sec, skill_control_rows(panel));
}

void apply_mele(const Document& cfg, MelePanel& panel) {
    const Section* sec = cfg.section(SECTION);
    if (!sec) return;
    apply_rows(*sec, r_rows(panel));
    // As after a captured R key: the R loops take the loaded key from here on.
    panel._update_r_cache();
    apply_rows(*sec, speed_and_combo_rows(panel));
    if (apply_position(*sec, DES_POS, panel.des_pos)) {
        // The never-shown label tells the texts as stored ("007").
        panel.lbl_des_konum->setText(QStringLiteral("Konum: ") + sec->get(DES_POS + QStringLiteral("_x")) +
                                     QStringLiteral(", ") + sec->get(DES_POS + QStringLiteral("_y")) +
                                     QStringLiteral("  ✓"));
        panel.lbl_des_konum->setStyleSheet(QStringLiteral("color:#6aaa6a;font-size:9px;font-family:'Segoe UI';"));
    }
    apply_rows(*sec, sword_and_ground_hit_rows(panel));
    apply_check_list(sec->get(YV_CHKS), panel.yv_chks);
    apply_rows(*sec, frenzy_rows(panel));
    // The position before its box: the box's guard refuses a tick without one.
    apply_position(*sec, KRITIK_HP_POS, panel.kritik_hp_pos);
    apply_rows(*sec, kritik_rows_in_load_order(panel));
    apply_rows(*sec, skill_control_rows(panel));
}

}  // namespace cfg
