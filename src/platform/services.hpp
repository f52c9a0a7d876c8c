#pragma once
// Modal message boxes and the default browser go through these services so
// that tests can answer them. The default handlers show a real QMessageBox and
// open the page with QDesktopServices.

#include <functional>

#include <QString>

class QWidget;

namespace platform {

enum class MessageKind { Information, Warning, Critical, Question };

struct MessageRequest {
    MessageKind kind;
    QWidget* parent;
    QString title;
    QString text;
};

// Shows a modal box and returns when it is closed. For Question the result is
// true for "Yes"; for the other kinds it is always true. GUI thread only.
bool show_message(MessageKind kind, QWidget* parent, const QString& title, const QString& text);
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
using MessageHandler = std::function<bool(const MessageRequest&)>;
void set_message_handler(MessageHandler handler);

// Opens url in the default browser; false when it could not be opened.
bool open_url(const QString& url);
using BrowserHandler = std::function<bool(const QString&)>;
void set_browser_handler(BrowserHandler handler);

}  // namespace platform
