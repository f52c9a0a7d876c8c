#pragma once
// Whether a hotkey is held now, as every poller asks it: bit 0x8000 of the
// key's asynchronous state. 0 (no key captured) is never held.

#include "platform/platform.hpp"

namespace input {

inline bool key_held(int vk) { return vk > 0 && (platform::GetAsyncKeyState(vk) & 0x8000) != 0; }

}  // namespace input
