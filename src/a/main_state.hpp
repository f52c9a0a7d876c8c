#pragma once
// What worker threads may know of the main window's controls. The window
// keeps it in step from the widgets' change signals on the GUI thread; loops
// and one-shot actions read it from any thread and never touch a widget.
// Each field is named after the widget it mirrors.

#include <atomic>
#include <string>

#include "overlays/mirror.hpp"

namespace a {

struct MainState {
    overlays::CheckMirror hp_pot_chk;
    overlays::CheckMirror mp_pot_chk;
    overlays::CheckMirror minor_chk;
    overlays::CheckMirror shield_chk;
    overlays::CheckMirror inv_chk;
    overlays::CheckMirror hizli_item_chk;
    overlays::CheckMirror torment_kalkan_chk;
    overlays::CheckMirror torment_killic_chk;
    overlays::CheckMirror hpdebuff_kalkan_chk;
    overlays::CheckMirror hpdebuff_killic_chk;
    overlays::CheckMirror lenli_hedef_chk;
    overlays::CheckMirror hizli_town_chk;
    overlays::CheckMirror oto_durat_chk;
    overlays::CheckMirror manuel_durat_chk;
    overlays::CheckMirror chk_pri80cure;
    overlays::CheckMirror chk_magic_shield;
    overlays::CheckMirror chk_critic;

    overlays::ChoiceMirror hp_key;
    overlays::ChoiceMirror mp_key;
    overlays::ChoiceMirror minor_key;
    overlays::ChoiceMirror combo_durat_bar;
    overlays::ChoiceMirror combo_durat_slot;

    // The current bar readings in per cent; -1 while there is none: before
    // the first reading, and after a reading that failed (the progress bar
    // then keeps its last value, but nothing may act on it).
    std::atomic<int> hp_prog{-1};
    std::atomic<int> mp_prog{-1};

    // The free-text fields as the user left them.
    overlays::TextMirror mp_limit;
    overlays::TextMirror shield_key;
    overlays::TextMirror inv_ms;
};

}  // namespace a
