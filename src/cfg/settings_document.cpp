#include "cfg/settings_document.hpp"

#include <algorithm>

#include <QTextCodec>

namespace cfg {
namespace {

// Keys match without regard to letter case; the file holds them in lower case.
QString key_form(const QString& key) { return key.toLower(); }

// A line break inside a value, in whichever convention it came, is written as
// a line end followed by a tab so that the rest reads back as continuation.
QString value_form(QString value) {
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    value.replace(QLatin1Char('\n'), QStringLiteral("\r\n\t"));
    return value;
}

QString decode_utf8(QByteArray bytes) {
    // Editors such as Notepad put a byte-order mark in front: it is no part of the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) throw ParseError("config.txt is not valid UTF-8");
    return text;
}

// Lines end at CR LF, a lone CR or a lone LF.
std::vector<QStringView> split_lines(const QString& text) {
    std::vector<QStringView> lines;
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines.push_back(all.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < all.size() && all[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    if (start < all.size()) lines.push_back(all.mid(start));
    return lines;
}

[[noreturn]] void fail(std::size_t line_no, const char* what) {
    throw ParseError("config.txt line " + std::to_string(line_no) + ": " + what);
}

}  // namespace

const KeyValue* Section::find(const QString& key) const {
    const auto it = index_.constFind(key_form(key));
    return it == index_.constEnd() ? nullptr : &entries_[*it];
}

bool Section::has(const QString& key) const { return find(key) != nullptr; }

QString Section::get(const QString& key, const QString& fallback) const {
    const KeyValue* kv = find(key);
    return kv ? kv->second : fallback;
}

void Section::set(const QString& key, const QString& value) {
    const QString k = key_form(key);
    const auto it = index_.constFind(k);
    if (it != index_.constEnd()) {
        entries_[*it].second = value;
        return;
    }
    index_.insert(k, entries_.size());
    entries_.emplace_back(k, value);
}

bool Document::has_section(const QString& name) const { return section(name) != nullptr; }

const Section* Document::section(const QString& name) const {
    const auto it = by_name_.constFind(name);
    return it == by_name_.constEnd() ? nullptr : &sections_[*it];
}

Section* Document::section(const QString& name) {
    return const_cast<Section*>(static_cast<const Document*>(this)->section(name));
}

Section& Document::add_section(const QString& name, const std::vector<KeyValue>& keys) {
    Section* s = section(name);
    if (s) {
        s->clear();
    } else {
        by_name_.insert(name, sections_.size());
        s = &sections_.emplace_back(name);
    }
    for (const KeyValue& kv : keys) s->set(kv.first, kv.second);
    return *s;
}

QByteArray Document::to_bytes() const {
    QString text;
    for (const Section& s : sections_) {
        text += QLatin1Char('[') + s.name() + QStringLiteral("]\r\n");
        for (const KeyValue& kv : s.entries())
            text += kv.first + QStringLiteral(" = ") + value_form(kv.second) + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

Document Document::parse(const QByteArray& bytes) {
    Document doc;
    const QString text = decode_utf8(bytes);

    Section* current = nullptr;
    // The key whose value a continuation line extends; none once a header or
    // another line type breaks the run.
    Section* value_section = nullptr;
    std::size_t value_index = 0;
    int empty_lines = 0;

    std::size_t line_no = 0;
    for (QStringView line : split_lines(text)) {
        ++line_no;
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';'))) continue;
        if (value_section && !trimmed.isEmpty() && line.front().isSpace()) {
            value_section->entries_[value_index].second +=
                QString(empty_lines + 1, QLatin1Char('\n')) + trimmed.toString();
            empty_lines = 0;
            continue;
        }
        if (trimmed.isEmpty()) {
            if (value_section) ++empty_lines;
            continue;
        }
        empty_lines = 0;
        value_section = nullptr;

        if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).toString();
            if (doc.has_section(name)) fail(line_no, "section occurs twice");
            current = &doc.add_section(name);
            continue;
        }
        if (!current) fail(line_no, "key line before the first section header");
        qsizetype sep = -1;
        for (qsizetype i = 0; i < trimmed.size(); ++i) {
            if (trimmed[i] == QLatin1Char('=') || trimmed[i] == QLatin1Char(':')) {
                sep = i;
                break;
            }
        }
        if (sep < 0) fail(line_no, "line is neither a key line, a header nor a comment");
        const QString key = key_form(trimmed.left(sep).trimmed().toString());
        if (key.isEmpty()) fail(line_no, "key line without a key");
        if (current->has(key)) fail(line_no, "key occurs twice in its section");
        current->set(key, trimmed.mid(sep + 1).trimmed().toString());
        value_section = current;
        value_index = current->entries().size() - 1;
    }
    return doc;
}

}  // namespace cfg
