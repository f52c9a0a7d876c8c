#pragma once
// A stand-in for the main window that side panels dock to: a frameless
// window of the main window's size at (500, 100).

#include <QApplication>
#include <QWidget>

namespace testsupport {

inline void make_stand_in_main(QWidget& window, bool show = true) {
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(308, 620);
    window.move(500, 100);
    if (show) {
        window.show();
        QApplication::processEvents();
    }
}

}  // namespace testsupport
