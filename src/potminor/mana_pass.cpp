#include "potminor/mana_pass.hpp"

#include "potminor/main_link.hpp"

namespace potminor {

ManaPass plan_mana_pass(const ManaView& view, const std::function<bool(int vk)>& key_down) {
    if (!view.ready) return {};
    if (view.now - view.cache.refreshed > MANA_CACHE_MAX_AGE) return {};
    if (view.hold_vk == 0) return {};
    const ManaCache& c = view.cache;
    // No reading is treated as the main loop treats it: nothing is pressed on it.
    if (c.hp_val >= HP_FULL_PERCENT || c.hp_val < 0) return {{}, MANA_PASS_MS};
    ManaPass pass{{}, MANA_PASS_MS};
    const std::string& potion = key_down(view.hold_vk) ? c.hp_key : c.mp_key;
    for (const std::string* key : {&potion, &c.minor_k})
        if (!key->empty()) pass.keys.push_back(*key);
    return pass;
}

}  // namespace potminor
