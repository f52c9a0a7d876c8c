#pragma once
// A key of a section bound to the widget or member it is saved from and
// loaded into, in one of the value forms. A section step is then a table of
// such rows, written and applied in order.

#include <atomic>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <QString>

#include "platform/types.hpp"
#include "threads/published.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace cfg {

class Section;

// Check value: the box's state.
struct CheckField {
    QAbstractButton* box;
};
// Text value: a line edit's text.
struct TextField {
    QLineEdit* edit;
};
// Text value: a button's caption.
struct CaptionField {
    QAbstractButton* button;
};
// Combo text: the current text; loaded through set_combo.
struct ComboField {
    QComboBox* combo;
};
// Key code value: a code read by worker threads, 0 for none; loaded through
// to_int, a text that does not read clearing the key.
struct KeyField {
    std::atomic<int>* vk;
};
using Field = std::variant<CheckField, TextField, CaptionField, ComboField, KeyField>;

struct Row {
    QString key;
    QString fallback;  // what a load uses when the section lacks the key
    Field field;
};

// The field's value in its form.
QString field_text(const Field& field);
// Puts the text into the field through its ordinary setter, so that a real
// change sets off the widget's change signal at once.
void apply_field(const Field& field, const QString& text);

void write_rows(Section& section, const std::vector<Row>& rows);
// Row by row: each key goes into its member before the next is read.
void apply_rows(const Section& section, const std::vector<Row>& rows);
// The same for keys that apply only when the section holds them (an empty
// value counts as held); an absent key leaves its member alone.
void apply_present_rows(const Section& section, const std::vector<Row>& rows);

// List value of check values: box i is ticked exactly when item i, blanks
// around it removed, is "True". Items beyond the boxes are ignored, boxes
// beyond the items keep their state, and an empty value changes nothing.
void apply_check_list(const QString& value, std::span<QCheckBox* const> boxes);
QString check_list_value(std::span<QCheckBox* const> boxes);

using Position = threads::Published<std::optional<platform::POINT>>;

// Point pair of a position: both coordinates, or both keys empty.
void write_position(Section& section, const QString& name, const Position& pos);
// Replaces the whole position when both keys read as integers; returns
// whether it did. Otherwise the position stays as it was.
bool apply_position(const Section& section, const QString& name, Position& pos);

}  // namespace cfg
