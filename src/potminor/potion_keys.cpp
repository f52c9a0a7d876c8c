#include "potminor/potion_keys.hpp"

#include <algorithm>

namespace potminor {

void _press_key(std::string_view key_str) { POTION_KEY_TAP(key_str); }

std::string _vk_to_name(int vk) { return input::_vk_to_name(vk, input::POTION_VK_NAMING); }

int mana_vk_from_setting(const QString& text) {
    if (text.isEmpty()) return 0;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        // Held just above the range, so that a long run of digits cannot overflow.
        value = std::min(value * 10 + (c.unicode() - '0'), MANA_VK_MAX + 1);
    }
    return is_mana_vk(value) ? value : 0;
}

}  // namespace potminor
