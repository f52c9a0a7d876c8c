#pragma once
// The test backend: records every event with its steady timestamp and thread,
// models the cursor, the clip rectangle and the mouse buttons as Windows does,
// and serves a screen that tests paint and a key state that tests script.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/platform.hpp"

namespace platform {

struct FakeEvent {
    enum class Kind {
        SendInputKey,       // one keyboard record: vk, scan, flags, extra
        SendInputMouse,     // one mouse record: dx, dy, flags, extra
        KeybdEvent,         // vk, scan, flags, extra
        MouseEvent,         // flags, dx, dy, extra
        SetCursorPos,       // x, y as asked (the cursor may end clamped)
        ClipCursor,         // rect, or clip_released
        NtDelayExecution,   // interval
        TimeBeginPeriod,    // period
        SetThreadPriority,  // priority
        InterceptionDown,   // key_name
        InterceptionUp,     // key_name
    };
    Kind kind{};
    std::uint32_t vk = 0;
    std::uint32_t scan = 0;
    std::uint32_t flags = 0;
    std::uint64_t extra = 0;
    std::int32_t x = 0;  // dx for mouse events
    std::int32_t y = 0;  // dy for mouse events
    RECT rect{};
    bool clip_released = false;
    std::int64_t interval = 0;
    std::string key_name;
    Input record = make_zeroed_input();  // the whole record for SendInput events
    int cb_size = 0;
    std::chrono::steady_clock::time_point at{};
    std::thread::id thread{};
};

class FakeBackend final : public Backend {
public:
    FakeBackend();
    std::string_view name() const override { return "fake"; }

    unsigned SendInput(unsigned cInputs, const Input* pInputs, int cbSize) override;
    void keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uint64_t dwExtraInfo) override;
    void mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t dwData,
                     std::uint64_t dwExtraInfo) override;
    bool SetCursorPos(int x, int y) override;
    bool GetCursorPos(POINT* point) override;
    bool ClipCursor(const RECT* rect) override;
    std::int16_t GetAsyncKeyState(int vKey) override;
    unsigned MapVirtualKeyA(unsigned uCode, unsigned uMapType) override;
    int GetSystemMetrics(int nIndex) override;

    std::optional<long> SetProcessDpiAwareness(int value) override;
    bool SetProcessDPIAware() override;
    std::optional<int> GetDeviceCaps(int index) override;
    std::optional<unsigned> timeBeginPeriod(unsigned uPeriod) override;
    bool has_NtDelayExecution() override;
    long NtDelayExecution(bool alertable, std::int64_t interval_100ns) override;
    bool SetThreadPriority(int priority) override;

    bool grab_screen(const ScreenRect& rect, const BgraBuffer& out) override;
    std::unique_ptr<InterceptionClient> load_interception() override;

    // ---- what tests script -------------------------------------------------
    // The screen: BGRA, top-left at (0, 0). Resizing clears it to black.
    void set_screen_size(int width, int height);
    // Runs fn on the screen under the lock (paint BGR or BGRA pixels).
    void paint(const std::function<void(cv::Mat& bgra)>& fn);
    // Every later grab fails (returns an empty image) while set.
    void set_grab_fails(bool fails);
    int grab_count() const;

    void set_key_down(int vk, bool down);
    void release_all_keys();
    // A script consulted for keys not set with set_key_down; nullptr removes it.
    void set_key_script(std::function<bool(int vk)> script);

    void set_dpi(int logpixelsx);               // default 96
    void set_shcore_available(bool available);  // default true
    void set_gdi_available(bool available);     // default true
    void set_winmm_available(bool available);   // default true
    void set_ntdll_available(bool available);   // default true
    // Whether NtDelayExecution really sleeps (default true).
    void set_sleeps(bool sleeps);

    enum class InterceptionMode { Missing, Works, Throws };
    void set_interception(InterceptionMode mode);

    // ---- what tests read ---------------------------------------------------
    std::vector<FakeEvent> events() const;
    std::vector<FakeEvent> events_of(FakeEvent::Kind kind) const;
    void clear_events();
    // Waits until at least count events are recorded; false on timeout.
    bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const;
    POINT cursor() const;
    std::optional<RECT> clip() const;
    bool button_down(int vk) const;
    std::optional<long> dpi_awareness() const;
    bool dpi_aware_legacy() const;

private:
    friend class FakeInterceptionClient;
    void record(FakeEvent ev);
    void move_cursor_locked(int x, int y);
    void apply_mouse_flags_locked(std::uint32_t flags, std::int32_t dx, std::int32_t dy);

    mutable std::mutex mutex_;
    mutable std::condition_variable events_cv_;
    std::vector<FakeEvent> events_;
    cv::Mat screen_;
    bool grab_fails_ = false;
    int grabs_ = 0;
    POINT cursor_{};
    std::optional<RECT> clip_;
    std::set<int> buttons_;
    std::map<int, bool> keys_;
    std::function<bool(int)> key_script_;
    int dpi_ = 96;
    bool shcore_ = true, gdi_ = true, winmm_ = true, ntdll_ = true, sleeps_ = true;
    std::optional<long> awareness_;
    bool legacy_aware_ = false;
    InterceptionMode interception_ = InterceptionMode::Missing;
};

// Installs a fresh FakeBackend as the backend and returns it (tests).
FakeBackend& use_fake_backend();

}  // namespace platform
