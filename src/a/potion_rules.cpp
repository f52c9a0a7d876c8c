#include "a/potion_rules.hpp"
#include "input/key_state.hpp"

#include "platform/keymap.hpp"
#include "platform/platform.hpp"

namespace a {

int mp_threshold(std::string_view mp_limit_text) {
    return parse_whole_number(mp_limit_text).value_or(MP_LIMIT_DEFAULT);
}

std::string choose_potion_key(const PotionSnapshot& s) {
    const int mp_thresh = mp_threshold(s.mp_limit);
    // "No reading, no potion" holds per bar: a row whose own bar was not read
    // is passed over, so a failed MP reading never withholds the HP potion.
    const bool mp_row = s.mp_pot_checked && s.mp.has_value();
    const bool hp_row = s.hp_pot_checked && s.hp.has_value();
    if (mp_row && *s.mp < mp_thresh) return s.mp_key;
    if (hp_row && *s.hp < HP_FULL_PERCENT) return s.hp_key;
    if (mp_row && *s.mp < MP_TOP_UP_PERCENT) return s.mp_key;
    return {};
}

std::vector<std::string> minor_heal_keys(const MinorSnapshot& s) {
    if (!s.running || !s.minor_checked || !s.area_set) return {};
    if (!s.hp || *s.hp >= HP_FULL_PERCENT) return {};
    std::vector<std::string> keys;
    if (s.mp_pot_checked) keys.push_back(s.mp_key);
    keys.push_back(s.minor_key);
    return keys;
}

bool DelKeyEdge::update(bool down) {
    if (!down) {
        del_pressed_ = false;
        return false;
    }
    if (del_pressed_) return false;
    del_pressed_ = true;
    return true;
}

std::optional<int> shield_poll_vk(const QString& shield_key_text) {
    const QString upper = shield_key_text.toUpper();
    if (upper.isEmpty()) return std::nullopt;
    const char16_t c = upper.front().unicode();
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return static_cast<int>(c);
    // A blank is the space bar, whose virtual-key code is its own character too.
    if (c == u' ') return platform::VK_SPACE;
    return std::nullopt;
}

bool DelKeyEdge::poll() { return update(input::key_held(platform::VK_DELETE)); }

}  // namespace a
