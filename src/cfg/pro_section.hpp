#pragma once
// Section `pro`: the PRO panel's five skills (switch, bar and slot keys,
// hotkey and its caption, the two shield boxes), the shield's drag target
// with its button's caption, and the five animation waits. A load makes the
// panel, hidden, when the file holds the section and there is none.

namespace atak_panel {
class AtakPanel;
}

namespace cfg {

class Document;

// Adds the section while the attack panel holds a PRO panel.
void write_pro(Document& cfg, atak_panel::AtakPanel& atak);
void apply_pro(const Document& cfg, atak_panel::AtakPanel& atak);

}  // namespace cfg
