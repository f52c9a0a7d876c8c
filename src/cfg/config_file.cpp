#include "cfg/config_file.hpp"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "logging/log.hpp"
#include "settings/folders.hpp"
#include "settings/safe_files.hpp"

namespace cfg {
namespace {

QString path_text(const std::filesystem::path& p) {
#if defined(_WIN32)
    return QString::fromStdWString(p.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
#endif
}

// Far beyond any settings file the windows write.
constexpr std::size_t CONFIG_FILE_CAP = 64u * 1024u * 1024u;

void log_failure(const std::exception& e) { logging::log_line(std::string("[CFG] ") + e.what()); }

}  // namespace

QString config_path() { return path_text(settings::program_dir() / "config.txt"); }

std::optional<Document> read_config_file(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    // Only a regular file is read: a FIFO under the name would block the load for ever.
    std::string error;
    const std::optional<std::string> bytes =
        settings::read_regular_file(std::filesystem::path(path.toStdU16String()), CONFIG_FILE_CAP, &error);
    if (!bytes) throw FileError("cannot read " + path.toStdString() + ": " + error);
    return Document::parse(QByteArray::fromStdString(*bytes));
}

void write_config_file(const QString& path, const Document& doc) {
    QSaveFile file(path);
    const QByteArray bytes = doc.to_bytes();
    // Unbuffered: a short write then shows in write()'s count and cancels the
    // commit; a buffered one would fail only in the flush inside commit(),
    // which QSaveFile does not treat as a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

QString saved_text() { return QStringLiteral("Ayarlar kaydedildi ✓"); }
QString loaded_text() { return QStringLiteral("Ayarlar yuklendi ✓"); }
QString not_found_text() { return QStringLiteral("config.txt bulunamadi"); }
QString save_failed_text() { return QStringLiteral("config.txt kaydedilemedi"); }
QString load_failed_text() { return QStringLiteral("config.txt okunamadi"); }

QString save_settings(const std::function<void(Document&)>& write_sections, const QString& path) {
    // Every section is assembled before the file is touched, so a failing
    // section step leaves the previous file as it was.
    Document doc;
    write_sections(doc);
    try {
        write_config_file(path, doc);
    } catch (const FileError& e) {
        log_failure(e);
        return save_failed_text();
    }
    return saved_text();
}

QString load_settings(const std::function<void(const Document&)>& apply_sections, const QString& path) {
    std::optional<Document> doc;
    try {
        doc = read_config_file(path);
    } catch (const std::runtime_error& e) {  // FileError, ParseError
        log_failure(e);
        return load_failed_text();
    }
    if (!doc) return not_found_text();
    apply_sections(*doc);
    return loaded_text();
}

}  // namespace cfg
