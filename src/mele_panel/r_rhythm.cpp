#include "mele_panel/r_rhythm.hpp"

#include <algorithm>
#include <exception>
#include <string_view>

#include "input/key_state.hpp"
#include "input/text_number.hpp"
#include "input/timing.hpp"
#include "mele_panel/keys.hpp"
#include "logging/log.hpp"
#include "threads/threads.hpp"

namespace mele_panel {
namespace {

bool sleep_s(std::stop_token stop, double seconds) { return threads::sleep_ms(std::move(stop), seconds * 1000.0); }

}  // namespace

double interval_of(std::string_view ms_text, double fallback) {
    const std::optional<int> ms = input::parse_whole_number(ms_text);
    if (!ms) return fallback;
    return std::max(0.001, *ms / 1000.0);
}

RRhythm::RRhythm(std::function<bool()> running, std::function<bool(std::stop_token)> wait_running)
    : running_(std::move(running)), wait_running_(std::move(wait_running)) {}

RRhythm::~RRhythm() { stop(); }

void RRhythm::update_cache(const Inputs& in) {
    _cache_skill_delay.store(interval_of(in.r_speed, 0.01));
    _cache_r_delay.store(interval_of(in.r_hizi, 0.001));
    _cache_skill_no.store(in.skill_no.size() == 1 ? in.skill_no[0] : '\0');
    _cache_r_chk.store(in.r_chk);
    _cache_basili_tut.store(in.basili_tut);
    _cache_r_tus_vk.store(in.r_tus_vk);
}

void RRhythm::start() {
    if (trigger_thread_.joinable()) return;
    _r_active.store(false);
    _r_toggle_was.store(false);
    _r_toggle_active.store(false);
    skill_thread_ = std::jthread([this](std::stop_token s) {
        threads::set_thread_name("mele-skill");
        tap_loop(s, _cache_skill_delay, true);
    });
    r_thread_ = std::jthread([this](std::stop_token s) {
        threads::set_thread_name("mele-r");
        tap_loop(s, _cache_r_delay, false);
    });
    trigger_thread_ = std::jthread([this](std::stop_token s) {
        threads::set_thread_name("mele-trigger");
        trigger_loop(s);
    });
}

void RRhythm::stop() {
    for (std::jthread* t : {&trigger_thread_, &skill_thread_, &r_thread_}) t->request_stop();
    { std::lock_guard lock(active_mutex_); }
    active_cv_.notify_all();
    for (std::jthread* t : {&trigger_thread_, &skill_thread_, &r_thread_})
        if (t->joinable()) t->join();
}

void RRhythm::set_active(bool on) {
    if (_r_active.exchange(on) == on || !on) return;
    { std::lock_guard lock(active_mutex_); }
    active_cv_.notify_all();
}

void RRhythm::tap_loop(std::stop_token stop, const std::atomic<double>& delay_s, bool skill) {
    while (!stop.stop_requested()) {
        if (!_r_active.load()) {
            // Idle until the trigger loop (or a combo's resume) turns the taps on.
            std::unique_lock lock(active_mutex_);
            active_cv_.wait(lock, stop, [this] { return _r_active.load(); });
            continue;
        }
        try {
            const double jitter = JITTER_MS > 0 ? input::uniform(-JITTER_MS, JITTER_MS) / 1000.0 : 0.0;
            const double delay = std::max(0.001, delay_s.load() + jitter);
            if (skill) {
                const char key = _cache_skill_no.load();
                press_key(key ? std::string_view(&key, 1) : std::string_view());
            } else {
                press_key("R");
            }
            if (!sleep_s(stop, delay)) return;
        } catch (const std::exception& e) {
            logging::log_error(std::string("R + skill: ") + e.what());
            if (!sleep_s(stop, 0.01)) return;
        }
    }
}

void RRhythm::trigger_pass() {
    const int vk = _cache_r_tus_vk.load();
    const bool tus_now = input::key_held(vk);
    if (_cache_basili_tut.load()) {
        set_active(tus_now);
        return;
    }
    if (tus_now && !_r_toggle_was.load()) {
        bool was = _r_toggle_active.load();
        while (!_r_toggle_active.compare_exchange_weak(was, !was)) {
        }
    }
    _r_toggle_was.store(tus_now);
    set_active(_r_toggle_active.load());
}

void RRhythm::trigger_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        double pause = TRIGGER_PASS_S;
        if (wait_running_ && running_ && !running_()) {
            set_active(false);
            if (!wait_running_(stop)) return;
        }
        try {
            if (!_cache_r_chk.load() || _cache_r_tus_vk.load() == 0 || !running_ || !running_()) {
                set_active(false);
                pause = TRIGGER_CLOSED_S;
            } else {
                trigger_pass();
            }
        } catch (const std::exception& e) {
            logging::log_error(std::string("R + skill trigger: ") + e.what());
        }
        if (!sleep_s(stop, pause)) return;
    }
}

bool RRhythm::pause_for_combo(std::stop_token stop) {
    const bool need_pause = _cache_r_chk.load() && !_cache_basili_tut.load() && _r_toggle_active.load();
    if (need_pause) {
        set_active(false);
        _r_toggle_active.store(false);
        sleep_s(std::move(stop), PAUSE_S);
    }
    return need_pause;
}

void RRhythm::resume_after_combo(bool was_active, std::stop_token stop) {
    if (!was_active) return;
    if (!sleep_s(std::move(stop), _cache_skill_delay.load())) return;
    _r_toggle_active.store(true);
}

}  // namespace mele_panel
