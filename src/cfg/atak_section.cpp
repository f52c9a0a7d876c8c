#include "cfg/atak_section.hpp"

#include <cmath>
#include <limits>
#include <map>

#include <QStringList>

#include "atak_panel/atak_panel.hpp"
#include "atak_panel/tables.hpp"
#include "cfg/fields.hpp"
#include "cfg/settings_document.hpp"
#include "cfg/value_forms.hpp"

namespace cfg {
namespace {

using atak_panel::AtakPanel;
using atak_panel::BarRect;
using atak_panel::SlotArea;
using atak_panel::SlotKey;

const QString SECTION = QStringLiteral("atak");
constexpr int DEFAULT_TOGGLE_VK = 70;  // "F"
// The file holds at most this many bars (bar_0 .. bar_2).
constexpr int BAR_KEYS = 3;

QString slot_key(int bar, int slot) { return QStringLiteral("slot_chk_%1_%2").arg(bar).arg(slot); }
QString bar_key(int i) { return QStringLiteral("bar_%1").arg(i); }

// Applied on every load, missing keys taking these defaults.
std::vector<Row> fixed_rows(AtakPanel& p) {
    return {
        {QStringLiteral("chk_active"), QStringLiteral("False"), CheckField{p.chk_active}},
    };
}
std::vector<Row> caption_and_speed_rows(AtakPanel& p) {
    return {
        {QStringLiteral("toggle_key_text"), QStringLiteral("F"), CaptionField{p.btn_toggle_key}},
        {QStringLiteral("atk_speed"), QStringLiteral("750"), TextField{p.edit_atk_speed}},
    };
}
// Applied only when the section holds the key.
std::vector<Row> present_rows(AtakPanel& p) {
    return {
        {QStringLiteral("r_speed"), {}, TextField{p.edit_r_speed}},
        {QStringLiteral("lf_chk"), {}, CheckField{p.lf_chk_panel}},
        {QStringLiteral("lf_key"), {}, ComboField{p.lf_key_panel}},
        {QStringLiteral("destek_chk"), {}, CheckField{p.chk_destek_minor}},
        {QStringLiteral("destek_vk"), {}, KeyField{&p.destek_vk_panel}},
        {QStringLiteral("destek_btn_text"), {}, CaptionField{p.btn_destek_key_panel}},
        {QStringLiteral("chk_basili_tut"), {}, CheckField{p.chk_basili_tut}},
        {QStringLiteral("chk_oto_z"), {}, CheckField{p.chk_oto_z}},
        {QStringLiteral("chk_f3_patla"), {}, CheckField{p.chk_f3_patla}},
        {QStringLiteral("f3_patla_vk"), {}, KeyField{&p.f3_patla_vk}},
        {QStringLiteral("f3_patla_btn"), {}, CaptionField{p.btn_f3_patla_key}},
    };
}

bool fits_int(double v) {
    return v >= double(std::numeric_limits<int>::min()) && v <= double(std::numeric_limits<int>::max());
}

// The areas of a bar's ten slots, by the module's ratios.
std::array<SlotArea, atak_panel::SLOTS_PER_BAR> areas_of(const BarRect& b) {
    return atak_panel::slot_areas_of_bar(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.w),
                                         static_cast<int>(b.h), atak_panel::MODULE_RATIOS);
}

void write_bars(Section& sec, const AtakPanel& panel) {
    const std::vector<BarRect> bars = panel.slot_state.bars();
    for (int i = 0; i < BAR_KEYS && i < static_cast<int>(bars.size()); ++i)
        sec.set(bar_key(i), bar_value(bars[static_cast<std::size_t>(i)]));
}

void apply_bars(const Section& sec, AtakPanel& panel) {
    std::vector<BarRect> bars;
    for (int i = 0; i < BAR_KEYS; ++i)
        if (const std::optional<BarRect> bar = read_bar(sec.get(bar_key(i)))) bars.push_back(*bar);
    // Without a readable bar, bars and areas both stay: emptying the bars
    // alone would drop them from the next save while the loops kept the areas.
    if (bars.empty()) return;
    std::map<SlotKey, SlotArea> areas;
    for (std::size_t b = 0; b < bars.size(); ++b) {
        const auto bar_areas = areas_of(bars[b]);
        for (int s = 0; s < atak_panel::SLOTS_PER_BAR; ++s)
            areas[SlotKey{static_cast<int>(b), s}] = bar_areas[static_cast<std::size_t>(s)];
    }
    const int count = static_cast<int>(bars.size());
    // Each one whole: a reader sees the old table or the new one.
    panel.slot_state.set_bars(std::move(bars));
    panel.slot_state.set_areas(std::move(areas));
    panel.lbl_detect->setText(QStringLiteral("✓ %1 bar yuklendi (config)").arg(count));
    panel.lbl_detect->setStyleSheet(QStringLiteral("color:#44aa66;font-size:9px;font-weight:bold;"));
}

}  // namespace

QString bar_value(const BarRect& bar) {
    auto coordinate = [&](double v) { return bar.integral ? int_value(static_cast<long long>(v)) : decimal_value(v); };
    return list_value(
        {coordinate(bar.x), coordinate(bar.y), coordinate(bar.w), coordinate(bar.h), decimal_value(bar.scale)});
}

std::optional<BarRect> read_bar(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    const QStringList pieces = split_list(value);
    if (pieces.size() != 5) return std::nullopt;
    double v[5];
    for (int i = 0; i < 5; ++i) {
        const std::optional<double> d = to_double(pieces[i]);
        // Infinity and NaN read as numbers but are no place on screen.
        if (!d || !std::isfinite(*d)) return std::nullopt;
        v[i] = *d;
    }
    for (int i = 0; i < 4; ++i)
        if (!fits_int(std::trunc(v[i]))) return std::nullopt;
    const BarRect bar = BarRect::reals(v[0], v[1], v[2], v[3], v[4]);
    // The slot areas must lie within int too (the bar's x plus its inset, the
    // last slot's bottom).
    const double w = std::trunc(bar.w), h = std::trunc(bar.h);
    const double pitch = h * atak_panel::TMPL_SLOT_H_RATIO;
    if (!fits_int(std::trunc(bar.x) + w) || !fits_int(w * atak_panel::TMPL_ICON_W_RATIO) ||
        !fits_int(std::trunc(bar.y) + h + pitch + 2))
        return std::nullopt;
    return bar;
}

void write_atak(Document& cfg, AtakPanel& panel) {
    AtakPanel& p = panel;
    Section& sec = cfg.add_section(SECTION, {{QStringLiteral("edit_thresh"), panel.edit_thresh.text()}});
    write_rows(sec, fixed_rows(p));
    sec.set(QStringLiteral("toggle_vk"), int_value(panel.toggle_vk.load()));
    write_rows(sec, caption_and_speed_rows(p));
    write_rows(sec, present_rows(p));
    for (int bar = 0; bar < atak_panel::BAR_COUNT; ++bar)
        for (int slot = 0; slot < atak_panel::SLOTS_PER_BAR; ++slot)
            sec.set(slot_key(bar, slot), check_value(panel.slot_chks.at(SlotKey{bar, slot})->isChecked()));
    write_bars(sec, panel);
}

void apply_atak(const Document& cfg, AtakPanel& panel) {
    const Section* sec = cfg.section(SECTION);
    if (!sec) return;
    panel.edit_thresh.setText(sec->get(QStringLiteral("edit_thresh"), QStringLiteral("8")));
    apply_rows(*sec, fixed_rows(panel));
    // Digits only; anything else gives the "F" key.
    panel.toggle_vk.store(read_int(sec->get(QStringLiteral("toggle_vk"), QStringLiteral("70")), SignRule::None)
                              .value_or(DEFAULT_TOGGLE_VK));
    apply_rows(*sec, caption_and_speed_rows(panel));
    apply_present_rows(*sec, present_rows(panel));
    for (int bar = 0; bar < atak_panel::BAR_COUNT; ++bar)
        for (int slot = 0; slot < atak_panel::SLOTS_PER_BAR; ++slot)
            panel.slot_chks.at(SlotKey{bar, slot})
                ->setChecked(is_checked(sec->get(slot_key(bar, slot), QStringLiteral("False"))));
    apply_bars(*sec, panel);
}

}  // namespace cfg
