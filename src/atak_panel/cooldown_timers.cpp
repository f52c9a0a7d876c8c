#include "atak_panel/cooldown_timers.hpp"

#include <algorithm>
#include <string>

#include <QTimer>

#include "atak_panel/tables.hpp"
#include "logging/log.hpp"

namespace atak_panel {

std::string cd_slot_text(SlotKey key) {
    return std::string(BAR_NAMES[key.bar]) + " Slot " + std::to_string(key.slot + 1);
}

CooldownTimers::CooldownTimers(SlotState& slot_state, SetReady set_ready)
    : slots_(slot_state), set_ready_(std::move(set_ready)) {}

CooldownTimers::~CooldownTimers() {
    for (auto& [key, timer] : slot_cd_timers) delete timer;
}

void CooldownTimers::on_cd_detected(SlotKey key) {
    if (has_timer(key)) return;
    const std::optional<std::string> name = slots_.skill_name(key);
    const SkillEntry* skill = name && !name->empty() ? find_skill(*name) : nullptr;
    set_ready_(key, false);
    if (!skill || skill->cd == 0) return;

    const int length = cooldown_timer_ms(skill->cd);
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the slot would be pressed
    // while it still cools down.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, [this, key] { cd_finished(key); });
    timer->start(length);
    slot_cd_timers[key] = timer;
    logging::log_line("[CD] " + cd_slot_text(key) + "  " + *name + "  " + std::to_string(length) + "ms");
}

void CooldownTimers::cd_finished(SlotKey key) {
    if (auto it = slot_cd_timers.find(key); it != slot_cd_timers.end()) {
        // Released after its timeout handling has returned.
        it->second->deleteLater();
        slot_cd_timers.erase(it);
    }
    slots_.remove_active(key);
    set_ready_(key, true);
    logging::log_line("[CD] Bitti → " + cd_slot_text(key) + "  yeşil");
}

}  // namespace atak_panel
