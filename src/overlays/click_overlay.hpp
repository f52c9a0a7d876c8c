#pragma once
// The full-screen point picker: covers the primary screen, darkens it a
// little, marks its centre with a small gold cross and waits for one left
// click (handed to `callback` as global x, y) or Esc (`cancel_callback`, when
// given). It owns itself and is deleted once closed: creators keep it only in
// a guarded pointer (QPointer).
//
// It is an ordinary top-level window, not a tool window, so while it is open
// it keeps the application running after every other window has closed.

#include <functional>

#include <QWidget>

namespace overlays {

class ClickOverlay : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(int x, int y)>;
    using CancelCallback = std::function<void()>;

    // Opens the picker at once: shown, raised, active and focused.
    explicit ClickOverlay(Callback callback, CancelCallback cancel_callback = {});

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Callback callback;
    CancelCallback cancel_callback;
};

}  // namespace overlays
