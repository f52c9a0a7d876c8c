#pragma once
// Locked slots: a slot whose key is already the HP potion key, the minor-heal
// key or the Light Feet key is locked under that use's name, and the opening
// skips it.

#include <map>
#include <optional>
#include <string>

namespace vs {

class AtakLink;

// Slot key text ("1".."9", "0") -> lock name ("HP Pot", "Minor", "Light Feet").
using LockedMap = std::map<std::string, std::string>;

// The locks of three key choices, in the order HP potion, minor heal, Light
// Feet (a later one on the same key replaces an earlier one). Each text is
// trimmed and upper-cased; a choice that is none or no slot key locks nothing.
LockedMap locked_map_of(const std::optional<std::string>& hp_key, const std::optional<std::string>& minor_key,
                        const std::optional<std::string>& lf_key);
// The locks of the link's key choices now; none without a link.
LockedMap locked_map_of(const AtakLink* link);

}  // namespace vs
