#include "mele_panel/keys.hpp"

namespace mele_panel {

void press_key(std::string_view key_str) {
    if (input::HAS_INTERCEPTION.load()) {
        input::press_key_interception(key_str);
        return;
    }
    SCAN_KEY_TAP(key_str);
}

std::optional<std::uint8_t> scan_of(std::string_view key_name) {
    return input::scan_code_of(key_name, input::KEYS_WITHOUT_ENTER_ESC);
}

}  // namespace mele_panel
