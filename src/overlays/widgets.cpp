#include "overlays/widgets.hpp"

namespace overlays {

GoldCheckBox::GoldCheckBox(QWidget* parent) : QCheckBox(parent) {
    setStyleSheet(QString::fromLatin1(GOLD_CHECK_STYLE));
}

GoldCheckBox::GoldCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setStyleSheet(QString::fromLatin1(GOLD_CHECK_STYLE));
}

QFrame* make_sep(const QString& color, double fade) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    const QString in = QString::number(fade, 'f', 2);
    const QString out = QString::number(1.0 - fade, 'f', 2);
    line->setStyleSheet(QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 transparent,stop:") + in +
                        QLatin1Char(' ') + color + QStringLiteral(",stop:") + out + QLatin1Char(' ') + color +
                        QStringLiteral(",stop:1 transparent);border:none;"));
    return line;
}

}  // namespace overlays
