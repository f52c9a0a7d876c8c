#include "platform/services.hpp"

#include <mutex>

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace platform {
namespace {

std::mutex g_mutex;
MessageHandler g_message_handler;
BrowserHandler g_browser_handler;

bool real_message(const MessageRequest& r) {
    switch (r.kind) {
    case MessageKind::Information:
        QMessageBox::information(r.parent, r.title, r.text);
        return true;
    case MessageKind::Warning:
        QMessageBox::warning(r.parent, r.title, r.text);
        return true;
    case MessageKind::Critical:
        QMessageBox::critical(r.parent, r.title, r.text);
        return true;
    case MessageKind::Question:
        return QMessageBox::question(r.parent, r.title, r.text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    return false;
}

}  // namespace

bool show_message(MessageKind kind, QWidget* parent, const QString& title, const QString& text) {
    MessageHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_message_handler;
    }
    MessageRequest request{kind, parent, title, text};
    return handler ? handler(request) : real_message(request);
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

}  // namespace platform
