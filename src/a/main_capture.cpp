// The key buttons (hotkey capture) and the position buttons (full-screen
// point picker) of the main window.

#include <functional>

#include <QPushButton>
#include <QLabel>

#include "a/main_window.hpp"
#include "input/key_capture.hpp"
#include "overlays/click_overlay.hpp"
#include "platform/platform.hpp"

namespace a {

namespace {

const QString WAITING_TR = QStringLiteral("Tuşa Basın...");
const QString WAITING_ASCII = QStringLiteral("Tusa Basin...");

}  // namespace

void Main::make_key_capture() {
    // Priority order: a key goes to the first target that waits.
    std::vector<input::CaptureSlot> targets;
    targets.push_back({
        [this] { return hizli_town_capturing_slot >= 0; },
        [this] { hizli_town_capturing_slot = -1; },
        &hizli_town_vk[0],
        [this](const QString& text) { btn_hizli_town_tus[0]->setText(text); },
        nullptr,
    });
    // The other three wait on a flag of their own.
    auto flag_target = [](bool& capturing, std::atomic<int>& code, QPushButton* button,
                          std::function<void(int)> after = nullptr) {
        return input::CaptureSlot{
            [&capturing] { return capturing; },
            [&capturing] { capturing = false; },
            &code,
            [button](const QString& text) { button->setText(text); },
            std::move(after),
        };
    };
    targets.push_back(flag_target(hizli_item_capturing, hizli_item_vk, btn_hizli_item_tus));
    targets.push_back(flag_target(lenli_hedef_capturing, lenli_hedef_vk, btn_lenli_hedef_tus, [this](int vk) {
        if (vk != input::KeyCapture::VK_ESC && running.load() && lenli_hedef_chk->checkState() == Qt::Checked)
            _start_lenli_scan_thread();
    }));
    targets.push_back(flag_target(manuel_durat_capturing, manuel_durat_vk, btn_manuel_durat_tus));
    _key_capture = std::make_unique<input::KeyCapture>(std::move(targets), input::EscRule::KeepCode);
}

// ---- capture starters -------------------------------------------------------

void Main::_start_hizli_town_tus_capture(int slot_idx) {
    // Slot 0 is the only quick-town slot.
    if (slot_idx < 0 || slot_idx >= static_cast<int>(btn_hizli_town_tus.size())) return;
    hizli_town_capturing_slot = slot_idx;
    btn_hizli_town_tus[slot_idx]->setText(WAITING_TR);
    _start_universal_key_capture();
}

void Main::start_flag_capture(bool& capturing, QPushButton* button, const QString& waiting_text) {
    capturing = true;
    button->setText(waiting_text);
    _start_universal_key_capture();
}

void Main::_start_hizli_item_capture() { start_flag_capture(hizli_item_capturing, btn_hizli_item_tus, WAITING_ASCII); }

void Main::_start_lenli_hedef_capture() {
    start_flag_capture(lenli_hedef_capturing, btn_lenli_hedef_tus, WAITING_ASCII);
}

void Main::_start_manuel_durat_capture() {
    start_flag_capture(manuel_durat_capturing, btn_manuel_durat_tus, WAITING_TR);
}

void Main::_start_universal_key_capture() { _key_capture->start(); }
void Main::_universal_key_poll() { _key_capture->poll(); }
void Main::_handle_universal_key(int vk) { _key_capture->handle(vk); }

void Main::_stop_universal_key_capture() {
    if (_key_capture) _key_capture->stop();
}

// ---- position picks -----------------------------------------------------------

void Main::select_shield_pos() {
    _click_overlay_shield = new overlays::ClickOverlay([this](int x, int y) { _on_shield_click_captured(x, y); });
}

void Main::_on_shield_click_captured(int x, int y) {
    shield_pos.set(ScreenPos{x, y});
    info->setText(QStringLiteral("Kalkan konumu alindi: (%1,%2)  ✓").arg(x).arg(y));
}

void Main::_start_hizli_town_konum() {
    _click_overlay_town = new overlays::ClickOverlay([this](int x, int y) { _on_town_konum_captured(x, y); });
    _click_overlay_town->show();
}

void Main::_on_town_konum_captured(int x, int y) {
    hizli_town_pos.set(ScreenPos{x, y});
    info->setText(QStringLiteral("Hızlı Town konumu alındı: (%1,%2) ✓").arg(x).arg(y));
}

void Main::save_shield_coords() {
    platform::POINT pt{};
    platform::GetCursorPos(&pt);
    shield_pos.set(pt);
    info->setText(QStringLiteral("Kalkan konumu alindi  ✓"));
}

}  // namespace a
