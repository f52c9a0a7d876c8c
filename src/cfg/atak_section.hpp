#pragma once
// Section `atak`: the attack panel's switches, fields, hotkeys and slot boxes,
// then the skill-bar rectangles from which a load rebuilds every slot's area.

#include <optional>
#include <vector>

#include <QString>

#include "atak_panel/slot_types.hpp"

namespace atak_panel {
class AtakPanel;
}

namespace cfg {

class Document;

void write_atak(Document& cfg, atak_panel::AtakPanel& panel);
// Applies the section when the document holds it.
void apply_atak(const Document& cfg, atak_panel::AtakPanel& panel);

// A bar key's text: x, y, w, h and scale joined by ",", whole numbers for a
// found or placed bar ("100"), reals for a loaded one ("100.0").
QString bar_value(const atak_panel::BarRect& bar);
// The bar of a bar key's text: exactly five finite numbers whose rectangle
// and slot areas lie within int; none for any other text.
std::optional<atak_panel::BarRect> read_bar(const QString& value);

}  // namespace cfg
