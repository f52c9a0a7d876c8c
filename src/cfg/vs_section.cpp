#include "cfg/vs_section.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "atak_panel/atak_panel.hpp"
#include "cfg/fields.hpp"
#include "cfg/settings_document.hpp"
#include "cfg/side_panel.hpp"
#include "cfg/value_forms.hpp"
#include "vs/vs_panel.hpp"
#include "vs/vs_tables.hpp"

namespace cfg {
namespace {

const QString SECTION = QStringLiteral("vs");
const QString WAITING_CAPTION = QStringLiteral("— Bekle —");
constexpr int SLOTS = 10;
constexpr int DEFAULT_SPEED = 50;

struct DelayKey {
    const char* key;
    std::string_view action;
    double fallback;
};
constexpr std::array<DelayKey, 3> DELAYS{{
    {"delay_y10", vs::YUZDE_10, 0.84},
    {"delay_y5", vs::YUZDE_5, 1.24},
    {"delay_bicak", vs::BICAK_FIRLAT, 0.78},
}};

std::vector<Row> head_rows(vs::VsPanel& p) {
    return {
        {QStringLiteral("chk_vs"), QStringLiteral("True"), CheckField{p.chk_vs}},
        {QStringLiteral("vs_vk"), {}, KeyField{&p.vs_vk}},
    };
}

void apply_slot_combos(const QString& value, vs::VsPanel& p) {
    if (value.isEmpty()) return;
    const QStringList items = split_list(value);
    for (int i = 0; i < items.size() && i < SLOTS && i < static_cast<int>(p._slot_combos.size()); ++i) {
        QComboBox* combo = p._slot_combos[static_cast<std::size_t>(i)];
        const std::optional<int> idx = read_int(items[i], SignRule::PlusMinus);
        if (idx && *idx >= 0 && *idx < combo->count()) combo->setCurrentIndex(*idx);
    }
}

// In order; the first text that is no finite number ends the step.
void apply_delays(const Section& sec, vs::VsPanel& p) {
    for (const DelayKey& d : DELAYS) {
        const std::optional<double> v = to_double(sec.get(QString::fromLatin1(d.key), decimal_value(d.fallback)));
        if (!v || !std::isfinite(*v)) return;
        p._base_delays.set(d.action, *v);
    }
}

}  // namespace

void write_vs(Document& cfg, atak_panel::AtakPanel& atak) {
    vs::VsPanel* p = atak._vs_panel.get();
    if (!p) return;
    Section& sec = cfg.add_section(SECTION);
    write_rows(sec, head_rows(*p));
    sec.set(QStringLiteral("vs_key_lbl"), p->lbl_vs_key->text());
    sec.set(QStringLiteral("vs_key_btn"), p->btn_vs_key->text());
    QStringList combos;
    for (int i = 0; i < SLOTS; ++i) combos << int_value(p->_slot_combos[static_cast<std::size_t>(i)]->currentIndex());
    sec.set(QStringLiteral("slot_chks"), check_list_value(std::span(p->_slot_chks).first(SLOTS)));
    sec.set(QStringLiteral("slot_combos"), list_value(combos));
    sec.set(QStringLiteral("speed_slider"), int_value(p->get_speed_slider_value()));
    for (const DelayKey& d : DELAYS)
        sec.set(QString::fromLatin1(d.key), decimal_value(p->_base_delays.get(d.action).value_or(d.fallback)));
}

void apply_vs(const Document& cfg, atak_panel::AtakPanel& atak) {
    const Section* sec = cfg.section(SECTION);
    if (!sec) return;
    vs::VsPanel* p = panel_for_load(
        atak._vs_panel.get(), "vs_panel", [&]() -> auto& { return atak._make_vs_panel(); });
    if (!p) return;
    apply_rows(*sec, head_rows(*p));
    p->lbl_vs_key->setText(sec->get(QStringLiteral("vs_key_lbl"), QStringLiteral("—")));
    const QString caption = sec->get(QStringLiteral("vs_key_btn"), QStringLiteral("Tuş Seç"));
    if (caption != WAITING_CAPTION) p->btn_vs_key->setText(caption);
    // The panel always has ten slots.
    apply_check_list(sec->get(QStringLiteral("slot_chks")), std::span(p->_slot_chks).first(SLOTS));
    apply_slot_combos(sec->get(QStringLiteral("slot_combos")), *p);
    apply_delays(*sec, *p);
    if (const std::optional<int> speed =
            read_int(sec->get(QStringLiteral("speed_slider"), int_value(DEFAULT_SPEED)), SignRule::PlusMinus))
        p->set_speed_slider(*speed);
    // The delay fields and labels show the loaded delays even when the slider
    // kept its value (its handler redraws them only on a change).
    p->_refresh_delay_labels();
}

}  // namespace cfg
