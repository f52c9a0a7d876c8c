// The attack panel's three hotkeys, learnt by pressing them: the support
// (minor) key, the F3 burst key and the attack toggle key, in that order of
// precedence. Esc ends a wait and keeps the code already chosen.

#include "atak_panel/atak_panel.hpp"
#include "input/key_capture.hpp"
#include "input/keys.hpp"

namespace atak_panel {

namespace {

const QString WAITING = QStringLiteral("Tusa Basin...");
const QString WAITING_TOGGLE = QStringLiteral("Tus...");

input::CaptureSlot flag_slot(bool& capturing, std::atomic<int>& code, QPushButton* button) {
    return input::CaptureSlot{
        [&capturing] { return capturing; },
        [&capturing] { capturing = false; },
        &code,
        [button](const QString& text) { button->setText(text); },
        nullptr,
    };
}

}  // namespace

void AtakPanel::make_key_capture() {
    std::vector<input::CaptureSlot> targets;
    targets.push_back(flag_slot(destek_capturing_panel, destek_vk_panel, btn_destek_key_panel));
    targets.push_back(flag_slot(f3_patla_capturing, f3_patla_vk, btn_f3_patla_key));
    targets.push_back(flag_slot(toggle_capturing, toggle_vk, btn_toggle_key));
    _key_capture = std::make_unique<input::KeyCapture>(std::move(targets), input::EscRule::KeepCode);
}

void AtakPanel::_start_destek_key_capture_panel() {
    destek_capturing_panel = true;
    btn_destek_key_panel->setText(WAITING);
    _start_universal_key_capture();
}

void AtakPanel::_start_f3_patla_key_capture() {
    f3_patla_capturing = true;
    btn_f3_patla_key->setText(WAITING);
    _start_universal_key_capture();
}

void AtakPanel::_start_toggle_key_capture() {
    toggle_capturing = true;
    btn_toggle_key->setText(WAITING_TOGGLE);
    _start_universal_key_capture();
}

QString AtakPanel::_vk_to_name(int vk) { return QString::fromStdString(input::_vk_to_name(vk)); }

void AtakPanel::_start_universal_key_capture() { _key_capture->start(); }
void AtakPanel::_stop_universal_key_capture() { _key_capture->stop(); }
void AtakPanel::_universal_key_poll() { _key_capture->poll(); }
void AtakPanel::_handle_universal_key(int vk) { _key_capture->handle(vk); }
bool AtakPanel::key_capture_polling() const { return _key_capture->polling(); }

}  // namespace atak_panel
