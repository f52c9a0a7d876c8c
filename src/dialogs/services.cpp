#include "dialogs/services.hpp"

#include <mutex>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace dialogs {
namespace {

std::mutex g_mutex;
MessageHandler g_message_handler;
BrowserHandler g_browser_handler;

QMessageBox::Icon icon_of(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return QMessageBox::Information;
        case MessageKind::Warning:
            return QMessageBox::Warning;
        case MessageKind::Critical:
            return QMessageBox::Critical;
        case MessageKind::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A box filled as the request says: title, icon, text, style sheet.
void fill(QMessageBox& box, const MessageRequest& r) {
    box.setWindowTitle(r.title);
    box.setIcon(icon_of(r.kind));
    if (r.rich_text) box.setTextFormat(Qt::RichText);
    box.setText(r.text);
    if (!r.style_sheet.isEmpty()) box.setStyleSheet(r.style_sheet);
}

MessageAnswer real_message(const MessageRequest& r) {
    QMessageBox box(r.parent);
    fill(box, r);
    if (!r.buttons.empty()) {
        std::vector<QAbstractButton*> made;
        for (const MessageButton& b : r.buttons)
            made.push_back(box.addButton(
                b.text, b.role == ButtonRole::Reject ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        if (r.default_button >= 0 && r.default_button < static_cast<int>(made.size()))
            box.setDefaultButton(static_cast<QPushButton*>(made[static_cast<std::size_t>(r.default_button)]));
        box.exec();
        for (std::size_t i = 0; i < made.size(); ++i)
            if (box.clickedButton() == made[i]) return static_cast<int>(i);
        return -1;
    }
    if (r.kind == MessageKind::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    box.exec();
    return true;
}

MessageAnswer ask(const MessageRequest& request) {
    MessageHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_message_handler;
    }
    return handler ? handler(request) : real_message(request);
}

int reject_button(const MessageRequest& r) {
    for (std::size_t i = 0; i < r.buttons.size(); ++i)
        if (r.buttons[i].role == ButtonRole::Reject) return static_cast<int>(i);
    return -1;
}

}  // namespace

bool show_message(const MessageRequest& request) {
    MessageRequest plain = request;
    plain.buttons.clear();
    plain.default_button = -1;
    const MessageAnswer a = ask(plain);
    return plain.kind == MessageKind::Question ? a.yes : true;
}

bool show_message(MessageKind kind, QWidget* parent, const QString& title, const QString& text) {
    return show_message(MessageRequest{kind, parent, title, text});
}

int choose_button(const MessageRequest& request) {
    const MessageAnswer a = ask(request);
    const int count = static_cast<int>(request.buttons.size());
    if (a.button >= 0 && a.button < count) return a.button;
    if (a.button < 0 && a.yes && request.default_button >= 0 && request.default_button < count)
        return request.default_button;
    // Esc, the close button of the title bar, or a yes without a default.
    return reject_button(request);
}

void set_message_handler(MessageHandler handler) {
    std::lock_guard lock(g_mutex);
    g_message_handler = std::move(handler);
}

bool open_url(const QString& url) {
    BrowserHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_browser_handler;
    }
    if (handler) return handler(url);
    return QDesktopServices::openUrl(QUrl(url));
}

void set_browser_handler(BrowserHandler handler) {
    std::lock_guard lock(g_mutex);
    g_browser_handler = std::move(handler);
}

}  // namespace dialogs
