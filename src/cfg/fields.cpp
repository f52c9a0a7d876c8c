#include "cfg/fields.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "cfg/settings_document.hpp"
#include "cfg/value_forms.hpp"

namespace cfg {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

QString field_text(const Field& field) {
    return std::visit(Overloaded{
                          [](const CheckField& f) { return check_value(f.box->isChecked()); },
                          [](const TextField& f) { return f.edit->text(); },
                          [](const CaptionField& f) { return f.button->text(); },
                          [](const ComboField& f) { return f.combo->currentText(); },
                          [](const KeyField& f) { return key_code_value(f.vk->load()); },
                      },
                      field);
}

void apply_field(const Field& field, const QString& text) {
    std::visit(Overloaded{
                   [&](const CheckField& f) { f.box->setChecked(is_checked(text)); },
                   [&](const TextField& f) { f.edit->setText(text); },
                   [&](const CaptionField& f) { f.button->setText(text); },
                   [&](const ComboField& f) { set_combo(f.combo, text); },
                   [&](const KeyField& f) { f.vk->store(to_int(text).value_or(0)); },
               },
               field);
}

void write_rows(Section& section, const std::vector<Row>& rows) {
    for (const Row& row : rows) section.set(row.key, field_text(row.field));
}

void apply_rows(const Section& section, const std::vector<Row>& rows) {
    for (const Row& row : rows) apply_field(row.field, section.get(row.key, row.fallback));
}

void apply_present_rows(const Section& section, const std::vector<Row>& rows) {
    for (const Row& row : rows)
        if (section.has(row.key)) apply_field(row.field, section.get(row.key));
}

void apply_check_list(const QString& value, std::span<QCheckBox* const> boxes) {
    if (value.isEmpty()) return;
    const QStringList items = split_list(value);
    for (std::size_t i = 0; i < boxes.size() && i < static_cast<std::size_t>(items.size()); ++i)
        boxes[i]->setChecked(is_checked(items[static_cast<int>(i)].trimmed()));
}

QString check_list_value(std::span<QCheckBox* const> boxes) {
    QStringList items;
    for (const QCheckBox* box : boxes) items << check_value(box->isChecked());
    return list_value(items);
}

void write_position(Section& section, const QString& name, const Position& pos) {
    const std::optional<platform::POINT> p = pos.get();
    write_point(section, name, p ? std::optional<QPoint>(QPoint(p->x, p->y)) : std::nullopt);
}

bool apply_position(const Section& section, const QString& name, Position& pos) {
    const std::optional<QPoint> p = read_point(section, name);
    if (!p) return false;
    pos.set(platform::POINT{p->x(), p->y()});
    return true;
}

}  // namespace cfg
