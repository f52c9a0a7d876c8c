// The engine's three switchable loops: the skill scan (Light Feet, debuff
// shield triggers, sword run, durat casts), the marked-target scan and the
// skill control (buff items). Each reads the windows through the link and
// starts its actions on threads of their own.

#include <array>
#include <exception>
#include <memory>
#include <optional>

#include "engine/bot_engine.hpp"
#include "input/key_state.hpp"
#include "input/keys.hpp"

namespace engine {
namespace {

// Runs one step of a pass; a failure ends only that step.
template <class Step>
bool guarded(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A claim handed to an action's thread. std::function wants a copyable
// target, so the claim travels in a shared holder; when the thread cannot
// start, the holder goes with the action and the claim is given back.
using SharedClaim = std::shared_ptr<threads::BusyFlag::Claim>;
SharedClaim share(threads::BusyFlag::Claim claim) {
    return std::make_shared<threads::BusyFlag::Claim>(std::move(claim));
}

// The durat icons, in the order they are tried.
struct DuratIcon {
    Box box;
    threads::Published<cv::Mat> BotEngine::*tmpl;
};
const std::array<DuratIcon, 3> DURAT_ICONS{{
    {Box::chk_pri80cure, &BotEngine::_cure_template},
    {Box::chk_magic_shield, &BotEngine::_magicshield_template},
    {Box::chk_critic, &BotEngine::_critic_template},
}};

constexpr double LF_GRACE = 0.25;
constexpr double DURAT_THRESHOLD = 0.85;
constexpr double DURAT_PAUSE = 60.0;

}  // namespace

// ---- skill scan ---------------------------------------------------------------

void BotEngine::start_skill_scan_thread() {
    skill_scan_.start([this](std::stop_token token) { _skill_scan_loop(std::move(token)); }, "skill-scan");
}

void BotEngine::stop_skill_scan_thread() { skill_scan_.stop(); }

void BotEngine::_skill_scan_loop(std::stop_token token) {
    SkillScanRun run;
    while (skill_scan_.keep_going(token)) {
        skill_scan_pass(run, token);
        threads::sleep_ms(token, 80);
    }
}

void BotEngine::light_feet_step(double now) {
    if (!link_->running() || !link_->ticked(Box::lf_chk_panel)) return;
    const cv::Mat tmpl = _lf_template.get();
    if (tmpl.empty()) return;
    const std::string key = link_->text(Choice::lf_key_panel);
    if (input::normalize_key_name(key).empty()) return;
    // Light Feet looks at a grab of its own, whatever the age of the shared one.
    const Haystack own(grab_bgr(scan_region()));
    if (match_template_on(own, tmpl, DEFAULT_THRESHOLD)) {
        _lf_last_seen.store(now);
        _lf_visible.store(true);
    } else if (_lf_visible.load()) {
        if (now - _lf_last_seen.load() > LF_GRACE) {
            _lf_visible.store(false);
            _press_key(key);
        }
    } else {
        _press_key(key);
    }
}

void BotEngine::skill_scan_pass(SkillScanRun& run, std::stop_token token) {
    const double now = engine_now();
    guarded([&] { light_feet_step(now); });

    bool torment_active = false;
    bool hpdebuff_active = false;
    cv::Mat torment;
    std::vector<cv::Mat> hpdebuff;
    run.durat_active = false;
    run.manuel_active = false;
    const bool shared_ok = guarded([&] {
        const bool running = link_->running();
        torment = _torment_template.get();
        hpdebuff = _hpdebuff_templates.get();
        torment_active = running && link_->ticked(Box::torment_kalkan_chk) && !torment.empty();
        hpdebuff_active = running && link_->ticked(Box::hpdebuff_kalkan_chk) && !hpdebuff.empty();
        run.durat_active = running && link_->ticked(Box::oto_durat_chk);
        run.manuel_active = running && link_->ticked(Box::manuel_durat_chk) && link_->vk(HotKey::manuel_durat_vk) != 0;
        const bool any = torment_active || hpdebuff_active || run.durat_active || run.manuel_active;
        if (any && (!run.haystack || now - run.last_grab_time > 0.05)) {
            const platform::ScreenRect region = scan_region();
            run.haystack.reset();
            run.haystack.emplace(grab_bgr(region));
            run.scan_x = region.x;
            run.scan_y = region.y;
            run.last_grab_time = now;
        }
    });
    if (!shared_ok) run.haystack.reset();

    // Torment first, then the HP debuff: one shield equip (and sword run) per
    // appearance, an appearance ending after the cooldown without a sighting.
    struct Debuff {
        bool active;
        std::function<bool(const Haystack&)> found;
        std::atomic<bool>& visible;
        std::atomic<double>& last_seen;
        double cooldown;
        Box sword_box;
    };
    Debuff debuffs[] = {
        {torment_active, [&](const Haystack& h) { return match_template_on(h, torment, DEFAULT_THRESHOLD); },
         _torment_visible, _torment_last_seen, _torment_cooldown, Box::torment_killic_chk},
        {hpdebuff_active,
         [&](const Haystack& h) {
             for (const cv::Mat& t : hpdebuff)
                 if (match_template_on(h, t, DEFAULT_THRESHOLD)) return true;
             return false;
         },
         _hpdebuff_visible, _hpdebuff_last_seen, _hpdebuff_cooldown, Box::hpdebuff_killic_chk},
    };
    for (Debuff& d : debuffs) {
        guarded([&] {
            if (!d.active || !run.haystack) return;
            if (d.found(*run.haystack)) {
                d.last_seen.store(now);
                if (d.visible.load()) return;
                d.visible.store(true);
                spawn([this](std::stop_token stop) { do_shield_equip(std::nullopt, std::nullopt, stop); });
                if (link_->ticked(d.sword_box) && !_kilic_template.empty() && !_kilic_sil_running.is_set())
                    spawn([this](std::stop_token stop) { do_kilic_sil_loop(stop); });
            } else if (d.visible.load() && now - d.last_seen.load() > d.cooldown) {
                d.visible.store(false);
            }
        });
    }

    guarded([&] { auto_durat_step(run, now); });
    guarded([&] { manuel_durat_step(run, token); });
}

void BotEngine::auto_durat_step(SkillScanRun& run, double now) {
    if (!run.durat_active || !run.haystack) return;
    const std::string bar_key = link_->text(Choice::combo_durat_bar);
    const std::string slot_key = link_->text(Choice::combo_durat_slot);
    for (std::size_t i = 0; i < DURAT_ICONS.size(); ++i) {
        const DuratIcon& icon = DURAT_ICONS[i];
        if (!link_->ticked(icon.box)) continue;
        const cv::Mat tmpl = (this->*icon.tmpl).get();
        if (tmpl.empty() || now < run.pause_until[i]) continue;
        if (!match_template_on(*run.haystack, tmpl, DURAT_THRESHOLD) || _durat_busy.is_set()) continue;
        const LocatedMatch at = match_template_loc(*run.haystack, tmpl, DURAT_THRESHOLD, run.scan_x, run.scan_y);
        if (!at.found) continue;
        ++run.tries[i];
        // The loop is the only claimer, so after the test above this holds.
        SharedClaim claim = share(_durat_busy.try_claim());
        if (!*claim) continue;
        if (run.tries[i] >= 2) {
            run.pause_until[i] = now + DURAT_PAUSE;
            run.tries[i] = 0;
        }
        spawn([this, bar_key, slot_key, at, claim](std::stop_token stop) {
            do_durat_cast(bar_key, slot_key, at.cx, at.cy, std::move(*claim), stop);
        });
    }
}

void BotEngine::manuel_durat_step(SkillScanRun& run, std::stop_token token) {
    if (!run.manuel_active || !run.haystack) return;
    if (!input::key_held(link_->vk(HotKey::manuel_durat_vk))) return;
    const std::string bar_key = link_->text(Choice::combo_durat_bar);
    const std::string slot_key = link_->text(Choice::combo_durat_slot);
    for (const DuratIcon& icon : DURAT_ICONS) {
        if (!link_->ticked(icon.box)) continue;
        const cv::Mat tmpl = (this->*icon.tmpl).get();
        if (tmpl.empty()) continue;
        if (!match_template_on(*run.haystack, tmpl, DURAT_THRESHOLD) || _durat_busy.is_set()) continue;
        const LocatedMatch at = match_template_loc(*run.haystack, tmpl, DURAT_THRESHOLD, run.scan_x, run.scan_y);
        if (!at.found) continue;
        SharedClaim claim = share(_durat_busy.try_claim());
        if (!*claim) continue;
        spawn([this, bar_key, slot_key, at, claim](std::stop_token stop) {
            do_durat_cast(bar_key, slot_key, at.cx, at.cy, std::move(*claim), stop);
        });
        // Every manual start holds the whole scan for half a second.
        threads::sleep_ms(token, 500);
    }
}

// ---- marked-target scan -----------------------------------------------------------

void BotEngine::start_lenli_scan_thread() {
    lenli_scan_.start([this](std::stop_token token) { _lenli_scan_loop(std::move(token)); }, "lenli-scan");
}

void BotEngine::stop_lenli_scan_thread() { lenli_scan_.stop(); }

void BotEngine::_lenli_scan_loop(std::stop_token token) {
    while (lenli_scan_.keep_going(token)) {
        guarded([&] {
            if (!link_->running() || !link_->ticked(Box::lenli_hedef_chk)) return;
            const int vk = link_->vk(HotKey::lenli_hedef_vk);
            if (vk == 0 || !input::key_held(vk)) return;
            threads::BusyFlag::Claim claim = _lenli_running.try_claim();
            if (!claim) return;
            SharedClaim held = share(std::move(claim));
            spawn([this, held](std::stop_token stop) { lenli_hedef_track_loop(std::move(*held), stop); });
        });
        threads::sleep_ms(token, 16);
    }
}

// ---- skill control ------------------------------------------------------------------

namespace {

// One Skill Kontrol row, in the order the loop works through them.
struct BuffRow {
    Box box;
    threads::Published<cv::Mat> BotEngine::*tmpl;
    Choice bar;
    Choice key;
};
const std::array<BuffRow, 4> BUFF_ROWS{{
    {Box::chk_sk_str15, &BotEngine::_str15_template, Choice::combo_sk_str15_bar, Choice::combo_sk_str15_key},
    {Box::chk_sk_lrpot, &BotEngine::_lrpot_template, Choice::combo_sk_lrpot_bar, Choice::combo_sk_lrpot_key},
    {Box::chk_sk_boost, &BotEngine::_booster_template, Choice::combo_sk_boost_bar, Choice::combo_sk_boost_key},
    {Box::chk_sk_frpot, &BotEngine::_frpot_template, Choice::combo_sk_frpot_bar, Choice::combo_sk_frpot_key},
}};
constexpr std::size_t BOOSTER_ROW = 2;
constexpr double BLINK_WAIT_MS = 300;
constexpr double BOOST_CD = 41.0;
constexpr double BUFF_THRESHOLD = 0.75;
// The row's keys: bar key and slot key, 30 ms holds, 30 ms between them and
// 80 ms after; the closing F1 with a 30 ms hold.
constexpr input::KeyTap BAR_TAP{input::KeyBackend::KeybdEvent, 0, 30, 30};
constexpr input::KeyTap SLOT_TAP{input::KeyBackend::KeybdEvent, 0, 30, 80};
constexpr input::KeyTap F1_TAP{input::KeyBackend::KeybdEvent, 0, 30, 0};

// The upper half of the screen without its left third, reaching the right edge.
platform::ScreenRect kontrol_region() {
    const platform::ScreenRect screen = platform::primary_screen_rect();
    const int x = screen.width / 3;
    return {x, 0, screen.width - x, screen.height / 2};
}

}  // namespace

void BotEngine::start_skill_kontrol_thread() {
    skill_kontrol_.start([this](std::stop_token token) { _skill_kontrol_loop(std::move(token)); }, "skill-kontrol");
}

void BotEngine::stop_skill_kontrol_thread() { skill_kontrol_.stop(); }

void BotEngine::_skill_kontrol_loop(std::stop_token token) {
    double boost_cooldown_until = 0.0;
    while (skill_kontrol_.keep_going(token)) {
        if (!link_->running()) {
            threads::sleep_ms(token, 200);
            continue;
        }
        if (!link_->has_side_panels()) {
            threads::sleep_ms(token, 500);
            continue;
        }
        std::array<bool, 4> active{};
        std::array<cv::Mat, 4> tmpl;
        bool any_ready = false;
        for (std::size_t i = 0; i < BUFF_ROWS.size(); ++i) {
            active[i] = link_->ticked(BUFF_ROWS[i].box);
            tmpl[i] = (this->*BUFF_ROWS[i].tmpl).get();
            any_ready = any_ready || (active[i] && !tmpl[i].empty());
        }
        if (!any_ready) {
            threads::sleep_ms(token, 500);
            continue;
        }
        guarded([&] {
            const platform::ScreenRect region = kontrol_region();
            const Haystack haystack(grab_bgr(region));
            const double now = engine_now();
            bool pressed_any = false;
            for (std::size_t i = 0; i < BUFF_ROWS.size(); ++i) {
                if (!active[i] || tmpl[i].empty()) continue;
                if (i == BOOSTER_ROW && now < boost_cooldown_until) continue;
                if (match_template_on(haystack, tmpl[i], BUFF_THRESHOLD)) continue;
                // A blinking icon is missing from one grab: look again before pressing.
                if (!threads::sleep_ms(token, BLINK_WAIT_MS) || !link_->running()) break;
                if (match_template_on(Haystack(grab_bgr(region)), tmpl[i], BUFF_THRESHOLD)) continue;
                const std::string bar = link_->text(BUFF_ROWS[i].bar);
                const std::string key = link_->text(BUFF_ROWS[i].key);
                const std::optional<std::uint8_t> bar_scan = input::scan_code_of(bar);
                const std::optional<std::uint8_t> key_scan = input::scan_code_of(key);
                if (!bar_scan || !key_scan) continue;
                BAR_TAP.tap_scan(*bar_scan);
                SLOT_TAP.tap_scan(*key_scan);
                pressed_any = true;
                if (i == BOOSTER_ROW) boost_cooldown_until = engine_now() + BOOST_CD;
            }
            if (pressed_any) {
                threads::sleep_ms(token, 50);
                F1_TAP.tap_scan(input::scan_code_of("F1").value_or(59));
            }
        });
        threads::sleep_ms(token, 1000);
    }
}

}  // namespace engine
