// The shared look: gold check box, fading separator, field style and the
// frameless panel's flags and dragging, checked on rendered pixels.
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "overlays/frameless_panel.hpp"
#include "overlays/widgets.hpp"
#include "support/widget_pixels.hpp"

using testsupport::render_transparent;
using testsupport::send_mouse;

namespace {

bool near(QColor a, QColor b, int tol = 6) { return testsupport::colour_near(a, b, tol); }

int count_near(const QImage& img, QRect area, QColor colour, int tol = 12) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y).alpha() > 200 && near(img.pixelColor(x, y), colour, tol)) ++n;
    return n;
}

QRect indicator_rect(QCheckBox& box) {
    QStyleOptionButton opt;
    opt.initFrom(&box);
    return box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, &box);
}

}  // namespace

TEST(GoldCheckBox, CheckedFillsIndicatorGoldAndTurnsLabelGold) {
    QWidget host;
    // A surrounding sheet that tries to restyle check boxes must not win.
    host.setStyleSheet(
        "QCheckBox{color:#00ff00;font-size:20px;}"
        "QCheckBox::indicator{width:30px;height:30px;background:#0000ff;}"
        "QCheckBox::indicator:checked{background:#ff0000;}");
    auto* layout = new QHBoxLayout(&host);
    auto* box = new overlays::GoldCheckBox(QStringLiteral("Light Feet WWWW"), &host);
    layout->addWidget(box);
    EXPECT_EQ(box->text(), QStringLiteral("Light Feet WWWW"));
    EXPECT_EQ(box->parentWidget(), &host);
    host.resize(220, 40);
    host.show();
    QApplication::processEvents();

    const QRect ind = indicator_rect(*box);
    EXPECT_EQ(ind.size(), QSize(15, 15));  // 13 px inside a 1 px border
    const QRect label(ind.right() + 4, 0, box->width() - ind.right() - 4, box->height());

    QImage off = render_transparent(*box);
    const QPoint mid = ind.center();
    // Unchecked: an almost transparent square inside a grey border.
    EXPECT_LT(off.pixelColor(mid).alpha(), 30);
    EXPECT_TRUE(near(off.pixelColor(ind.left(), mid.y()), QColor("#606070")))
        << off.pixelColor(ind.left(), mid.y()).name().toStdString();
    EXPECT_GT(count_near(off, label, QColor("#b8b0a0")), 3);
    EXPECT_EQ(count_near(off, label, QColor("#f0c060")), 0);

    box->setChecked(true);
    QImage on = render_transparent(*box);
    // Checked: the whole inside is gold (no tick mark drawn over it).
    for (int dy = -4; dy <= 4; dy += 2)
        for (int dx = -4; dx <= 4; dx += 2)
            EXPECT_TRUE(near(on.pixelColor(mid + QPoint(dx, dy)), QColor("#f0c060"), 2))
                << on.pixelColor(mid + QPoint(dx, dy)).name().toStdString();
    EXPECT_TRUE(near(on.pixelColor(ind.left(), mid.y()), QColor("#d4a040")));
    EXPECT_GT(count_near(on, label, QColor("#f0c060")), 3);
    EXPECT_EQ(count_near(on, label, QColor("#b8b0a0")), 0);
}

TEST(MakeSep, FadesInToFullColourAndOutAgain) {
    struct Case {
        QString colour;
        double fade;
        QColor full;
    };
    const Case cases[] = {
        {QStringLiteral("SILVER"), 0.30, QColor(192, 192, 192)},
        {QStringLiteral("#f0c060"), 0.30, QColor(0xf0, 0xc0, 0x60)},
        {QStringLiteral("#c05050"), 0.15, QColor(0xc0, 0x50, 0x50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.toStdString());
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        QFrame* sep =
            c.fade == 0.30 && c.colour == "SILVER" ? overlays::make_sep() : overlays::make_sep(c.colour, c.fade);
        EXPECT_EQ(sep->parentWidget(), nullptr);
        layout->addWidget(sep);
        host.resize(1000, 1);
        host.show();
        QApplication::processEvents();
        EXPECT_EQ(sep->height(), 1);
        EXPECT_EQ(sep->frameShape(), QFrame::HLine);
        const QImage img = render_transparent(*sep);
        const int w = img.width();
        auto at = [&](double share) { return img.pixelColor(int(share * (w - 1)), 0); };
        EXPECT_LT(at(0.0).alpha(), 10);
        EXPECT_LT(at(1.0).alpha(), 10);
        // Half way up the ramp: about half alpha.
        EXPECT_NEAR(at(c.fade / 2).alpha(), 128, 20);
        EXPECT_NEAR(at(1.0 - c.fade / 2).alpha(), 128, 20);
        // Solid between the two stops, in the exact colour.
        for (double s : {c.fade + 0.01, 0.5, 0.99 - c.fade}) {
            EXPECT_EQ(at(s).alpha(), 255) << s;
            EXPECT_TRUE(near(at(s), c.full, 1)) << s << " " << at(s).name().toStdString();
        }
    }
}

TEST(FieldStyle, BottomLineTurnsGoldWhileFocused) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* field = new QLineEdit(QStringLiteral("30"));
    field->setFixedSize(80, 24);
    field->setStyleSheet(overlays::FIELD_STYLE);
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    host.show();
    QApplication::setActiveWindow(&host);
    other->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(field->hasFocus());

    const int bottom = field->height() - 1;
    const int x = field->width() - 5;  // right of the text
    QImage idle = render_transparent(*field);
    EXPECT_TRUE(near(idle.pixelColor(x, bottom), QColor("#606070"), 2))
        << idle.pixelColor(x, bottom).name().toStdString();
    // Faint white background (alpha 0.04 of 255, about 10).
    EXPECT_NEAR(idle.pixelColor(x, bottom / 2).alpha(), 10, 3);

    field->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());
    QImage focused = render_transparent(*field);
    EXPECT_TRUE(near(focused.pixelColor(x, bottom), QColor("#f0c060"), 2));
    const QColor tint = focused.pixelColor(x, bottom / 2);
    EXPECT_NEAR(tint.alpha(), 15, 3);  // rgba(201,165,93,0.06)
    EXPECT_GT(tint.red(), tint.blue());

    other->setFocus();
    QApplication::processEvents();
    QImage again = render_transparent(*field);
    EXPECT_TRUE(near(again.pixelColor(x, bottom), QColor("#606070"), 2));
}

namespace {
overlays::FramelessPanel::Options panel_options(overlays::FramelessPanel::Drag drag) {
    overlays::FramelessPanel::Options o;
    o.size = QSize(200, 150);
    o.frame_name = QStringLiteral("TestFrame");
    o.drag = drag;
    return o;
}
}  // namespace

TEST(FramelessPanel, IsAFixedTranslucentFramelessToolWindowDrawnByItsSheet) {
    overlays::FramelessPanel panel(panel_options(overlays::FramelessPanel::Drag::Offset));
    panel.setStyleSheet(
        "QWidget#TestFrame{background-color: rgba(32,34,40,252);"
        "border: 1px solid #50505a; border-radius: 10px;}");
    EXPECT_TRUE(panel.isWindow());
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel.minimumSize(), QSize(200, 150));
    EXPECT_EQ(panel.maximumSize(), QSize(200, 150));
    EXPECT_EQ(panel.panel_frame->geometry(), QRect(0, 0, 200, 150));
    EXPECT_EQ(panel.panel_frame->objectName(), QStringLiteral("TestFrame"));

    const QImage img = render_transparent(panel);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);  // outside the rounded corner
    EXPECT_TRUE(near(img.pixelColor(100, 0), QColor("#50505a"), 2));
    const QColor body = img.pixelColor(100, 75);
    EXPECT_TRUE(near(body, QColor(32, 34, 40), 2));
    EXPECT_EQ(body.alpha(), 252);
}

TEST(FramelessPanel, LeftDragMovesByTheGrabOffsetOthersDoNot) {
    overlays::FramelessPanel panel(panel_options(overlays::FramelessPanel::Drag::Offset));
    panel.move(100, 100);
    panel.show();
    QApplication::processEvents();
    const QPoint start = panel.pos();

    // Right button: no drag.
    send_mouse(&panel, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    send_mouse(&panel, QEvent::MouseMove, {40, 40}, Qt::NoButton, Qt::RightButton);
    send_mouse(&panel, QEvent::MouseButtonRelease, {40, 40}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(panel.pos(), start);

    // Left press at (10, 10), move 30 right and 20 down: the grab point stays under the cursor.
    send_mouse(&panel, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(&panel, QEvent::MouseMove, {40, 30}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.pos(), start + QPoint(30, 20));
    // With another button held as well the window stays.
    send_mouse(&panel, QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(panel.pos(), start + QPoint(30, 20));
    send_mouse(&panel, QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton, Qt::NoButton);

    // After the release moves do nothing.
    send_mouse(&panel, QEvent::MouseMove, {50, 50}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.pos(), start + QPoint(30, 20));
}

TEST(FramelessPanel, WithoutDragHandlingTheWindowStaysPut) {
    overlays::FramelessPanel panel(panel_options(overlays::FramelessPanel::Drag::None));
    panel.move(100, 100);
    panel.show();
    QApplication::processEvents();
    const QPoint start = panel.pos();
    send_mouse(&panel, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(&panel, QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::LeftButton);
    send_mouse(&panel, QEvent::MouseButtonRelease, {60, 60}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel.pos(), start);
}
