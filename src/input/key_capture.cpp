#include "input/key_capture.hpp"

#include <array>
#include <exception>
#include <utility>
#include <string>

#include <QTimer>

#include "input/key_state.hpp"
#include "input/keys.hpp"
#include "logging/log.hpp"
#include "platform/platform.hpp"

namespace input {
namespace {

// The click that starts a capture must not be filed: the left and middle
// mouse buttons are never read.
constexpr std::array<int, 2> SKIP_VK{1, 4};
constexpr bool skipped(int vk) { return vk == SKIP_VK[0] || vk == SKIP_VK[1]; }

}  // namespace

KeyCapture::KeyCapture(std::vector<CaptureSlot> targets, EscRule esc_rule)
    : slots_(std::move(targets)), esc_rule_(esc_rule) {}

KeyCapture::~KeyCapture() = default;

void KeyCapture::start() {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(POLL_INTERVAL_MS);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            try {
                poll();
            } catch (const std::exception& e) {
                logging::log_error(std::string("key capture: ") + e.what());
            }
        });
    }
    prev_.fill(false);
    timer_->start();
}

void KeyCapture::stop() {
    if (timer_) timer_->stop();
}

bool KeyCapture::polling() const { return timer_ && timer_->isActive(); }

bool KeyCapture::any_capturing() const {
    for (const CaptureSlot& s : slots_)
        if (s.capturing && s.capturing()) return true;
    return false;
}

void KeyCapture::poll() {
    if (!any_capturing()) {
        stop();
        return;
    }
    for (int vk = 1; vk <= 255; ++vk) {
        if (skipped(vk)) continue;
        const bool pressed = key_held(vk);
        if (pressed && !prev_[vk]) {
            prev_[vk] = true;
            handle(vk);
            return;
        }
        if (!pressed && prev_[vk]) prev_[vk] = false;
    }
}

void KeyCapture::handle(int vk) {
    stop();
    const bool is_esc = vk == VK_ESC;
    for (CaptureSlot& s : slots_) {
        if (!s.capturing || !s.capturing()) continue;
        if (s.stop_capturing) s.stop_capturing();
        if (is_esc) {
            if (esc_rule_ == EscRule::ClearCode && s.code) s.code->store(0);
            if (s.set_text) s.set_text(QStringLiteral("Tuş Seç"));
        } else {
            if (s.code) s.code->store(vk);
            if (s.set_text) s.set_text(QString::fromStdString(_vk_to_name(vk)));
        }
        if (s.after_filing) s.after_filing(vk);
        return;
    }
}

}  // namespace input
