#pragma once
// What the potion panel reads and sets of the main window: its three key
// boxes, its HP reading, its two potion boxes, its run state. The main window
// implements it (src/a/pot_minor_link.cpp); the panel finds it among the
// top-level widgets.

#include <string>

namespace potminor {

// At or above this HP no healing key is pressed (main loop, minor heal, mana thread).
inline constexpr int HP_FULL_PERCENT = 97;

// The main window's potion check boxes and key boxes, named after their widgets.
enum class PotBox { hp_pot_chk, mp_pot_chk };
enum class KeyBox { hp_key, mp_key, minor_key };

class MainLink {
public:
    // ---- GUI thread ----------------------------------------------------------
    virtual bool pot_checked(PotBox box) const = 0;
    // As the box's setChecked: its change signals follow.
    virtual void set_pot_checked(PotBox box, bool checked) = 0;
    // The box's current text, UTF-8.
    virtual std::string key_text(KeyBox box) const = 0;
    // The HP bar's value (hp_prog).
    virtual int hp_value() const = 0;
    virtual void take_focus() = 0;

    // ---- any thread ----------------------------------------------------------
    // The bot runs and the game area is known.
    virtual bool running_with_area() const = 0;

protected:
    ~MainLink() = default;
};

}  // namespace potminor
