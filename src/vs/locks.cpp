#include "vs/locks.hpp"

#include <algorithm>

#include "input/keys.hpp"
#include "vs/atak_link.hpp"
#include "vs/vs_tables.hpp"

namespace vs {

LockedMap locked_map_of(const std::optional<std::string>& hp_key, const std::optional<std::string>& minor_key,
                        const std::optional<std::string>& lf_key) {
    LockedMap map;
    const auto lock = [&map](const std::optional<std::string>& key, const char* name) {
        if (!key) return;
        const std::string k = input::normalize_key_name(*key);
        if (std::find(SLOT_KEYS.begin(), SLOT_KEYS.end(), k) != SLOT_KEYS.end()) map[k] = name;
    };
    lock(hp_key, "HP Pot");
    lock(minor_key, "Minor");
    lock(lf_key, "Light Feet");
    return map;
}

LockedMap locked_map_of(const AtakLink* link) {
    if (!link) return {};
    return locked_map_of(link->hp_key(), link->minor_key(), link->lf_key());
}

}  // namespace vs
