// The taps of a key by its name: the name is normalised and looked up (which
// needs Qt's Unicode case mapping), then tapped at the scan-code level of
// key_tap.cpp.

#include <array>
#include <exception>
#include <utility>

#include <QString>
#include <QVector>

#include "input/key_tap.hpp"

namespace input {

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
        {"SPACE", "space"},
        {"ENTER", "enter"},
        {"ESC", "escape"},
        {"F1", "f1"},
        {"F2", "f2"},
        {"F3", "f3"},
        {"F4", "f4"},
        {"F5", "f5"},
        {"F6", "f6"},
        {"F7", "f7"},
        {"F8", "f8"},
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
    for (const uint cp : text.toUcs4()) press_key(QString::fromUcs4(&cp, 1).toStdString(), jitter_ms);
}

void press_key_interception(std::string_view key_str) { INTERCEPTION_KEY_TAP(key_str); }

}  // namespace input
