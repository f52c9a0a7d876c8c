#pragma once
// What the melee panel's worker threads read of its controls: mirrors kept in
// step on the GUI thread from the widgets' change signals, captured key codes
// as atomics (0 = none) and the picked positions replaced whole. No worker
// ever touches a widget.

#include <array>
#include <atomic>
#include <optional>
#include <string>

#include "threads/published.hpp"
#include "overlays/mirror.hpp"
#include "platform/platform.hpp"

namespace mele_panel {

// One buff row as worker threads read it: ticked, and the bar ("F1".."F8")
// and slot ("1".."9", "0") to press when the buff has lapsed.
struct BuffRowState {
    overlays::CheckMirror chk;
    overlays::ChoiceMirror bar;
    overlays::ChoiceMirror key;
};

// A picked screen position: global Qt pixels of the primary screen, handed to
// SetCursorPos unchanged; none until picked.
using Position = threads::Published<std::optional<platform::POINT>>;

struct MeleState {
    // The warrior combo's switch and the sword press before descent.
    overlays::CheckMirror chk_atla;
    overlays::CheckMirror chk_kilici;
    overlays::ChoiceMirror combo_kilici_bar;
    overlays::ChoiceMirror combo_kilici_key;
    overlays::ChoiceMirror combo_descent_bar;
    overlays::ChoiceMirror combo_descent_key;
    overlays::ChoiceMirror combo_yv_bar;
    std::array<overlays::CheckMirror, 8> yv_chks;
    // The ground-hit wait as typed (UTF-8).
    threads::Published<std::string> atla_delay;
    // Whether the critical-HP action equips the shield.
    overlays::CheckMirror chk_kritik_kalkan;

    BuffRowState sk_str15;
    BuffRowState sk_lrpot;
    BuffRowState sk_boost;
    BuffRowState sk_frpot;
};

}  // namespace mele_panel
