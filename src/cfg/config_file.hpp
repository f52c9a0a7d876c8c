#pragma once
// Where "config.txt" lies, how it is read and written whole, and the frame
// that the save and load procedures share around their section steps.

#include <functional>
#include <optional>
#include <stdexcept>

#include <QString>

#include "cfg/settings_document.hpp"

namespace cfg {

// The settings file: "config.txt" in the folder of the program's executable,
// never the working folder. Computed afresh on every call.
QString config_path();

// A settings file that exists but cannot be read, or cannot be written.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parsed file, or none when no file exists at `path`. Throws FileError
// when the file cannot be read and ParseError when it breaks the reading
// rules; either way nothing of it is applied.
std::optional<Document> read_config_file(const QString& path);

// Replaces the file whole. The text goes to a temporary file beside it that
// is then renamed over the old one, so a failed save leaves the previous file
// intact rather than cut short. Throws FileError.
void write_config_file(const QString& path, const Document& doc);

// Texts for the main window's status label.
QString saved_text();        // "Ayarlar kaydedildi ✓"
QString loaded_text();       // "Ayarlar yuklendi ✓"
QString not_found_text();    // "config.txt bulunamadi"
QString save_failed_text();  // "config.txt kaydedilemedi"
QString load_failed_text();  // "config.txt okunamadi"

// Save: builds a fresh document with `write_sections`, then writes it to
// `path`. Load: stops with the not-found text when there is no file, else
// parses the whole file and hands the document to `apply_sections`. Both
// return the status text; file and parse failures are told on a "[CFG] "
// line. Errors of the section steps themselves pass out to the caller.
QString save_settings(const std::function<void(Document&)>& write_sections, const QString& path = config_path());
QString load_settings(const std::function<void(const Document&)>& apply_sections, const QString& path = config_path());

}  // namespace cfg
