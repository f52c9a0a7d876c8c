#pragma once
// Section `potminor`: the potion panel's two mode boxes, its mana hold key
// and that key's caption; loading it puts the panel into the stored mode.

namespace potminor {
class PotMinorPanel;
}

namespace cfg {

class Document;

void write_potminor(Document& cfg, const potminor::PotMinorPanel& panel);
// Applies the section when the document holds it.
void apply_potminor(const Document& cfg, potminor::PotMinorPanel& panel);

}  // namespace cfg
