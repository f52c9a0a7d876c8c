#pragma once
// Section `vs`: the versus panel's switch, hotkey and its two captions, the
// ten sequence slots, the speed slider and the three base delays. A load
// makes the panel, hidden, when the file holds the section and there is none.

namespace atak_panel {
class AtakPanel;
}

namespace cfg {

class Document;

// Adds the section while the attack panel holds a versus panel.
void write_vs(Document& cfg, atak_panel::AtakPanel& atak);
void apply_vs(const Document& cfg, atak_panel::AtakPanel& atak);

}  // namespace cfg
