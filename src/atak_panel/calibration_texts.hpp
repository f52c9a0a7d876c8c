#pragma once
// The texts of a calibration run: its status texts and styles, the names of
// slots in its boxes and lines, its three warning boxes and its summary.

#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

namespace atak_panel {

extern const QString CALIB_NO_AREAS;        // "Once 'Skilleri Algila' bas!"
extern const QString CALIB_NO_AREAS_STYLE;  // red
extern const QString CALIB_CLASH;           // "Cakisan slotlar devre disi birakildi!"
extern const QString CALIB_CLASH_STYLE;     // orange
extern const QString CALIB_LOADING;         // "Skill görselleri indiriliyor..."
extern const QString CALIB_LOADING_STYLE;   // blue
extern const QString CALIB_DONE_STYLE;      // green, bold

// A key text as the clash test compares it: trimmed and upper-cased.
QString protected_key(const QString& key_text);

// "F1 Slot 7 (Tus:7)": bar name, slot number (index + 1) and key.
QString clash_entry(std::string_view bar_name, int slot_index, std::string_view key);
// "F3 Slot 5"
QString missing_entry(std::string_view bar_name, int slot_index);
// "F1S3": the slot as the recognition lines name it.
std::string slot_label(std::string_view bar_name, int slot_index);

// The warning boxes: title, text and style sheet.
struct WarningBox {
    QString title;
    QString text;
    QString style_sheet;
};
WarningBox clash_box(const QStringList& entries);
WarningBox missing_box(const QStringList& entries);
WarningBox recognition_box();

// "[MATCH] ✓ F1 Slot  3  →  Jab                   CD: 5200ms"
std::string match_line(std::string_view bar_name, int slot_index, std::string_view skill, int cd);
// "[MATCH] ✗ F1 Slot  3  →  (tanınamadı — eşik altı)"
std::string miss_line(std::string_view bar_name, int slot_index);
// "✓ 4 slot kalibrasyon — 3 skill tanindi"
QString calibration_summary(int ticked, int recognised);

}  // namespace atak_panel
