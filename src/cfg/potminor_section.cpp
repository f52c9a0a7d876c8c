#include "cfg/potminor_section.hpp"

#include <QCheckBox>
#include <QPushButton>

#include "cfg/settings_document.hpp"
#include "cfg/value_forms.hpp"
#include "potminor/pot_minor_panel.hpp"

namespace cfg {
namespace {

const QString SECTION = QStringLiteral("potminor");
const QString IDLE_CAPTION = QStringLiteral("Tuş Seç");
const QString WAITING_CAPTION = QStringLiteral("Tuşa BAS... (ESC = İptal)");

}  // namespace

void write_potminor(Document& cfg, const potminor::PotMinorPanel& panel) {
    cfg.add_section(SECTION, {
                                 {QStringLiteral("oto_mode"), check_value(panel.chk_oto_mode->isChecked())},
                                 {QStringLiteral("mana_mode"), check_value(panel.chk_mana_mode->isChecked())},
                                 {QStringLiteral("mana_vk"), key_code_value(panel._mana_key_vk.load())},
                                 {QStringLiteral("mana_btn"), panel.btn_mana_key->text()},
                             });
}

void apply_potminor(const Document& cfg, potminor::PotMinorPanel& panel) {
    const Section* sec = cfg.section(SECTION);
    if (!sec) return;
    const bool oto = sec->get(QStringLiteral("oto_mode"), QStringLiteral("True")) == QLatin1String("True");
    const bool mana = sec->get(QStringLiteral("mana_mode"), QStringLiteral("False")) == QLatin1String("True");
    // The boxes take the stored states as they are, without their handlers.
    panel.chk_oto_mode->blockSignals(true);
    panel.chk_mana_mode->blockSignals(true);
    panel.chk_oto_mode->setChecked(oto);
    panel.chk_mana_mode->setChecked(mana);
    panel.chk_oto_mode->blockSignals(false);
    panel.chk_mana_mode->blockSignals(false);

    // Digits only. The panel's 0 is no key (VK 0 is none), so "0" loads as none.
    panel._mana_key_vk.store(read_int(sec->get(QStringLiteral("mana_vk")), SignRule::None).value_or(0));
    const QString caption = sec->get(QStringLiteral("mana_btn"), IDLE_CAPTION);
    panel.btn_mana_key->setText(caption);
    const bool key_set = panel._mana_key_vk.load() != 0 && caption != IDLE_CAPTION && caption != WAITING_CAPTION;
    panel.btn_mana_key->setStyleSheet(
        QString::fromUtf8(key_set ? potminor::TUS_SECILI_STYLE : potminor::TUS_SEL_STYLE));

    if (mana) {
        panel._mode = potminor::MODE_MANA;
        panel._setup_mana_pot_states();
        panel._start_mana_mode();
        return;
    }
    // The potion boxes go back to their saved states only when MANA mode is
    // left; a panel that was in OTO mode keeps the states section `main` set.
    const bool leaving_mana = panel._mode == potminor::MODE_MANA;
    panel._mode = potminor::MODE_OTO;
    if (leaving_mana) panel._restore_main_pot_states();
    panel._stop_mana_mode();
}

}  // namespace cfg
