#include "atak_panel/calibration_texts.hpp"

#include "atak_panel/detect_text.hpp"

namespace atak_panel {

const QString CALIB_NO_AREAS = QStringLiteral("Once 'Skilleri Algila' bas!");
const QString CALIB_NO_AREAS_STYLE = QStringLiteral("color:#cc4444;font-size:9px;");
const QString CALIB_CLASH = QStringLiteral("Cakisan slotlar devre disi birakildi!");
const QString CALIB_CLASH_STYLE = QStringLiteral("color:#cc8844;font-size:9px;");
const QString CALIB_LOADING = QStringLiteral("Skill görselleri indiriliyor...");
const QString CALIB_LOADING_STYLE = QStringLiteral("color:#aaaaff;font-size:9px;");
const QString CALIB_DONE_STYLE = QStringLiteral("color:#44aa66;font-size:9px;font-weight:bold;");

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

const QString BOX_BACKGROUND = QStringLiteral("QMessageBox{background:#222233;color:#f0e8d0;}");

}  // namespace

QString protected_key(const QString& key_text) { return key_text.trimmed().toUpper(); }

QString clash_entry(std::string_view bar_name, int slot_index, std::string_view key) {
    return q(bar_name) + QStringLiteral(" Slot ") + QString::number(slot_index + 1) + QStringLiteral(" (Tus:") +
           q(key) + QStringLiteral(")");
}

QString missing_entry(std::string_view bar_name, int slot_index) {
    return q(bar_name) + QStringLiteral(" Slot ") + QString::number(slot_index + 1);
}

std::string slot_label(std::string_view bar_name, int slot_index) {
    return std::string(bar_name) + "S" + std::to_string(slot_index + 1);
}

WarningBox clash_box(const QStringList& entries) {
    return {QStringLiteral("Çakışma Uyarısı"),
            QStringLiteral("Asagidaki slotlarin tuslari HP/MP/Minor/LF ile cakisiyor:\n\n") + entries.join('\n') +
                QStringLiteral("\n\nLutfen tiklerini kaldir."),
            BOX_BACKGROUND +
                QStringLiteral("QLabel{color:#f0e8d0;font-size:11px;}"
                               "QPushButton{background:#446;color:#f0e8d0;border-radius:4px;padding:4px 12px;}")};
}

WarningBox missing_box(const QStringList& entries) {
    return {QStringLiteral("Algılama Eksik"),
            QStringLiteral("Şu işaretli slot(lar) algılanamamış:\n\n") + entries.join('\n') +
                QStringLiteral("\n\nBu slotlar kalibrasyona dahil edilemez.\n"
                               "Lütfen 'Skilleri Algıla'ya tekrar basın veya Manuel konumlandırın."),
            BOX_BACKGROUND +
                QStringLiteral("QLabel{color:#f0e8d0;font-size:11px;font-family:'Segoe UI';}"
                               "QPushButton{background:#446;color:#f0e8d0;border-radius:4px;padding:4px 12px;}")};
}

WarningBox recognition_box() {
    return {QStringLiteral("Skill Tanıma Uyarısı"),
            QStringLiteral("Lütfen tüm skilleri kontrol edin ve tekrar skill algıla tuşuna tıklayın.\n"
                           "(Olmaz ise Skill barın yerini biraz değiştirin)"),
            BOX_BACKGROUND +
                QStringLiteral("QLabel{color:#f0e8d0;font-size:11px;font-family:'Segoe UI';}"
                               "QPushButton{background:#336;color:#f0e8d0;border-radius:4px;padding:4px 14px;}")};
}

std::string match_line(std::string_view bar_name, int slot_index, std::string_view skill, int cd) {
    return "[MATCH] ✓ " + std::string(bar_name) + " Slot " + pad_left(std::to_string(slot_index + 1), 2) + "  →  " +
           pad_right(skill, 20) + "  CD: " + std::to_string(cd) + "ms";
}

std::string miss_line(std::string_view bar_name, int slot_index) {
    return "[MATCH] ✗ " + std::string(bar_name) + " Slot " + pad_left(std::to_string(slot_index + 1), 2) +
           "  →  (tanınamadı — eşik altı)";
}

QString calibration_summary(int ticked, int recognised) {
    return QStringLiteral("✓ ") + QString::number(ticked) + QStringLiteral(" slot kalibrasyon — ") +
           QString::number(recognised) + QStringLiteral(" skill tanindi");
}

}  // namespace atak_panel
