// The VS key capture: a click on the key button grabs the keyboard for the
// panel, and the next key press that reaches it becomes the VS key; Esc
// leaves the panel without one.
#include <QKeyEvent>

#include "vs/vs_panel.hpp"

namespace vs {

QString vs_key_name(int vk, const QKeyEvent& event) {
    if (event.key() == Qt::Key_Space || vk == 32) return QStringLiteral("SPACE");
    const QString text = overlays::typed_key_text(event);
    if (!text.isEmpty()) return text;
    if (vk >= 112 && vk <= 123) return QStringLiteral("F") + QString::number(vk - 111);
    return QStringLiteral("VK_") + QString::number(vk);
}

void VsPanel::make_key_capture() {
    overlays::GrabTarget target;
    target.code = &vs_vk;
    target.show_waiting = [this](bool waiting) {
        vs_capturing = waiting;
        btn_vs_key->setStyleSheet(QString::fromUtf8(waiting ? TUS_BTN_STY_ACTIVE : TUS_BTN_STY_NORMAL));
        btn_vs_key->setText(waiting ? QStringLiteral("— Bekle —") : QStringLiteral("Tuş Seç"));
    };
    // The key just pressed is still held: the monitor must not take it for a
    // new press, so the edge state is stored before the key.
    target.before_store = [this] { _vs_prev_phys.store(true); };
    target.taken = [this](const QString& name) {
        lbl_vs_key->setText(name);
        lbl_status->setText(QStringLiteral("VS tuşu: ") + name + QStringLiteral("  —  hazır."));
    };
    target.cancelled = [this] {
        lbl_vs_key->setText(QStringLiteral("—"));
        lbl_status->setText(QStringLiteral("Tuş seçimi iptal edildi."));
    };
    _key_capture = std::make_unique<overlays::KeyGrabCapture>(this, std::vector<overlays::GrabTarget>{target},
                                                              input::EscRule::ClearCode, &vs_key_name);
    connect(btn_vs_key, &QPushButton::clicked, this, &VsPanel::_start_vs_key_capture);
}

void VsPanel::_start_vs_key_capture() {
    _key_capture->start(0);
    lbl_status->setText(QStringLiteral("Tuşa basın... (ESC = iptal)"));
}

bool VsPanel::event(QEvent* event) {
    if (_key_capture && _key_capture->event(event)) return true;
    return FramelessPanel::event(event);
}

void VsPanel::keyPressEvent(QKeyEvent* event) {
    if (!_key_capture->key_press(event)) FramelessPanel::keyPressEvent(event);
}

}  // namespace vs
