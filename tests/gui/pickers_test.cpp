// The two full-screen pickers: the point picker's click, Esc and quit
// behaviour, and the area selector's rectangle and magnifier.
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "overlays/area_selector.hpp"
#include "overlays/click_overlay.hpp"
#include "overlays/frameless_panel.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/widget_pixels.hpp"

using overlays::AreaSelector;
using overlays::ClickOverlay;
using testsupport::render_transparent;
using testsupport::send_mouse;

namespace {

bool near(QColor a, QColor b, int tol = 8) { return testsupport::colour_near(a, b, tol); }

void expect_rect(const platform::ScreenRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QRect screen_rect() { return QGuiApplication::primaryScreen()->geometry(); }

struct Picks {
    std::vector<QPoint> points;
    int cancels = 0;
};

}  // namespace

TEST(ClickOverlay, CoversThePrimaryScreenAsAnOrdinaryTopWindow) {
    QPointer<ClickOverlay> ov = new ClickOverlay([](int, int) {});
    EXPECT_TRUE(ov->isVisible());
    EXPECT_EQ(ov->windowType(), Qt::Window);  // not a tool window
    EXPECT_TRUE(ov->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(ov->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(ov->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(ov->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(ov->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(ov->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(ov->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(ov->geometry(), screen_rect());
    ov->close();
    flush_deletes();
    EXPECT_TRUE(ov.isNull());
}

TEST(ClickOverlay, LeftClickClosesThenPassesTheGlobalPoint) {
    const QRect screen = screen_rect();
    for (QPoint local : {QPoint(0, 0), QPoint(screen.width() - 1, screen.height() - 1), QPoint(123, 45)}) {
        Picks picks;
        QPointer<ClickOverlay> ov;
        bool hidden_when_called = false;
        ov = new ClickOverlay(
            [&](int x, int y) {
                hidden_when_called = ov && !ov->isVisible();
                picks.points.emplace_back(x, y);
            },
            [&] { ++picks.cancels; });
        send_mouse(ov, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
        ASSERT_EQ(picks.points.size(), 1u);
        EXPECT_EQ(picks.points[0], screen.topLeft() + local);
        EXPECT_TRUE(hidden_when_called);
        EXPECT_EQ(picks.cancels, 0);
        flush_deletes();
        EXPECT_TRUE(ov.isNull());
    }
}

TEST(ClickOverlay, OtherButtonsAndKeysDoNothingUntilALeftClick) {
    Picks picks;
    QPointer<ClickOverlay> ov =
        new ClickOverlay([&](int x, int y) { picks.points.emplace_back(x, y); }, [&] { ++picks.cancels; });
    QTest::mouseClick(ov, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseClick(ov, Qt::MiddleButton, {}, QPoint(10, 10));
    QTest::keyClick(ov, Qt::Key_A);
    QTest::keyClick(ov, Qt::Key_Return);
    flush_deletes();
    ASSERT_FALSE(ov.isNull());
    EXPECT_TRUE(ov->isVisible());
    EXPECT_TRUE(picks.points.empty());
    EXPECT_EQ(picks.cancels, 0);

    QTest::mouseClick(ov, Qt::LeftButton, {}, QPoint(30, 40));
    ASSERT_EQ(picks.points.size(), 1u);
    EXPECT_EQ(picks.points[0], screen_rect().topLeft() + QPoint(30, 40));
}

TEST(ClickOverlay, EscClosesFirstThenCallsTheCancelCallback) {
    Picks picks;
    QPointer<ClickOverlay> ov;
    bool hidden_when_cancelled = false;
    ov = new ClickOverlay([&](int x, int y) { picks.points.emplace_back(x, y); },
                          [&] {
                              hidden_when_cancelled = ov && !ov->isVisible();
                              ++picks.cancels;
                          });
    QTest::keyClick(ov, Qt::Key_Escape);
    EXPECT_EQ(picks.cancels, 1);
    EXPECT_TRUE(hidden_when_cancelled);
    EXPECT_TRUE(picks.points.empty());
    flush_deletes();
    EXPECT_TRUE(ov.isNull());
}

TEST(ClickOverlay, EscWithoutCancelCallbackOnlyCloses) {
    Picks picks;
    QPointer<ClickOverlay> ov = new ClickOverlay([&](int x, int y) { picks.points.emplace_back(x, y); });
    QTest::keyClick(ov, Qt::Key_Escape);
    EXPECT_TRUE(picks.points.empty());
    flush_deletes();
    EXPECT_TRUE(ov.isNull());
}

TEST(ClickOverlay, AThrowingCallbackDoesNotEscapeTheHandler) {
    QPointer<ClickOverlay> ov = new ClickOverlay([](int, int) { throw std::runtime_error("boom"); });
    QTest::mouseClick(ov, Qt::LeftButton, {}, QPoint(1, 1));
    flush_deletes();
    EXPECT_TRUE(ov.isNull());
}

TEST(ClickOverlay, DarkensSlightlyWithAGoldCrossAtTheCentre) {
    QPointer<ClickOverlay> ov = new ClickOverlay([](int, int) {});
    const QImage img = render_transparent(*ov);
    const int cx = img.width() / 2;
    const int cy = img.height() / 2;
    for (QPoint p :
         {QPoint(cx, cy), QPoint(cx - 20, cy), QPoint(cx + 20, cy), QPoint(cx, cy - 20), QPoint(cx, cy + 20)})
        EXPECT_TRUE(near(img.pixelColor(p), QColor("#f0c060"), 2)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(0, 0), QPoint(cx - 22, cy), QPoint(cx + 1, cy + 1), QPoint(cx, cy + 22)}) {
        EXPECT_EQ(img.pixelColor(p).alpha(), 30) << p.x() << "," << p.y();
        EXPECT_EQ(img.pixelColor(p).red(), 0);
    }
    ov->close();
    flush_deletes();
}

// Shows a main window and a tool panel, runs the event loop, closes the main
// window at once and calls `later` 300 ms on. Returns the loop's exit code,
// or 99 when the application did not quit within 20 s.
int run_closing_main_window(const std::function<void()>& later) {
    QWidget main_window;
    main_window.show();
    overlays::FramelessPanel::Options o;
    o.size = QSize(50, 50);
    o.frame_name = QStringLiteral("F");
    overlays::FramelessPanel tool_panel(o);
    tool_panel.show();
    // Timers owned here, so that none outlives this run.
    QTimer close_main, call_later, give_up;
    for (QTimer* t : {&close_main, &call_later, &give_up}) t->setSingleShot(true);
    QObject::connect(&close_main, &QTimer::timeout, [&] { main_window.close(); });
    QObject::connect(&call_later, &QTimer::timeout, later);
    QObject::connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    close_main.start(0);
    call_later.start(300);
    give_up.start(20000);
    return QApplication::exec();
}

// With the picker open after the last other window closed, the application
// keeps running until the picker closes; a tool window alone does not.
TEST(ClickOverlay, KeepsTheApplicationRunningUntilItCloses) {
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
    std::optional<QPoint> picked;
    QPointer<ClickOverlay> ov = new ClickOverlay([&](int x, int y) { picked = QPoint(x, y); });
    bool alive_after_main_closed = false;
    const int rc = run_closing_main_window([&] {
        alive_after_main_closed = ov && ov->isVisible();
        if (ov) QTest::mouseClick(ov, Qt::LeftButton, {}, QPoint(7, 8));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(alive_after_main_closed);
    EXPECT_TRUE(picked.has_value());
    flush_deletes();
    EXPECT_TRUE(ov.isNull());
}

TEST(ClickOverlay, ToolWindowsAloneDoNotKeepTheApplicationRunning) {
    bool quit_before_300ms = true;
    EXPECT_EQ(run_closing_main_window([&] { quit_before_300ms = false; }), 0);
    EXPECT_TRUE(quit_before_300ms);
}

// ---- area selector ----------------------------------------------------------

TEST(AreaSelectorGeometry, MagnifierPlacementOnA1920x1080Screen) {
    const QSize screen(1920, 1080);
    struct Case {
        QPoint cursor;
        QPoint hud;
        QPoint source;
        QPoint cross_offset;  // from the magnifier's top-left corner
    };
    const Case cases[] = {
        {{1500, 300}, {975, 325}, {1417, 217}, {249, 249}},   {{1395, 555}, {1420, 580}, {1312, 472}, {249, 249}},
        {{1396, 556}, {871, 31}, {1313, 473}, {249, 249}},    {{40, 40}, {65, 65}, {0, 0}, {120, 120}},
        {{1919, 1079}, {1394, 554}, {1754, 914}, {495, 495}}, {{0, 0}, {25, 25}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor.x() << "," << c.cursor.y());
        const AreaSelector::Magnifier m = AreaSelector::place_magnifier(c.cursor, screen);
        EXPECT_EQ(m.hud, QRect(c.hud, QSize(500, 500)));
        EXPECT_EQ(m.source, QRect(c.source, QSize(166, 166)));
        EXPECT_EQ(m.cross - m.hud.topLeft(), c.cross_offset);
    }
}

TEST(AreaSelectorGeometry, PaintedSelectionIncludesBothCornersPickedRectDoesNot) {
    EXPECT_EQ(AreaSelector::painted_selection({100, 100}, {103, 110}), QRect(100, 100, 4, 11));
    struct Case {
        QPoint a, b;
        int x, y, w, h;
    };
    const Case cases[] = {
        {{500, 400}, {200, 100}, 200, 100, 300, 300},
        {{100, 100}, {103, 103}, 100, 100, 3, 3},
        {{200, 100}, {100, 300}, 100, 100, 100, 200},
    };
    for (const Case& c : cases) expect_rect(AreaSelector::picked_rect(c.a, c.b), c.x, c.y, c.w, c.h);
}

class AreaSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &platform::use_fake_backend();
        const QRect s = screen_rect();
        fake->set_screen_size(s.width(), s.height());
        // Red screen with a blue 10 x 10 block at (100, 100); the fourth byte stays 0.
        fake->paint([](cv::Mat& bgra) {
            bgra.setTo(cv::Scalar(0, 0, 255, 0));
            bgra(cv::Rect(100, 100, 10, 10)).setTo(cv::Scalar(255, 0, 0, 0));
        });
    }
    void click(AreaSelector& sel, Qt::MouseButton button, QPoint at) { QTest::mouseClick(&sel, button, {}, at); }
    void move(AreaSelector& sel, QPoint at) { send_mouse(&sel, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    platform::FakeBackend* fake = nullptr;
    std::vector<platform::ScreenRect> picks;
    AreaSelector::Callback record = [this](const platform::ScreenRect& r) { picks.push_back(r); };
};

TEST_F(AreaSelectorTest, ShowsAsATopToolWindowOverThePrimaryScreen) {
    AreaSelector sel(record);
    EXPECT_TRUE(sel.isVisible());
    EXPECT_EQ(sel.windowType(), Qt::Tool);
    EXPECT_TRUE(sel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(sel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(sel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(sel.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(sel.hasMouseTracking());
    EXPECT_EQ(sel.geometry(), screen_rect());
    EXPECT_EQ(sel.screen_geom, screen_rect());
    EXPECT_EQ(sel.bg_pixmap.size(), screen_rect().size());
    EXPECT_EQ(fake->grab_count(), 1);
    EXPECT_FALSE(sel.start.has_value());
    EXPECT_FALSE(sel.is_selecting);
}

// Left clicks in turn; only the last may pick (a rectangle under 3 x 3 is
// ignored and the first corner kept), and a pick closes the overlay.
TEST_F(AreaSelectorTest, LeftClicksPickTheRectangleBetweenFirstAndAcceptedCorner) {
    struct Case {
        std::vector<QPoint> clicks;
        std::optional<platform::ScreenRect> pick;
    };
    const Case cases[] = {
        {{{500, 400}, {200, 100}}, platform::ScreenRect{200, 100, 300, 300}},
        {{{100, 100}, {103, 103}}, platform::ScreenRect{100, 100, 3, 3}},
        {{{100, 100}, {102, 150}}, std::nullopt},
        {{{100, 100}, {150, 102}}, std::nullopt},
        {{{100, 100}, {102, 150}, {300, 200}}, platform::ScreenRect{100, 100, 200, 100}},
        {{{0, 0}, {1, 1}, {5, 4}}, platform::ScreenRect{0, 0, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.clicks.size() << " clicks to " << c.clicks.back().x());
        picks.clear();
        AreaSelector sel(record);
        for (QPoint at : c.clicks) {
            EXPECT_TRUE(picks.empty());
            send_mouse(&sel, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            send_mouse(&sel, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        }
        EXPECT_EQ(*sel.start, c.clicks.front());
        if (c.pick) {
            ASSERT_EQ(picks.size(), 1u);
            expect_rect(picks[0], c.pick->x, c.pick->y, c.pick->width, c.pick->height);
            EXPECT_FALSE(sel.isVisible());
        } else {
            EXPECT_TRUE(picks.empty());
            EXPECT_TRUE(sel.isVisible());
            EXPECT_TRUE(sel.is_selecting);
        }
    }
}

TEST_F(AreaSelectorTest, OtherButtonsAndKeysDoNothing) {
    AreaSelector sel(record);
    click(sel, Qt::RightButton, {10, 10});
    click(sel, Qt::MiddleButton, {10, 10});
    QTest::keyClick(&sel, Qt::Key_Escape);
    EXPECT_FALSE(sel.is_selecting);
    click(sel, Qt::LeftButton, {10, 10});
    click(sel, Qt::RightButton, {300, 300});
    QTest::keyClick(&sel, Qt::Key_Escape);
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(sel.isVisible());
}

TEST_F(AreaSelectorTest, MovesFollowTheCursorAndDragTheOppositeCorner) {
    AreaSelector sel(record);
    move(sel, {50, 60});
    EXPECT_EQ(sel.mouse_pos, QPoint(50, 60));
    EXPECT_FALSE(sel.end.has_value());
    click(sel, Qt::LeftButton, {20, 20});
    move(sel, {70, 90});
    EXPECT_EQ(*sel.end, QPoint(70, 90));
    EXPECT_EQ(*sel.start, QPoint(20, 20));
}

TEST_F(AreaSelectorTest, PaintsDimmingSelectionAndMagnifier) {
    AreaSelector sel(record);
    move(sel, {60, 60});
    QImage before = render_transparent(sel);
    // No selection before the first click: dimmed everywhere outside the magnifier.
    EXPECT_EQ(before.pixelColor(30, 30).alpha(), 140);
    EXPECT_EQ(before.pixelColor(30, 30).red(), 0);

    click(sel, Qt::LeftButton, {10, 10});
    move(sel, {60, 60});
    const QImage img = render_transparent(sel);
    // The selection is punched out of the dimming, with a gold outline.
    EXPECT_EQ(img.pixelColor(30, 30).alpha(), 0);
    EXPECT_TRUE(near(img.pixelColor(10, 40), QColor("#f0c060")));
    EXPECT_EQ(img.pixelColor(700, 20).alpha(), 140);

    const AreaSelector::Magnifier m = AreaSelector::place_magnifier({60, 60}, sel.size());
    ASSERT_EQ(m.hud, QRect(85, 85, 500, 500));
    ASSERT_EQ(m.source, QRect(0, 0, 166, 166));
    // Border in gold, the screenshot opaque at three times its size.
    EXPECT_TRUE(near(img.pixelColor(m.hud.left(), 400), QColor("#f0c060")));
    const QPoint block = m.hud.topLeft() + QPoint(100, 100) * 3;  // (385, 385)
    const QColor blue = img.pixelColor(block + QPoint(6, 4));
    EXPECT_EQ(blue.alpha(), 255);
    EXPECT_TRUE(near(blue, QColor(0, 0, 255), 20)) << blue.name().toStdString();
    const QColor red = img.pixelColor(block - QPoint(20, 20));
    EXPECT_EQ(red.alpha(), 255);
    EXPECT_TRUE(near(red, QColor(255, 0, 0), 20));
    EXPECT_TRUE(near(img.pixelColor(m.hud.topLeft() + QPoint(6, 6)), QColor(255, 0, 0), 20));
    // Green crosshair on the cursor pixel's block.
    ASSERT_EQ(m.cross, QPoint(265, 265));
    EXPECT_TRUE(near(img.pixelColor(m.cross + QPoint(10, 0)), QColor(0, 255, 0), 20));
    EXPECT_TRUE(near(img.pixelColor(m.cross + QPoint(0, -10)), QColor(0, 255, 0), 20));
    // The selection drawn into the magnifier at three times its size.
    const QPoint sel_in_hud = m.hud.topLeft() + QPoint(10, 10) * 3;  // (115, 115)
    EXPECT_TRUE(near(img.pixelColor(sel_in_hud.x(), 200), QColor("#f0c060")));
    EXPECT_TRUE(near(img.pixelColor(200, sel_in_hud.y()), QColor("#f0c060")));
}

TEST_F(AreaSelectorTest, AFailedGrabFailsConstruction) {
    fake->set_grab_fails(true);
    EXPECT_THROW(AreaSelector sel(record), std::runtime_error);
}
