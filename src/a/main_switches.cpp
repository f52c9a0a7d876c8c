// The run switch and the feature switches: they fetch the templates a feature
// needs and bring the engine's skill scan and marked-target scan in line with
// the boxes.
//
// Every fetch runs on a worker (the 15 ms tick shares this thread and must
// not wait for a download); what a handler does after its fetch (the warning
// boxes, the untick, the status text, starting the scan) runs here when the
// fetch ends, in the same order, and only while the box still asks for it.
// Until then the box stays as the user left it.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "a/main_styles.hpp"
#include "a/main_window.hpp"
#include "atak_panel/atak_panel.hpp"
#include "engine/bot_engine.hpp"
#include "dialogs/services.hpp"

namespace a {

namespace {

bool ticked(const QCheckBox* box) { return box && box->checkState() == Qt::Checked; }

}  // namespace

// ---- what the engine has loaded ----------------------------------------------

static bool any_durat_template(const ::engine::BotEngine& e) {
    return !e._cure_template.empty() || !e._magicshield_template.empty() || !e._critic_template.empty();
}

bool Main::_skill_scan_needed() const {
    const auto& e = *engine;
    const bool durat = any_durat_template(e);
    const QCheckBox* lf_box = atak_panel ? atak_panel->lf_chk_panel : nullptr;
    return (ticked(torment_kalkan_chk) && torment_loaded()) || (ticked(hpdebuff_kalkan_chk) && hpdebuff_loaded()) ||
           (ticked(lf_box) && !e._lf_template.empty()) || (ticked(lenli_hedef_chk) && lenli_hedef_vk.load() != 0) ||
           (ticked(oto_durat_chk) && durat) || (ticked(manuel_durat_chk) && durat);
}

void Main::start_skill_scan_if_wanted() {
    if (running.load() && _skill_scan_needed()) _start_skill_scan_thread();
}

// ---- run switch ----------------------------------------------------------------

void Main::toggle_bot() {
    const bool now = !running.load();
    running.store(now);
    btn_toggle->setText(now ? QStringLiteral("■   DURDUR  —  DEL") : QStringLiteral("▶   BASLAT  —  DEL"));
    _set_toggle_style(now);
    if (now && ticked(lenli_hedef_chk) && lenli_hedef_vk.load() != 0)
        _start_lenli_scan_thread();
    else if (!now)
        _stop_lenli_scan_thread();
    // Each durat box asks on its own: with both ticked and a first load that
    // brought nothing, the second one tries again. The scan starts now for
    // what is loaded, and once more when the durat icons have come.
    const int durat_loads = (now && ticked(oto_durat_chk)) + (now && ticked(manuel_durat_chk));
    if (durat_loads > 0 && !any_durat_template(*engine)) {
        ::engine::BotEngine* e = engine.get();
        _downloads.run(
            [e, durat_loads](std::stop_token stop) {
                for (int i = 0; i < durat_loads && !any_durat_template(*e) && !stop.stop_requested(); ++i)
                    e->load_durat_templates(stop);
            },
            [this] { start_skill_scan_if_wanted(); });
    }
    if (now && _skill_scan_needed())
        _start_skill_scan_thread();
    else
        _stop_skill_scan_thread();
}

void Main::_set_toggle_style(bool running_now) {
    btn_toggle->setStyleSheet(running_now ? TOGGLE_RUNNING_STYLE : TOGGLE_STOPPED_STYLE);
}

// ---- feature switches ------------------------------------------------------------

bool Main::torment_loaded() const { return !engine->_torment_template.empty(); }

bool Main::hpdebuff_loaded() const { return !engine->_hpdebuff_templates.empty(); }

void Main::untick_without_handler(ShieldSwitch& sw) {
    disconnect(sw.handler);
    sw.box->setChecked(false);
    sw.handler = on_state_change(sw.box, sw.slot);
}

void Main::debuff_shield_toggled(int check_state, ShieldSwitch& sw) {
    // A fetch still under way for an earlier ticking no longer decides anything.
    const unsigned ticking = ++sw.ticking;
    if (check_state != Qt::Checked) {
        info->setText(sw.passive_text);
        if (!_skill_scan_needed()) _stop_skill_scan_thread();
        return;
    }
    if (!ticked(shield_chk)) {
        dialogs::warning_box(this, QStringLiteral("Uyarı"),
                             QStringLiteral("Lütfen Öncelikle Kalkan Özelliğini Aktif Ediniz."));
        untick_without_handler(sw);
        return;
    }
    // Fetched again at every ticking: the repository may hold a newer icon.
    // The sword follows in the same job, only when the icon came and the
    // sword is still missing.
    ::engine::BotEngine* e = engine.get();
    const auto fetch = sw.fetch;
    const auto loaded = sw.loaded;
    _downloads.run(
        [this, e, fetch, loaded](std::stop_token stop) {
            (e->*fetch)(stop);
            if ((this->*loaded)() && e->_kilic_template.empty() && !stop.stop_requested()) e->load_kilic_template(stop);
        },
        [this, &sw, ticking] {
            if (ticking != sw.ticking || !ticked(sw.box)) return;
            if (!(this->*sw.loaded)()) {
                if (sw.engine_warning) (engine.get()->*sw.engine_warning)();
                dialogs::warning_box(this, QStringLiteral("Hata"), sw.failure_text);
                // The boxes are modal: the user may have changed the box meanwhile.
                if (ticking == sw.ticking && ticked(sw.box)) untick_without_handler(sw);
                return;
            }
            _start_skill_scan_thread();
            info->setText(sw.active_text);
        });
}

void Main::_on_torment_kalkan_toggled(int check_state) { debuff_shield_toggled(check_state, torment_switch_); }

void Main::_on_hpdebuff_kalkan_toggled(int check_state) { debuff_shield_toggled(check_state, hpdebuff_switch_); }

void Main::_on_lf_toggled(int check_state) {
    QCheckBox* box = atak_panel ? atak_panel->lf_chk_panel : nullptr;
    if (check_state == Qt::Checked) {
        if (engine->_lf_template.empty()) {
            ::engine::BotEngine* e = engine.get();
            _downloads.run([e](std::stop_token stop) { e->load_lf_template(stop); },
                           [this, box] {
                               if (ticked(box) && running.load()) engine->start_skill_scan_thread();
                           });
            return;
        }
        if (running.load()) engine->start_skill_scan_thread();
    } else if (!_skill_scan_needed()) {
        engine->stop_skill_scan_thread();
    }
}

void Main::durat_toggled(int check_state, QCheckBox* self, QCheckBox* other) {
    if (check_state == Qt::Checked) {
        // The two modes exclude each other; the other box's handler runs for
        // this change while this box already counts as ticked.
        other->setChecked(false);
        if (!any_durat_template(*engine)) {
            ::engine::BotEngine* e = engine.get();
            _downloads.run([e](std::stop_token stop) { e->load_durat_templates(stop); },
                           [this, self] {
                               if (ticked(self) && running.load()) engine->start_skill_scan_thread();
                           });
            return;
        }
        if (running.load()) engine->start_skill_scan_thread();
    } else if (!_skill_scan_needed()) {
        engine->stop_skill_scan_thread();
    }
}

void Main::_on_oto_durat_toggled(int check_state) { durat_toggled(check_state, oto_durat_chk, manuel_durat_chk); }

void Main::_on_manuel_durat_toggled(int check_state) { durat_toggled(check_state, manuel_durat_chk, oto_durat_chk); }

void Main::_on_lenli_hedef_toggled(int check_state) {
    if (check_state == Qt::Checked) {
        if (running.load() && lenli_hedef_vk.load() != 0) _start_lenli_scan_thread();
    } else {
        _stop_lenli_scan_thread();
    }
}

// ---- forwarders into the engine --------------------------------------------------
// The loads block their caller for the downloads: the switches above run
// them on a worker instead.

void Main::_torment_load_template() { engine->load_torment_template(); }
void Main::_hpdebuff_load_templates() { engine->load_hpdebuff_templates(); }
void Main::_kilic_load_template() { engine->load_kilic_template(); }
void Main::_lf_load_template() { engine->load_lf_template(); }
void Main::_1leme_load_template() { engine->load_1leme_template(); }
void Main::_durat_load_templates() { engine->load_durat_templates(); }
void Main::_start_skill_scan_thread() { engine->start_skill_scan_thread(); }
void Main::_stop_skill_scan_thread() { engine->stop_skill_scan_thread(); }
void Main::_start_lenli_scan_thread() { engine->start_lenli_scan_thread(); }
void Main::_stop_lenli_scan_thread() { engine->stop_lenli_scan_thread(); }
void Main::_preload_templates() { engine->preload_all(); }

}  // namespace a
