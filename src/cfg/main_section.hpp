#pragma once
// Section `main`: the main window's own 39 settings.

namespace cfg {

class Document;
struct MainSettings;

void write_main(Document& cfg, const MainSettings& m);
// Applies the section when the document holds it, key by key in file order,
// each box's change handler running as after a click.
void apply_main(const Document& cfg, const MainSettings& m);

}  // namespace cfg
