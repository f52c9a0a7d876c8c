#pragma once
// Modal message boxes and the default browser go through these services so
// that tests can answer them. The default handlers show a real QMessageBox and
// open the page with QDesktopServices.

#include <functional>
#include <vector>

#include <QString>

class QWidget;

namespace dialogs {

enum class MessageKind { Information, Warning, Critical, Question };

// A button of a box that brings its own: its text and its role (the one
// button with the reject role also answers Esc and the title bar's close).
enum class ButtonRole { Accept, Reject };
struct MessageButton {
    QString text;
    ButtonRole role = ButtonRole::Accept;
};

struct MessageRequest {
    MessageKind kind;
    QWidget* parent;
    QString title;
    QString text;
    QString style_sheet{};                 // the box's own style sheet; empty for none
    bool rich_text = false;                // the text is rich text, not plain
    std::vector<MessageButton> buttons{};  // in order; empty: the kind's own buttons
    int default_button = -1;               // index into buttons; -1 for none
};

// What a handler answers: yes or no for the kind's own buttons, or the index
// of the clicked one among the request's buttons.
struct MessageAnswer {
    bool yes = true;
    int button = -1;
    MessageAnswer(bool y) : yes(y) {}               // NOLINT: a handler may answer yes or no
    MessageAnswer(int b) : yes(true), button(b) {}  // NOLINT: or the button it clicks
};

// Shows a modal box and returns when it is closed. For Question the result is
// true for "Yes"; for the other kinds it is always true. GUI thread only.
bool show_message(MessageKind kind, QWidget* parent, const QString& title, const QString& text);
// The same with the request's style sheet and text format.
bool show_message(const MessageRequest& request);

// Shows a modal box with the request's own buttons and returns the index of
// the one clicked: Esc (or closing the box) clicks the reject-role button.
// A handler that answers yes or no instead of an index clicks the default
// button or the reject button. GUI thread only.
int choose_button(const MessageRequest& request);

inline void warning_box(QWidget* parent, const QString& title, const QString& text) {
    show_message(MessageKind::Warning, parent, title, text);
}
inline void critical_box(QWidget* parent, const QString& title, const QString& text) {
    show_message(MessageKind::Critical, parent, title, text);
}
inline void information_box(QWidget* parent, const QString& title, const QString& text) {
    show_message(MessageKind::Information, parent, title, text);
}
inline bool question_box(QWidget* parent, const QString& title, const QString& text) {
    return show_message(MessageKind::Question, parent, title, text);
}

// Replaces the message handler (tests); nullptr restores the real boxes.
using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;
void set_message_handler(MessageHandler handler);

// Opens url in the default browser; false when it could not be opened.
bool open_url(const QString& url);
using BrowserHandler = std::function<bool(const QString&)>;
void set_browser_handler(BrowserHandler handler);

}  // namespace dialogs
