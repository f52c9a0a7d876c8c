#include "support/clipped_text.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>

namespace testsupport {

namespace {

// A text's width: the widest of its lines; rich text as the document lays it out.
int advance_of(const QString& text, const QFont& font, bool rich) {
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        return static_cast<int>(std::ceil(doc.idealWidth()));
    }
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// A button's label without its mnemonic marks ("&&" stays one '&').
QString shown_text(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

struct Measured {
    QWidget* widget;
    QString text;
    int text_width;
    int room;
};

void measure_label(QLabel* l, std::vector<Measured>& out) {
    if (l->text().isEmpty() || l->wordWrap()) return;
    const bool rich =
        l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    const int margin = l->margin();
    int room = l->contentsRect().width() - 2 * margin;
    if (l->indent() > 0 && (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))) room -= l->indent();
    out.push_back({l, l->text(), advance_of(l->text(), l->font(), rich), room});
}

void measure_button(QAbstractButton* b, std::vector<Measured>& out) {
    const QString text = shown_text(b->text());
    if (text.isEmpty()) return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(b))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(b))
        contents = QStyle::SE_RadioButtonContents;
    else if (!qobject_cast<QPushButton*>(b))
        return;
    const QRect area = b->style()->subElementRect(contents, &opt, b);
    int room = area.width();
    if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
    out.push_back({b, text, advance_of(text, b->font(), false), room});
}

void measure_combo(QComboBox* c, std::vector<Measured>& out) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    for (int i = 0; i < c->count(); ++i) {
        const QString text = c->itemText(i);
        if (!text.isEmpty()) out.push_back({c, text, advance_of(text, c->font(), false), field.width()});
    }
}

std::vector<Measured> measure_all(QWidget* root) {
    std::vector<Measured> out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) && w != root) continue;
        if (!w->isVisible()) continue;
        w->ensurePolished();
        if (auto* l = qobject_cast<QLabel*>(w))
            measure_label(l, out);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            measure_button(b, out);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            measure_combo(c, out);
    }
    return out;
}

}  // namespace

std::vector<ClippedText> clipped_texts(QWidget* root) {
    std::vector<ClippedText> clips;
    for (const Measured& m : measure_all(root)) {
        if (m.text_width <= m.room) continue;
        const std::string name = m.widget->objectName().toStdString();
        clips.push_back({std::string(m.widget->metaObject()->className()) + (name.empty() ? "" : " #" + name) + " \"" +
                             m.text.toStdString() + "\"",
                         m.text_width, m.room, QFontInfo(m.widget->font()).family().toStdString()});
    }
    return clips;
}

TextFill text_fill(QWidget* root) {
    TextFill fill;
    for (const Measured& m : measure_all(root)) {
        fill.text_width += m.text_width;
        fill.room += m.room;
        ++fill.texts;
    }
    return fill;
}

std::string describe(const std::vector<ClippedText>& clips) {
    std::string out;
    for (const ClippedText& c : clips)
        out += "  " + c.widget + ": text " + std::to_string(c.text_width) + " px, room " + std::to_string(c.room) +
               " px (" + c.family + ")\n";
    return out;
}

}  // namespace testsupport
