// The taps at the scan-code level and the Interception client's binding; the
// taps by key name are in key_tap_names.cpp.

#include "input/key_tap.hpp"

#include <exception>
#include <mutex>
#include <utility>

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

void _press_key_by_vk(int vk) { VK_KEY_TAP.tap_vk(vk); }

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
