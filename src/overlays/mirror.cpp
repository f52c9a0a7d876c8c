#include "overlays/mirror.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace overlays {

void CheckMirror::follow(QCheckBox* box) {
    ticked_.store(box->isChecked(), std::memory_order_release);
    QObject::connect(box, &QCheckBox::toggled, box,
                     [this, box](bool) { ticked_.store(box->isChecked(), std::memory_order_release); });
}

void ChoiceMirror::follow(QComboBox* box) {
    items_.clear();
    for (int i = 0; i < box->count(); ++i) items_.push_back(box->itemText(i).toStdString());
    index_.store(box->currentIndex(), std::memory_order_release);
    QObject::connect(box, qOverload<int>(&QComboBox::currentIndexChanged), box,
                     [this](int index) { index_.store(index, std::memory_order_release); });
}

std::string ChoiceMirror::text() const {
    const int i = index_.load(std::memory_order_acquire);
    return i >= 0 && i < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(i)] : std::string();
}

void TextMirror::follow(QLineEdit* edit) {
    auto sync = [this](const QString& text) {
        std::string utf8 = text.toStdString();
        std::lock_guard lock(mutex_);
        text_.swap(utf8);
    };
    sync(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, edit, sync);
}

std::string TextMirror::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace overlays
