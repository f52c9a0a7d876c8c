#pragma once
// The save and load of "config.txt" behind the main window's "💾 Kaydet" and
// "📂 Yukle" buttons: every window's state, section by section.

#include <QString>

#include "cfg/config_file.hpp"

namespace cfg {

class MainLink;

// Writes every section into a fresh document and replaces the file whole;
// a section step that fails leaves the old file as it was. Reports in `info`.
void save_config(MainLink& main_window, const QString& path = config_path());
// Parses the whole file, then applies the sections in the fixed order main,
// potminor, items, atak, mele. A section step that fails is logged and the
// later sections still apply; the status then says the load was incomplete.
void load_config(MainLink& main_window, const QString& path = config_path());

// "Ayarlar eksik yuklendi": some section could not be applied.
QString incomplete_text();

}  // namespace cfg
