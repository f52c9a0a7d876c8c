#include "platform/fake/fake_backend.hpp"

#include <algorithm>
#include <cctype>

#include <opencv2/core.hpp>

#include "platform/cursor_model.hpp"
#include "platform/keymap.hpp"

namespace platform {

class FakeInterceptionClient final : public InterceptionClient {
public:
    explicit FakeInterceptionClient(FakeBackend& owner) : owner_(owner) {}
    void key_down(const std::string& name) override { send(FakeEvent::Kind::InterceptionDown, name); }
    void key_up(const std::string& name) override { send(FakeEvent::Kind::InterceptionUp, name); }

private:
    void send(FakeEvent::Kind kind, const std::string& name) {
        bool throws;
        {
            std::lock_guard lock(owner_.mutex_);
            throws = owner_.interception_ == FakeBackend::InterceptionMode::Throws;
        }
        if (throws) throw BackendError("interception: driver not present");
        FakeEvent ev;
        ev.kind = kind;
        ev.key_name = name;
        owner_.record(std::move(ev));
    }
    FakeBackend& owner_;
};

FakeBackend::FakeBackend() { set_screen_size(1920, 1080); }

void FakeBackend::record(FakeEvent ev) {
    ev.at = std::chrono::steady_clock::now();
    ev.thread = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(ev));
    }
    events_cv_.notify_all();
}

void FakeBackend::move_cursor_locked(int x, int y) {
    cursor_ = confine_cursor(x, y, clip_, screen_.cols, screen_.rows);
}

void FakeBackend::apply_mouse_flags_locked(std::uint32_t flags, std::int32_t dx, std::int32_t dy) {
    apply_mouse_record(
        flags, dx, dy, screen_.cols, screen_.rows, [this] { return cursor_; },
        [this](int x, int y) { move_cursor_locked(x, y); },
        [this](const MouseButtonFlag& b) {
            if (b.down)
                buttons_.insert(b.vk);
            else
                buttons_.erase(b.vk);
        });
}

unsigned FakeBackend::SendInput(unsigned cInputs, const Input* pInputs, int cbSize) {
    if (!pInputs || cbSize != static_cast<int>(sizeof(Input))) return 0;
    for (unsigned i = 0; i < cInputs; ++i) {
        const Input& in = pInputs[i];
        FakeEvent ev;
        ev.record = in;
        ev.cb_size = cbSize;
        if (in.type == INPUT_KEYBOARD) {
            ev.kind = FakeEvent::Kind::SendInputKey;
            ev.vk = in.ii.ki.wVk;
            ev.scan = in.ii.ki.wScan;
            ev.flags = in.ii.ki.dwFlags;
            ev.extra = in.ii.ki.dwExtraInfo;
        } else if (in.type == INPUT_MOUSE) {
            ev.kind = FakeEvent::Kind::SendInputMouse;
            ev.x = in.ii.mi.dx;
            ev.y = in.ii.mi.dy;
            ev.flags = in.ii.mi.dwFlags;
            ev.extra = in.ii.mi.dwExtraInfo;
            std::lock_guard lock(mutex_);
            apply_mouse_flags_locked(in.ii.mi.dwFlags, in.ii.mi.dx, in.ii.mi.dy);
        } else {
            continue;
        }
        record(std::move(ev));
    }
    return cInputs;
}

void FakeBackend::keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uint64_t dwExtraInfo) {
    FakeEvent ev;
    ev.kind = FakeEvent::Kind::KeybdEvent;
    ev.vk = bVk;
    ev.scan = bScan;
    ev.flags = dwFlags;
    ev.extra = dwExtraInfo;
    record(std::move(ev));
}

void FakeBackend::mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t,
                              std::uint64_t dwExtraInfo) {
    {
        std::lock_guard lock(mutex_);
        apply_mouse_flags_locked(dwFlags, dx, dy);
    }
    FakeEvent ev;
    ev.kind = FakeEvent::Kind::MouseEvent;
    ev.flags = dwFlags;
    ev.x = dx;
    ev.y = dy;
    ev.extra = dwExtraInfo;
    record(std::move(ev));
}

bool FakeBackend::SetCursorPos(int x, int y) {
    {
        std::lock_guard lock(mutex_);
        move_cursor_locked(x, y);
    }
    FakeEvent ev;
    ev.kind = FakeEvent::Kind::SetCursorPos;
    ev.x = x;
    ev.y = y;
    record(std::move(ev));
    return true;
}

bool FakeBackend::GetCursorPos(POINT* point) {
    if (!point) return false;
    std::lock_guard lock(mutex_);
    *point = cursor_;
    return true;
}

bool FakeBackend::ClipCursor(const RECT* rect) {
    FakeEvent ev;
    ev.kind = FakeEvent::Kind::ClipCursor;
    {
        std::lock_guard lock(mutex_);
        if (rect) {
            clip_ = normalise_clip_rect(*rect, screen_.cols, screen_.rows);
            move_cursor_locked(cursor_.x, cursor_.y);
            ev.rect = *rect;
        } else {
            clip_.reset();
            ev.clip_released = true;
        }
    }
    record(std::move(ev));
    return true;
}

std::int16_t FakeBackend::GetAsyncKeyState(int vKey) {
    std::function<bool(int)> script;
    {
        std::lock_guard lock(mutex_);
        if (buttons_.count(vKey)) return static_cast<std::int16_t>(0x8000);
        auto it = keys_.find(vKey);
        if (it != keys_.end()) return it->second ? static_cast<std::int16_t>(0x8000) : 0;
        script = key_script_;
    }
    return (script && script(vKey)) ? static_cast<std::int16_t>(0x8000) : 0;
}

unsigned FakeBackend::MapVirtualKeyA(unsigned uCode, unsigned uMapType) {
    return uMapType == MAPVK_VK_TO_VSC ? vk_to_scan(uCode) : 0;
}

int FakeBackend::GetSystemMetrics(int nIndex) {
    std::lock_guard lock(mutex_);
    if (nIndex == SM_CXSCREEN) return screen_.cols;
    if (nIndex == SM_CYSCREEN) return screen_.rows;
    return 0;
}

std::optional<long> FakeBackend::SetProcessDpiAwareness(int value) {
    std::lock_guard lock(mutex_);
    if (!shcore_) return std::nullopt;
    if (awareness_) return 0x80070005L;  // E_ACCESSDENIED: already set
    awareness_ = value;
    return 0L;
}

bool FakeBackend::SetProcessDPIAware() {
    std::lock_guard lock(mutex_);
    legacy_aware_ = true;
    return true;
}

std::optional<int> FakeBackend::GetDeviceCaps(int index) {
    std::lock_guard lock(mutex_);
    if (!gdi_) return std::nullopt;
    if (index == LOGPIXELSX) return dpi_;
    return 0;
}

std::optional<unsigned> FakeBackend::timeBeginPeriod(unsigned uPeriod) {
    {
        std::lock_guard lock(mutex_);
        if (!winmm_) return std::nullopt;
    }
    FakeEvent ev;
    ev.kind = FakeEvent::Kind::TimeBeginPeriod;
    ev.interval = uPeriod;
    record(std::move(ev));
    return 0u;
}

bool FakeBackend::has_NtDelayExecution() {
    std::lock_guard lock(mutex_);
    return ntdll_;
}

long FakeBackend::NtDelayExecution(bool, std::int64_t interval_100ns) {
    bool sleeps;
    {
        std::lock_guard lock(mutex_);
        sleeps = sleeps_;
    }
    FakeEvent ev;
    ev.kind = FakeEvent::Kind::NtDelayExecution;
    ev.interval = interval_100ns;
    record(std::move(ev));
    if (sleeps && interval_100ns < 0) std::this_thread::sleep_for(std::chrono::nanoseconds(-interval_100ns * 100));
    return 0;
}

bool FakeBackend::SetThreadPriority(int priority) {
    FakeEvent ev;
    ev.kind = FakeEvent::Kind::SetThreadPriority;
    ev.interval = priority;
    record(std::move(ev));
    return true;
}

bool FakeBackend::grab_screen(const ScreenRect& rect, const BgraBuffer& buffer) {
    std::lock_guard lock(mutex_);
    ++grabs_;
    if (grab_fails_ || rect.width <= 0 || rect.height <= 0 || buffer.empty()) return false;
    // Parts outside the screen come back black, as a GDI grab does.
    cv::Mat out(buffer.height, buffer.width, CV_8UC4, buffer.data, buffer.stride);
    out.setTo(cv::Scalar(0, 0, 0, 255));
    cv::Rect want(rect.x, rect.y, rect.width, rect.height);
    cv::Rect inside = want & cv::Rect(0, 0, screen_.cols, screen_.rows);
    if (inside.area() > 0)
        screen_(inside).copyTo(out(cv::Rect(inside.x - rect.x, inside.y - rect.y, inside.width, inside.height)));
    return true;
}

std::unique_ptr<InterceptionClient> FakeBackend::load_interception() {
    std::lock_guard lock(mutex_);
    if (interception_ == InterceptionMode::Missing) return nullptr;
    return std::make_unique<FakeInterceptionClient>(*this);
}

void FakeBackend::set_screen_size(int width, int height) {
    std::lock_guard lock(mutex_);
    screen_ = cv::Mat(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    move_cursor_locked(cursor_.x, cursor_.y);
}

void FakeBackend::paint(const std::function<void(cv::Mat&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(screen_);
}

void FakeBackend::set_grab_fails(bool fails) {
    std::lock_guard lock(mutex_);
    grab_fails_ = fails;
}

int FakeBackend::grab_count() const {
    std::lock_guard lock(mutex_);
    return grabs_;
}

void FakeBackend::set_key_down(int vk, bool down) {
    std::lock_guard lock(mutex_);
    keys_[vk] = down;
}

void FakeBackend::release_all_keys() {
    std::lock_guard lock(mutex_);
    keys_.clear();
    key_script_ = nullptr;
}

void FakeBackend::set_key_script(std::function<bool(int)> script) {
    std::lock_guard lock(mutex_);
    key_script_ = std::move(script);
}

void FakeBackend::set_dpi(int logpixelsx) {
    std::lock_guard lock(mutex_);
    dpi_ = logpixelsx;
}
void FakeBackend::set_shcore_available(bool available) {
    std::lock_guard lock(mutex_);
    shcore_ = available;
}
void FakeBackend::set_gdi_available(bool available) {
    std::lock_guard lock(mutex_);
    gdi_ = available;
}
void FakeBackend::set_winmm_available(bool available) {
    std::lock_guard lock(mutex_);
    winmm_ = available;
}
void FakeBackend::set_ntdll_available(bool available) {
    std::lock_guard lock(mutex_);
    ntdll_ = available;
}
void FakeBackend::set_sleeps(bool sleeps) {
    std::lock_guard lock(mutex_);
    sleeps_ = sleeps;
}
void FakeBackend::set_interception(InterceptionMode mode) {
    std::lock_guard lock(mutex_);
    interception_ = mode;
}

std::vector<FakeEvent> FakeBackend::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<FakeEvent> FakeBackend::events_of(FakeEvent::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<FakeEvent> out;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(out),
                 [kind](const FakeEvent& e) { return e.kind == kind; });
    return out;
}

void FakeBackend::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

bool FakeBackend::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return events_cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

POINT FakeBackend::cursor() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

std::optional<RECT> FakeBackend::clip() const {
    std::lock_guard lock(mutex_);
    return clip_;
}

bool FakeBackend::button_down(int vk) const {
    std::lock_guard lock(mutex_);
    return buttons_.count(vk) > 0;
}

std::optional<long> FakeBackend::dpi_awareness() const {
    std::lock_guard lock(mutex_);
    return awareness_;
}

bool FakeBackend::dpi_aware_legacy() const {
    std::lock_guard lock(mutex_);
    return legacy_aware_;
}

FakeBackend& use_fake_backend() {
    auto fake = std::make_unique<FakeBackend>();
    FakeBackend& ref = *fake;
    set_backend(std::move(fake));
    return ref;
}

}  // namespace platform
