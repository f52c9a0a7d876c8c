#pragma once
// What worker threads may know of a window's controls: a mirror is kept in
// step on the GUI thread from its widget's change signal and read from any
// thread, so no loop ever touches a widget.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace overlays {

// Whether a check box is ticked.
class CheckMirror {
public:
    // Takes the box's state now and follows it from then on. A handler that
    // unticks the box again while it is being ticked (with its signals
    // blocked) is followed too: the state is read from the box.
    void follow(QCheckBox* box);
    bool ticked() const { return ticked_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> ticked_{false};
};

// The current text of a combo box whose items never change after it is
// followed (the key and bar choices): the item list is copied once, before
// any reader starts, and the selection travels as an index.
class ChoiceMirror {
public:
    void follow(QComboBox* box);
    // UTF-8; empty while nothing is selected.
    std::string text() const;

private:
    std::vector<std::string> items_;
    std::atomic<int> index_{-1};
};

// The text of a line edit as the user left it (UTF-8, untrimmed).
class TextMirror {
public:
    // Takes the field's text now and follows it from then on.
    void follow(QLineEdit* edit);
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace overlays
