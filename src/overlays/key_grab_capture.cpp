#include "overlays/key_grab_capture.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/native_key.hpp"

namespace overlays {
namespace {

platform::NativeKeySource native_key_source() {
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("windows")) return platform::NativeKeySource::Windows;
    if (name == QLatin1String("xcb")) return platform::NativeKeySource::X11;
    return platform::NativeKeySource::None;
}

// The toolkit's key code as a virtual key, for events without a native key.
int vk_from_qt_key(int key, Qt::KeyboardModifiers modifiers) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return (modifiers & Qt::KeypadModifier) ? 0x60 + (key - Qt::Key_0) : key;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
    struct QtVk {
        int key;
        int vk;
    };
    static constexpr QtVk table[] = {
        {Qt::Key_Space, 0x20},      {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Backtab, 0x09},
        {Qt::Key_Return, 0x0D},     {Qt::Key_Enter, 0x0D},     {Qt::Key_Pause, 0x13},    {Qt::Key_Escape, 0x1B},
        {Qt::Key_Home, 0x24},       {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},
        {Qt::Key_Down, 0x28},       {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
        {Qt::Key_Insert, 0x2D},     {Qt::Key_Delete, 0x2E},    {Qt::Key_Print, 0x2C},    {Qt::Key_NumLock, 0x90},
        {Qt::Key_ScrollLock, 0x91}, {Qt::Key_CapsLock, 0x14},  {Qt::Key_Shift, 0x10},    {Qt::Key_Control, 0x11},
        {Qt::Key_Alt, 0x12},        {Qt::Key_Menu, 0x5D},
    };
    for (const QtVk& k : table)
        if (k.key == key) return k.vk;
    return 0;
}

}  // namespace

int key_event_vk(const QKeyEvent& event) {
    const int vk = platform::vk_from_native_key(native_key_source(), event.nativeVirtualKey(), event.nativeScanCode());
    return vk != 0 ? vk : vk_from_qt_key(event.key(), event.modifiers());
}

QString typed_key_text(const QKeyEvent& event) { return event.text().trimmed().toUpper(); }

KeyGrabCapture::KeyGrabCapture(QWidget* window, std::vector<GrabTarget> targets, input::EscRule esc_rule,
                               KeyNamer namer)
    : window_(window),
      targets_(std::move(targets)),
      waiting_(targets_.size(), false),
      esc_rule_(esc_rule),
      namer_(std::move(namer)) {}

void KeyGrabCapture::start(std::size_t target) {
    waiting_.at(target) = true;
    if (targets_[target].show_waiting) targets_[target].show_waiting(true);
    window_->grabKeyboard();
}

bool KeyGrabCapture::event(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    for (bool w : waiting_)
        if (w) return key_press(static_cast<QKeyEvent*>(event));
    return false;
}

bool KeyGrabCapture::key_press(QKeyEvent* event) {
    std::size_t i = 0;
    while (i < waiting_.size() && !waiting_[i]) ++i;
    if (i == waiting_.size()) return false;
    const GrabTarget& target = targets_[i];
    window_->releaseKeyboard();
    waiting_[i] = false;
    if (target.show_waiting) target.show_waiting(false);
    if (event->key() == Qt::Key_Escape) {
        if (esc_rule_ == input::EscRule::ClearCode && target.code) target.code->store(0);
        if (target.cancelled) target.cancelled();
        return true;
    }
    const int vk = key_event_vk(*event);
    const QString name = namer_(vk, *event);
    if (target.before_store) target.before_store();
    if (target.code) target.code->store(vk);
    if (target.taken) target.taken(name);
    return true;
}

}  // namespace overlays
