#pragma once
// The in-memory form of "config.txt": an ordered list of sections, each an
// ordered table from lower-case key to value text, with the INI reader and
// writer for its text form.

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>

namespace cfg {

using KeyValue = std::pair<QString, QString>;

class Section {
public:
    explicit Section(QString name) : name_(std::move(name)) {}

    const QString& name() const { return name_; }
    const std::vector<KeyValue>& entries() const { return entries_; }

    bool has(const QString& key) const;
    // The key's text when the section holds it, else `fallback`. A key held
    // with an empty value gives the empty text, not the fallback.
    QString get(const QString& key, const QString& fallback = QString()) const;
    // A new key goes at the end; an existing key keeps its place.
    void set(const QString& key, const QString& value);
    void clear() {
        entries_.clear();
        index_.clear();
    }

private:
    friend class Document;  // the reader extends values by continuation lines
    // Where a key sits in entries_, so that a lookup does not walk the
    // section: reading and writing stay linear in the document's size.
    const KeyValue* find(const QString& key) const;
    QString name_;
    std::vector<KeyValue> entries_;
    QHash<QString, std::size_t> index_;
};

// Raised by Document::parse for a file outside the reading rules (a key line
// before the first header, a line that is no key line, a section or key that
// occurs twice, bytes that are not UTF-8). Nothing of such a file is applied.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Document {
public:
    bool has_section(const QString& name) const;
    // Null when the document has no such section. The pointers stay valid
    // while the document lives: sections are only ever added.
    const Section* section(const QString& name) const;
    Section* section(const QString& name);

    // Puts a section with these keys in this order. A new section goes at
    // the end of the document; one that exists already keeps its place and
    // has all its keys replaced.
    Section& add_section(const QString& name, const std::vector<KeyValue>& keys = {});
    Section& add_section(const QString& name, std::initializer_list<KeyValue> keys) {
        return add_section(name, std::vector<KeyValue>(keys));
    }

    const std::deque<Section>& sections() const { return sections_; }

    // The text form: UTF-8 without a byte-order mark, CR LF line ends, each
    // section as its "[name]" header, one "key = value" line per key and an
    // empty line. A line break inside a value continues on a tab-indented
    // line.
    QByteArray to_bytes() const;
    // The whole file, parsed before anything is applied.
    static Document parse(const QByteArray& bytes);

private:
    // Sections are only ever added, so their places stay valid.
    std::deque<Section> sections_;
    QHash<QString, std::size_t> by_name_;
};

}  // namespace cfg
