#pragma once
// The records of the skill-bar geometry: which slot (SlotKey), where its icon
// lies on screen (SlotArea) and where a whole bar lies (BarRect). All of them
// are plain values, copied freely between the GUI thread and the attack
// loop's threads.

#include <compare>

#include <QMetaType>

namespace atak_panel {

// One slot: bar index 0..2 (the bars reached with "F1", "F2", "F3") and slot
// index 0..9 (the keys "1".."9", "0"). Ordered bar-major, so a std::map or
// std::set of keys walks F1's slots first, top to bottom.
struct SlotKey {
    int bar = 0;
    int slot = 0;
    auto operator<=>(const SlotKey&) const = default;
};

// The screen rectangle of one slot icon, in screen pixels.
struct SlotArea {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const SlotArea&) const = default;
};

// One skill bar as (x, y, w, h, scale). A bar that was found or placed on
// screen has whole numbers for x, y, w and h; a bar read back from the
// settings file has five reals. The settings file writes the two kinds
// differently ("100" against "100.0"), so the record keeps which it is.
struct BarRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double scale = 1.0;
    // x, y, w and h are whole numbers (found or placed), not reals (loaded).
    bool integral = true;

    // A bar found or placed on screen.
    static BarRect pixels(int x, int y, int w, int h, double scale) {
        return {double(x), double(y), double(w), double(h), scale, true};
    }
    // A bar read back as five reals.
    static BarRect reals(double x, double y, double w, double h, double scale) { return {x, y, w, h, scale, false}; }

    bool operator==(const BarRect&) const = default;
};

// Registers SlotKey with Qt's meta-type system, so that it can travel through
// a queued connection. Safe to call more than once.
void register_slot_key_type();

}  // namespace atak_panel

Q_DECLARE_METATYPE(atak_panel::SlotKey)
