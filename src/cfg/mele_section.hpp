#pragma once
// Section `mele`: the warrior panel's R + Skill loop, combo keys and skills,
// Descent position, ground-hit slots, Frenzy, critical HP and skill control.

namespace mele_panel {
class MelePanel;
}

namespace cfg {

class Document;

void write_mele(Document& cfg, mele_panel::MelePanel& panel);
// Applies the section when the document holds it.
void apply_mele(const Document& cfg, mele_panel::MelePanel& panel);

}  // namespace cfg
