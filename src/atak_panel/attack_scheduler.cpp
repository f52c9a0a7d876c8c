#include "atak_panel/attack_scheduler.hpp"

#include <exception>

#include "atak_panel/tables.hpp"
#include "platform/platform.hpp"

namespace atak_panel {

AttackScheduler::AttackScheduler(AttackShared& shared, AttackLink& link, SlotState& slot_state, PressHandoff& press)
    : shared_(shared), link_(link), slots_(slot_state), press_(press) {}

double AttackScheduler::interval_of(std::optional<int> field_ms) {
    return field_ms ? *field_ms * INTERVAL_FACTOR / 1000.0 : FALLBACK_INTERVAL;
}

std::string press_status_text(SlotKey key, bool burst) {
    const std::string kt(SLOT_KEYS[key.slot]);
    const std::string number = std::to_string(key.slot + 1);
    if (burst) return "🔥 F3 PATLA  Slot " + number + "  [F3+" + kt + "]";
    const std::string bar(BAR_NAMES[key.bar]);
    return "▶ " + bar + " Slot " + number + "  [" + bar + "+" + kt + "]";
}

void AttackScheduler::run(std::stop_token stop) {
    (void)platform::SetThreadPriority(platform::THREAD_PRIORITY_ABOVE_NORMAL);
    Next next{AttackClock::now(), true};
    while (!stop.stop_requested() && shared_._atk_thread_running.load()) {
        const bool waited = next.press_time ? wait_for_press_time(next.at, stop) : sleep_until(next.at, stop);
        if (!waited) break;
        // No pass fires while the bot is stopped: sleep until it runs, then
        // make the pass at once.
        if (!link_.running() && !link_.wait_running(stop)) break;
        const auto now = AttackClock::now();
        try {
            next = pass(now, stop);
        } catch (const std::exception&) {
            // The rotation goes on: the pass is retried like a failed gate.
            next = {after(now, GATE_RETRY), false};
        }
    }
}

AttackScheduler::Next AttackScheduler::pass(AttackClock::time_point now, std::stop_token stop) {
    if (!link_.ticked(Switch::chk_active) || !link_.running() || !shared_.r_held.load() || !slots_.has_areas() ||
        shared_._atk_paused.load() > 0)
        return {after(now, GATE_RETRY), false};

    const double atk_wait = interval_of(link_.number(Field::edit_atk_speed));

    // The interval still runs (a gate failed and moved the pass earlier):
    // the pass comes back when it has run out.
    if (now < _atk_wait_until) return {_atk_wait_until, true};

    if (shared_._f3_patla_active.load()) {
        if (const std::optional<SlotKey> key = burst_pick()) return fire(*key, true, atk_wait, stop);
        shared_._f3_patla_active.store(false);
    }
    if (const std::optional<SlotKey> key = normal_pick()) return fire(*key, false, atk_wait, stop);

    if (!link_.ticked(Switch::chk_tokat_combo)) status("R akar...");
    return {after(now, IDLE_RETRY), false};
}

std::optional<SlotKey> AttackScheduler::burst_pick() {
    // The first ticked, located F3 slot that is not cooling down.
    for (int slot = 0; slot < SLOTS_PER_BAR; ++slot) {
        const SlotKey key{F3_BI, slot};
        if (link_.slot_ticked(key) && slots_.area(key) && !slots_.is_active(key)) return key;
    }
    return std::nullopt;
}

std::optional<SlotKey> AttackScheduler::normal_pick() {
    const bool f3_bursts_only = link_.ticked(Switch::chk_f3_patla);
    for (int bar = 0; bar < BAR_COUNT; ++bar) {
        if (bar == F3_BI && f3_bursts_only) continue;
        for (int slot = 0; slot < SLOTS_PER_BAR; ++slot) {
            const SlotKey key{bar, slot};
            if (link_.slot_ticked(key) && slots_.area(key) && !slots_.is_active(key)) return key;
        }
    }
    return std::nullopt;
}

AttackScheduler::Next AttackScheduler::fire(SlotKey key, bool burst, double atk_wait, std::stop_token stop) {
    const std::string kt(SLOT_KEYS[key.slot]);
    const bool tokat_combo = link_.ticked(Switch::chk_tokat_combo);
    const std::optional<std::string> skill_name = slots_.skill_name(key);
    const bool is_critical = skill_name && *skill_name == "CriticalPoint";
    const bool tokat_flag = burst ? tokat_combo && !is_critical : tokat_combo;
    const double wait_sec = is_critical ? 0.0 : atk_wait;
    const auto wake_at = after(AttackClock::now(), wait_sec);

    press_.submit({key.bar, kt, tokat_flag});
    if (burst) {
        // Marked before it is reported, so that nothing picks it meanwhile.
        slots_.add_active(key);
        link_.cd_detected(key);
    }
    status(press_status_text(key, burst));

    if (tokat_flag) {
        press_.wait_done(Seconds(wait_sec + TOKAT_TIMEOUT_MARGIN), stop);
        wait_for_press_time(wake_at, stop);
        const auto t = AttackClock::now();
        _atk_wait_until = t;
        return {after(t, STEP), false};
    }
    if (is_critical) {
        const auto t = AttackClock::now();
        _atk_wait_until = t;
        return {after(t, STEP), false};
    }
    _atk_wait_until = after(AttackClock::now(), atk_wait);
    const auto t = AttackClock::now();
    // An interval of 0 or less is no interval, but a pass that fired still
    // waits one step.
    if (atk_wait <= 0) return {after(t, STEP), false};
    return {after(t, atk_wait), true};
}

void AttackScheduler::status(const std::string& text) {
    if (text == last_status_) return;
    last_status_ = text;
    link_.post_status(text);
}

}  // namespace atak_panel
