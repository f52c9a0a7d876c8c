#include "input/keys.hpp"

#include <cstdio>

#include <QString>

namespace input {

static_assert(DX_SCANCODE.size() == 47 && VK_NAMES.size() == 57);

std::string normalize_key_name(std::string_view key) {
    if (key.empty()) return {};
    return QString::fromUtf8(key.data(), static_cast<int>(key.size())).trimmed().toUpper().toStdString();
}

std::optional<std::uint8_t> scan_code_of(std::string_view key, KeySubset subset) {
    const std::string name = normalize_key_name(key);
    if (name.empty()) return std::nullopt;
    for (const ScanCodeEntry& e : DX_SCANCODE)
        if ((e.group & subset) && e.name == name) return e.scan;
    return std::nullopt;
}

std::string _vk_to_name(int vk, VkNaming naming) {
    for (const VkNameEntry& e : VK_NAMES)
        if (e.vk == vk && (vk != 7 || naming.names_vk7)) return std::string(e.name);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
    if (vk >= 96 && vk <= 105) return "Num" + std::to_string(vk - 96);
    if (!naming.hex_fallback) return "VK_" + std::to_string(vk);
    char hex[16];
    std::snprintf(hex, sizeof hex, "VK_%02X", static_cast<unsigned>(vk));
    return hex;
}

}  // namespace input
