#pragma once
// The fake backend's events as short texts, so that an engine action's whole
// sequence reads as one list in a test.

#include <string>
#include <vector>

#include "platform/fake/fake_backend.hpp"

namespace testsupport {

// "move x,y", "clip l,t,r,b", "unclip", "key <scan> down|up" (keybd_event,
// virtual key 0 and extra info 0 only), "si <flags>" (SendInput mouse
// record), "me <flags>" (mouse_event); anything else "other".
inline std::string describe(const platform::FakeEvent& e) {
    using K = platform::FakeEvent::Kind;
    switch (e.kind) {
        case K::SetCursorPos:
            return "move " + std::to_string(e.x) + "," + std::to_string(e.y);
        case K::ClipCursor:
            if (e.clip_released) return "unclip";
            return "clip " + std::to_string(e.rect.left) + "," + std::to_string(e.rect.top) + "," +
                   std::to_string(e.rect.right) + "," + std::to_string(e.rect.bottom);
        case K::KeybdEvent:
            if (e.vk != 0 || e.extra != 0) return "other";
            return "key " + std::to_string(e.scan) + (e.flags == 8 ? " down" : e.flags == 10 ? " up" : " ?");
        case K::SendInputMouse:
            return "si " + std::to_string(e.flags);
        case K::MouseEvent:
            return "me " + std::to_string(e.flags);
        default:
            return "other";
    }
}

// The keyboard, mouse, cursor and clip events, in order (no timer or
// priority calls).
inline std::vector<platform::FakeEvent> input_events(const platform::FakeBackend& fake) {
    using K = platform::FakeEvent::Kind;
    std::vector<platform::FakeEvent> out;
    for (const auto& e : fake.events())
        if (e.kind == K::KeybdEvent || e.kind == K::MouseEvent || e.kind == K::SetCursorPos ||
            e.kind == K::SendInputMouse || e.kind == K::ClipCursor)
            out.push_back(e);
    return out;
}

inline std::vector<std::string> describe(const std::vector<platform::FakeEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

}  // namespace testsupport
