#include "cfg/pro_section.hpp"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include <QComboBox>
#include <QPushButton>

#include "asaspro/pro_panel.hpp"
#include "atak_panel/atak_panel.hpp"
#include "cfg/fields.hpp"
#include "cfg/settings_document.hpp"
#include "cfg/side_panel.hpp"
#include "cfg/value_forms.hpp"
#include "input/text_number.hpp"

namespace cfg {
namespace {

using asaspro::AsasProPanel;
using asaspro::Skill;

const QString SECTION = QStringLiteral("pro");
const QString DRAG_TARGET = QStringLiteral("drag_target");
const QString KONUM_BTN = QStringLiteral("konum_btn");

struct SkillKey {
    Skill skill;
    const char* stem;  // the skill's keys are named after it
};
// In the order the section holds them.
constexpr std::array<SkillKey, asaspro::SKILL_COUNT> SKILLS{{
    {Skill::bicakat, "bicakat"},
    {Skill::m20, "m20"},
    {Skill::yuzdeon, "yuzdeon"},
    {Skill::mshield, "mshield"},
    {Skill::cure, "cure"},
}};

QString key(const char* stem, const char* suffix) { return QString::fromLatin1(stem) + QLatin1String(suffix); }

// The skills' keys up to the drag target, each followed by its shield box
// where it has one. Every fallback is what a new panel holds.
std::vector<Row> skill_rows(AsasProPanel& p) {
    std::vector<Row> rows;
    for (const SkillKey& s : SKILLS) {
        const AsasProPanel::SkillMembers m = p.members(s.skill);
        rows.push_back({key(s.stem, "_chk"), QStringLiteral("False"), CheckField{*m.chk}});
        rows.push_back({key(s.stem, "_fn"), QStringLiteral("F1"), ComboField{*m.fn}});
        rows.push_back({key(s.stem, "_num"), QStringLiteral("1"), ComboField{*m.num}});
        rows.push_back({key(s.stem, "_vk"), {}, KeyField{m.vk}});
        rows.push_back({key(s.stem, "_btn"), QStringLiteral("Tuş Seç"), CaptionField{*m.key_button}});
        if (m.kalkan) rows.push_back({key(s.stem, "_kalkan"), QStringLiteral("False"), CheckField{*m.kalkan}});
    }
    return rows;
}

QString anim_key(const SkillKey& s) { return QStringLiteral("anim_") + QString::fromLatin1(s.stem); }

}  // namespace

void write_pro(Document& cfg, atak_panel::AtakPanel& atak) {
    AsasProPanel* p = atak.pro_panel.get();
    if (!p) return;
    Section& sec = cfg.add_section(SECTION);
    write_rows(sec, skill_rows(*p));
    write_position(sec, DRAG_TARGET, p->_drag_target);
    for (const SkillKey& s : SKILLS) sec.set(anim_key(s), decimal_value(p->members(s.skill).wait->get()));
    sec.set(KONUM_BTN, p->btn_konum->text());
}

void apply_pro(const Document& cfg, atak_panel::AtakPanel& atak) {
    const Section* sec = cfg.section(SECTION);
    if (!sec) return;
    AsasProPanel* p = panel_for_load(
        atak.pro_panel.get(), "pro_panel", [&]() -> auto& { return atak._make_pro_panel(); });
    if (!p) return;
    apply_rows(*sec, skill_rows(*p));
    // A section without a whole target keeps the one the user picked.
    if (apply_position(*sec, DRAG_TARGET, p->_drag_target))
        p->btn_konum->setText(sec->get(KONUM_BTN, QStringLiteral("Konum")));
    // A wait that is missing or no finite number: the wait refuses the NaN
    // and takes the skill's own default.
    for (const SkillKey& s : SKILLS) {
        const std::optional<double> seconds = input::parse_decimal_number(sec->get(anim_key(s)).toStdString());
        p->members(s.skill).wait->set(seconds.value_or(std::numeric_limits<double>::quiet_NaN()));
    }
}

}  // namespace cfg
