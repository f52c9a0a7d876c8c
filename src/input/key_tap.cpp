#include "input/key_tap.hpp"

#include <array>
#include <exception>
#include <mutex>
#include <utility>

#include <QString>
#include <QVector>

#include "input/records.hpp"
#include "platform/platform.hpp"

namespace input {
namespace {

// The bound client lives for the rest of the process once set; a re-probe
// (tests) replaces it while no tap runs.
std::unique_ptr<platform::InterceptionClient> g_client;
std::atomic<platform::InterceptionClient*> g_client_ptr{nullptr};
std::mutex g_probe_mutex;


void send_key_event(KeyBackend backend, std::uint64_t extra_info, std::uint8_t scan, std::uint32_t flags) {
    switch (backend) {
    case KeyBackend::SendInput: {
        Input in = make_zeroed_input();
        in.type = platform::INPUT_KEYBOARD;
        in.ii.ki.wVk = 0;
        in.ii.ki.wScan = scan;
        in.ii.ki.dwFlags = flags;
        in.ii.ki.time = 0;
        in.ii.ki.dwExtraInfo = extra_info;
        platform::SendInput(1, &in, sizeof(Input));
        break;
    }
    case KeyBackend::KeybdEvent:
        platform::keybd_event(0, scan, flags, extra_info);
        break;
    case KeyBackend::Interception:
        break;  // the client is driven by name, see KeyTap::operator()
    }
}

}  // namespace

void KeyTap::down(std::uint8_t scan) const { send_key_event(backend, extra_info, scan, KEYEVENTF_SCANCODE); }

void KeyTap::up(std::uint8_t scan) const {
    send_key_event(backend, extra_info, scan, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP);
}

void KeyTap::tap_scan(std::uint8_t scan) const {
    down(scan);
    sleep_ms(sleeper, hold_ms);
    up(scan);
    if (pause_ms > 0) sleep_ms(sleeper, pause_ms);
}

void KeyTap::tap_vk(int vk) const {
    if (vk <= 0) return;
    const unsigned scan = platform::MapVirtualKeyA(static_cast<unsigned>(vk), platform::MAPVK_VK_TO_VSC);
    if (scan == 0 || scan > 0xFF) return;
    tap_scan(static_cast<std::uint8_t>(scan));
}

void KeyTap::operator()(std::string_view key, double jitter_ms) const {
    if (backend == KeyBackend::Interception) {
        const std::string name = interception_key_name(key);
        platform::InterceptionClient* client = _interception();
        if (name.empty() || !client) return;
        try {
            client->key_down(name);
            client->key_up(name);
        } catch (const std::exception&) {
            // A key the client does not know, or the driver gone: the key is not sent.
        }
        return;
    }
    const std::optional<std::uint8_t> scan = scan_code_of(key, keys);
    if (!scan) return;
    if (jitter_ms > 0) {
        const double delay = uniform(-jitter_ms, jitter_ms);
        if (delay > 0) sleep_ms(sleeper, delay);
    }
    tap_scan(*scan);
}

std::string interception_key_name(std::string_view key_str) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNames{{
        {"SPACE", "space"}, {"ENTER", "enter"}, {"ESC", "escape"}, {"F1", "f1"}, {"F2", "f2"}, {"F3", "f3"},
        {"F4", "f4"},       {"F5", "f5"},       {"F6", "f6"},      {"F7", "f7"}, {"F8", "f8"},
    }};
    const std::string k = normalize_key_name(key_str);
    for (const auto& [from, to] : kNames)
        if (k == from) return std::string(to);
    return QString::fromStdString(k).toLower().toStdString();
}

void press_key(std::string_view key_str, double jitter_ms) { MAIN_KEY_TAP(key_str, jitter_ms); }

void press_key_fast_minor(std::string_view key_str) { MAIN_FAST_KEY_TAP(key_str); }

void send_priority_packet(std::string_view packet, double jitter_ms) {
    // Character by character (code points of the UTF-8 text).
    const QString text = QString::fromUtf8(packet.data(), static_cast<int>(packet.size()));
    for (const uint cp : text.toUcs4())
        press_key(QString::fromUcs4(&cp, 1).toStdString(), jitter_ms);
}

void _press_key_by_vk(int vk) { VK_KEY_TAP.tap_vk(vk); }

void press_key_interception(std::string_view key_str) { INTERCEPTION_KEY_TAP(key_str); }

platform::InterceptionClient* _interception() { return g_client_ptr.load(std::memory_order_acquire); }

bool probe_interception() {
    std::lock_guard lock(g_probe_mutex);
    bool ok = false;
    std::unique_ptr<platform::InterceptionClient> client;
    try {
        client = platform::load_interception();
        if (client) {
            client->key_down("a");
            client->key_up("a");
            ok = true;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    g_client_ptr.store(client.get(), std::memory_order_release);
    g_client = std::move(client);
    HAS_INTERCEPTION.store(ok);
    return ok;
}

}  // namespace input
