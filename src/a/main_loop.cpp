// The main window's periodic work: the 15 ms tick, the bar auto-detection and
// the minor-heal thread.

#include <exception>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include "a/item_ayar_panel.hpp"
#include "a/item_swap.hpp"
#include "a/main_window.hpp"
#include "a/potion_rules.hpp"
#include "overlays/area_selector.hpp"
#include "engine/bot_engine.hpp"
#include "input/key_state.hpp"
#include "input/key_tap.hpp"
#include "input/mouse.hpp"
#include "logging/log.hpp"
#include "platform/platform.hpp"
#include "threads/threads.hpp"

namespace a {
namespace {

// A held hotkey repeats its action at this spacing (strictly more than it).
constexpr std::chrono::milliseconds TOWN_SPACING{500};
constexpr std::chrono::milliseconds ITEM_SPACING{300};

}  // namespace

void Main::main_loop() {
    // A failing step ends this tick only; the timer goes on.
    try {
        tick();
    } catch (const std::exception& e) {
        logging::log_error(std::string("main_loop: ") + e.what());
    } catch (...) {
        logging::log_error("main_loop: unknown error");
    }
}

void Main::poll_shield_key() {
    if (!running.load() || !shield_chk->isChecked() || !shield_pos.get()) return;
    const std::optional<int> vk = shield_poll_vk(shield_key->text());
    if (!vk || !input::key_held(*vk) || engine->_shield_busy.is_set()) return;
    // The cursor goes back where it was once the shield is on.
    platform::POINT p{};
    platform::GetCursorPos(&p);
    _actions.spawn([this, p](std::stop_token stop) { engine->do_shield_equip(p.x, p.y, stop); }, "shield-equip");
}

void Main::tick() {
    if (del_key.poll()) toggle_bot();
    poll_shield_key();

    const auto now = std::chrono::steady_clock::now();
    poll_quick_town(now);
    poll_quick_item(now);

    // The bars are read whether the bot runs or not, so the progress bars
    // follow them while it is stopped.
    const std::optional<ScreenRect> block = area.get();
    BarReadings readings;
    if (block) {
        const BarRects bars = bars_to_read(hp_area.get(), mp_area.get(), *block);
        readings = bar_meter.read_bars(bars.hp, bars.mp);
        // A failed reading leaves its bar as it was, and worker threads see
        // no current value (-1) instead of an old one.
        if (readings.hp) hp_prog->setValue(*readings.hp);
        if (readings.mp) mp_prog->setValue(*readings.mp);
        state.hp_prog.store(readings.hp.value_or(-1));
        state.mp_prog.store(readings.mp.value_or(-1));
    }

    if (!running.load() || !block) return;
    PotionSnapshot potion;
    potion.hp_pot_checked = hp_pot_chk->isChecked();
    potion.mp_pot_checked = mp_pot_chk->isChecked();
    potion.hp = readings.hp;
    potion.mp = readings.mp;
    potion.mp_limit = mp_limit->text().toStdString();
    potion.hp_key = hp_key->currentText().toStdString();
    potion.mp_key = mp_key->currentText().toStdString();
    const std::string packet = choose_potion_key(potion);
    if (!packet.empty()) input::send_priority_packet(packet, POT_JITTER_MS);
}

void Main::poll_quick_town(std::chrono::steady_clock::time_point now) {
    if (!running.load() || !hizli_town_chk->isChecked() || !hizli_town_pos.get()) return;
    if (now - last_town_time <= TOWN_SPACING) return;
    for (const std::atomic<int>& slot : hizli_town_vk) {
        const int vk = slot.load();
        if (vk == 0 || !input::key_held(vk)) continue;
        last_town_time = now;
        _actions.spawn([this](std::stop_token) { _do_hizli_town_click(); }, "town-click");
        return;
    }
}

void Main::poll_quick_item(std::chrono::steady_clock::time_point now) {
    const int vk = hizli_item_vk.load();
    if (!running.load() || !hizli_item_chk->isChecked() || vk == 0 || !input::key_held(vk)) return;
    std::vector<ActiveItem> items = item_ayar_panel->get_active_items();
    if (items.empty() || now - last_item_time <= ITEM_SPACING) return;
    // Two swaps at once would interleave their drags: the running one holds
    // the claim until its thread ends (or fails to start).
    auto claim = std::make_shared<threads::BusyFlag::Claim>(_item_swap_busy.try_claim());
    if (!*claim) return;
    last_item_time = now;
    const bool do_inv = item_ayar_panel->inv_ac_enabled();
    const double inv_d = item_ayar_panel->inv_ms() / 1000.0;
    const input::ScreenPoint centre = input::screen_centre();
    const double spd_extra = item_ayar_panel->speed_factor();
    _actions.spawn([claim, items = std::move(items), do_inv, inv_d, centre, spd_extra](
                       std::stop_token stop) { _do_items(items, do_inv, inv_d, centre.x, centre.y, spd_extra, stop); },
                   "item-swap");
}

void Main::_do_hizli_town_click() {
    const std::optional<ScreenPos> pos = hizli_town_pos.get();
    if (!pos) return;
    HIZLI_TOWN_CLICK(pos->x, pos->y);
}

// ---- bar detection ------------------------------------------------------------

void Main::auto_detect_area() { bar_detector->auto_detect_area(); }

void Main::_ensure_hpmp_templates() {
    if (hpmp_fetch_pending_) return;
    hpmp_fetch_pending_ = true;
    std::optional<HpmpTemplatePaths> have = bar_detector->template_paths();
    _downloads.run(
        [have = std::move(have)](std::stop_token stop) {
            return fetch_missing_hpmp_templates(
                have,
                [](const std::string& line) {
                    if (HPMP_DEBUG) print_line(line);
                },
                stop);
        },
        [this](HpmpTemplatePaths paths) {
            hpmp_fetch_pending_ = false;
            bar_detector->set_template_paths(std::move(paths));
            start_auto_detect();
        });
}

void Main::area_selected(const ScreenRect& block, bool from_bar_detection) {
    // A block picked by hand is read as its two halves; bars that an earlier
    // lock found elsewhere must not be read in its place.
    if (!from_bar_detection) {
        hp_area.set(std::nullopt);
        mp_area.set(std::nullopt);
    }
    area.set(block);
}

void Main::select_area() {
    // The new picker takes its screenshot and shows before the previous one goes.
    selector = std::make_unique<overlays::AreaSelector>([this](const ScreenRect& r) { area_selected(r); });
}

void Main::_hpmp_debug(std::string_view msg) const {
    if (HPMP_DEBUG) print_line(hpmp_debug_line(msg));
}

void Main::_show_debug_rect(int x, int y, int w, int h, std::optional<ScreenRect> hp, std::optional<ScreenRect> mp,
                            std::optional<ScreenRect> keep_clear) {
    if (!HPMP_DEBUG) return;
    try {
        auto overlay = std::make_unique<DebugOverlay>(DebugOverlayData{x, y, w, h, hp, mp, keep_clear});
        overlay->show();
        // The close is bound to the overlay: one destroyed earlier takes its
        // pending close with it.
        QTimer::singleShot(4000, overlay.get(), &QWidget::close);
        _debug_overlay_ref = std::move(overlay);
    } catch (const std::exception& e) {
        _hpmp_debug(std::string("debug overlay hata: ") + e.what());
    }
}

// ---- minor heal -------------------------------------------------------------------

void Main::_minor_loop(std::stop_token token) {
    while (_minor_thread.keep_going(token)) {
        // Stopped, the loop has nothing to do: it sleeps until the bot runs.
        if (!running.wait_for(true, token)) break;
        try {
            MinorSnapshot snap;
            snap.running = running.load();
            snap.minor_checked = state.minor_chk.ticked();
            snap.area_set = snap.running && snap.minor_checked && area.get().has_value();
            const int hp = state.hp_prog.load();
            if (hp >= 0) snap.hp = hp;
            snap.mp_pot_checked = state.mp_pot_chk.ticked();
            if (snap.area_set) {
                snap.mp_key = state.mp_key.text();
                snap.minor_key = state.minor_key.text();
            }
            for (const std::string& key : minor_heal_keys(snap)) input::press_key_fast_minor(key);
        } catch (const std::exception&) {
            // A failed pass is skipped; the next one tries again.
        } catch (...) {
        }
        threads::sleep_ms(token, 1);
    }
}

}  // namespace a
