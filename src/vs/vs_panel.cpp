#include "vs/vs_panel.hpp"

#include <exception>
#include <memory>

#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>

#include "input/hotkey_monitor.hpp"
#include "logging/log.hpp"
#include "vs/opening.hpp"

namespace vs {

namespace {

overlays::FramelessPanel::Options panel_options() {
    overlays::FramelessPanel::Options o;
    o.size = QSize(340, 570);
    o.frame_name = QStringLiteral("VsFrame");
    // The band below the frame stays transparent.
    o.frame_rect = QRect(0, 0, 340, 520);
    return o;
}

constexpr int SYNC_INTERVAL_MS = 500;
constexpr auto MONITOR_POLL = std::chrono::milliseconds(5);

}  // namespace

VsPanel::VsPanel(AtakLink* parent_window_) : FramelessPanel(panel_options()), parent_window(parent_window_) {
    _build_ui();
    setStyleSheet(VS_STYLE);
    _sync_timer.setParent(this);
    _sync_timer.setInterval(SYNC_INTERVAL_MS);
    connect(&_sync_timer, &QTimer::timeout, this, &VsPanel::_sync_locked_slots);
    follow_widgets();
    make_key_capture();
    _monitor = std::jthread([this](std::stop_token stop) { _vs_key_monitor(std::move(stop)); });
}

VsPanel::~VsPanel() { shutdown(); }

void VsPanel::shutdown() {
    _monitor.request_stop();
    if (_monitor.joinable()) _monitor.join();
    _openings.shutdown();
}

void VsPanel::follow_widgets() {
    state.chk_vs.follow(chk_vs);
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        state.slot_chks[i].follow(_slot_chks[i]);
        state.slot_combos[i].follow(_slot_combos[i]);
    }
}

// ---- showing and hiding ---------------------------------------------------------

void VsPanel::showEvent(QShowEvent* event) {
    FramelessPanel::showEvent(event);
    _sync_locked_slots();
    _sync_timer.start();
}

void VsPanel::hideEvent(QHideEvent* event) {
    FramelessPanel::hideEvent(event);
    _sync_timer.stop();
}

// ---- locks --------------------------------------------------------------------------

void VsPanel::_sync_locked_slots() {
    if (!parent_window) return;
    LockedMap map = locked_map_of(parent_window);
    if (map == _locked_map) return;
    _locked_map = std::move(map);
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        const auto lock = _locked_map.find(std::string(SLOT_KEYS[i]));
        if (lock != _locked_map.end()) {
            _slot_chks[i]->setEnabled(false);
            _slot_chks[i]->setChecked(true);
            _slot_combos[i]->hide();
            _slot_delay_lbl[i]->hide();
            _slot_locked_lbl[i]->setText(QString::fromStdString(lock->second));
            _slot_locked_lbl[i]->show();
        } else {
            _slot_chks[i]->setEnabled(true);
            _slot_locked_lbl[i]->hide();
            _slot_combos[i]->show();
            _slot_delay_lbl[i]->show();
        }
    }
}

// ---- waits --------------------------------------------------------------------------

void VsPanel::_on_speed_changed(int value) {
    _speed_multiplier.store(speed_multiplier(value));
    const SpeedLabel label = speed_label(value);
    lbl_speed_value->setText(label.text);
    lbl_speed_value->setStyleSheet(QStringLiteral("color:") + label.colour +
                                   QStringLiteral("; font-size:9px; font-family:'Segoe UI';"));
    _refresh_delay_labels();
}

void VsPanel::_on_delay_edited(std::string_view action, const QString& text) {
    if (const std::optional<double> seconds = parse_delay_text(text.toStdString())) {
        double m = _speed_multiplier.load();
        if (m == 0) m = 1.0;
        _base_delays.set(action, *seconds / m);
    }
    _refresh_delay_labels();
}

void VsPanel::_refresh_delay_labels() {
    const double m = _speed_multiplier.load();
    const std::array<std::pair<QLineEdit*, std::string_view>, 3> fields{
        {{edit_delay_y10, YUZDE_10}, {edit_delay_y5, YUZDE_5}, {edit_delay_bicak, BICAK_FIRLAT}}};
    for (const auto& [field, action] : fields) {
        if (!field) continue;
        const bool blocked = field->blockSignals(true);
        field->setText(two_decimals(_base_delays.base_of(action) * m));
        field->blockSignals(blocked);
    }
    for (std::size_t i = 0; i < _slot_delay_lbl.size(); ++i) {
        QLabel* label = _slot_delay_lbl[i];
        if (!label->isVisible()) continue;
        const std::string action = _slot_combos[i]->currentText().toStdString();
        if (action == ATAK_SKILLI) {
            label->setText(QStringLiteral("—"));
            label->setStyleSheet(delay_label_style("#404038"));
        } else {
            label->setText(two_decimals(_base_delays.base_of(action) * m) + QStringLiteral(" s"));
            label->setStyleSheet(delay_label_style(scaled_delay_colour(action)));
        }
    }
}

void VsPanel::_on_combo_change(int idx, QLabel* lbl) {
    const std::string_view action = idx >= 0 && static_cast<std::size_t>(idx) < SLOT_ACTIONS.size()
                                        ? SLOT_ACTIONS[static_cast<std::size_t>(idx)]
                                        : std::string_view();
    const DelayDisplay display = delay_display(action);
    lbl->setText(QString::fromUtf8(display.text.data(), static_cast<int>(display.text.size())));
    lbl->setStyleSheet(delay_label_style(display.colour));
    _refresh_delay_labels();
}

double VsPanel::_get_base_delay(std::string_view action) const {
    return _base_delays.base_of(action) * _speed_multiplier.load();
}

int VsPanel::get_speed_slider_value() const { return slider_speed->value(); }

void VsPanel::set_speed_slider(int value) {
    if (value >= SPEED_MIN && value <= SPEED_MAX) slider_speed->setValue(value);
}

// ---- the opening ----------------------------------------------------------------------

void VsPanel::_vs_key_monitor(std::stop_token stop) {
    const input::HotkeyMonitor monitor{
        .gate = [this] { return state.chk_vs.ticked() && parent_window && parent_window->running(); },
        .vk = [this] { return vs_vk.load(); },
        .on_press = [this] { _start_opening(); },
        .poll = MONITOR_POLL,
        .held = &_vs_prev_phys,
    };
    monitor.run(std::move(stop));
}

void VsPanel::_start_opening() {
    threads::BusyFlag::Claim claim = _running_sequence.try_claim();
    if (!claim) return;
    // The thread owns the claim: it gives it back when the opening ends, and
    // it goes with the thread's body when the thread cannot start.
    auto owned = std::make_shared<threads::BusyFlag::Claim>(std::move(claim));
    const bool started = _openings.spawn([this, owned](std::stop_token stop) {
        const OpeningView view{
            .slot_ticked = [this](std::size_t i) { return state.slot_chks[i].ticked(); },
            .slot_action = [this](std::size_t i) { return state.slot_combos[i].text(); },
            .delay = [this](std::string_view action) { return _get_base_delay(action); },
        };
        try {
            _run_sequence(stop, parent_window, view);
        } catch (...) {
            owned->release();
            throw;
        }
        owned->release();
    });
    if (!started) logging::log_error("vs: the opening could not start");
}

}  // namespace vs
