#include "platform/platform.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#include "platform/win32/win32_backend.hpp"
#elif defined(__linux__)
#include "platform/x11/x11_backend.hpp"
#endif

namespace platform {
namespace {

std::mutex g_select_mutex;
std::unique_ptr<Backend> g_owned;
std::atomic<Backend*> g_backend{nullptr};

}  // namespace

std::unique_ptr<Backend> make_backend(std::string_view name) {
    if (name == "fake")
        throw BackendError("the fake backend is built only into the tests, which install it themselves");
    if (name == "x11") {
#if defined(__linux__)
        return make_x11_backend();
#else
        throw BackendError("the x11 backend is not built on this system");
#endif
    }
    if (name == "win32") {
#if defined(_WIN32)
        return make_win32_backend();
#else
        throw BackendError("the win32 backend is only built on Windows");
#endif
    }
    throw BackendError("unknown backend \"" + std::string(name) + "\" (win32, x11 or fake)");
}

std::string display_problem() {
#if defined(__linux__)
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    const std::string qpa = env("QT_QPA_PLATFORM");
    if (!qpa.empty() && qpa.rfind("xcb", 0) != 0) return {};  // offscreen, wayland, ...
    if (env("DISPLAY").empty())
        return env("WAYLAND_DISPLAY").empty() && qpa.empty() ? "no display: DISPLAY is not set" : "";
    const std::string problem = x11_display_problem();
    return problem.empty() ? problem : "no display: " + problem;
#else
    return {};
#endif
}

void select_backend() {
    const char* forced = std::getenv("ORVANE_BACKEND");
    std::string name;
    if (forced && *forced) {
        name = forced;
    } else {
#if defined(_WIN32)
        name = "win32";
#else
        name = "x11";
#endif
    }
    set_backend(make_backend(name));
}

void set_backend(std::unique_ptr<Backend> backend) {
    std::lock_guard lock(g_select_mutex);
    g_backend.store(backend.get(), std::memory_order_release);
    g_owned = std::move(backend);
}

Backend& backend() {
    Backend* b = g_backend.load(std::memory_order_acquire);
    if (b) return *b;
    {
        std::lock_guard lock(g_select_mutex);
        b = g_backend.load(std::memory_order_acquire);
        if (b) return *b;
    }
    select_backend();
    return *g_backend.load(std::memory_order_acquire);
}

std::unique_ptr<InterceptionClient> load_interception() { return backend().load_interception(); }

// ---- the Win32 names -----------------------------------------------------------
unsigned SendInput(unsigned cInputs, const Input* pInputs, int cbSize) {
    return backend().SendInput(cInputs, pInputs, cbSize);
}
void keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uint64_t dwExtraInfo) {
    backend().keybd_event(bVk, bScan, dwFlags, dwExtraInfo);
}
void mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t dwData,
                 std::uint64_t dwExtraInfo) {
    backend().mouse_event(dwFlags, dx, dy, dwData, dwExtraInfo);
}
bool SetCursorPos(int x, int y) { return backend().SetCursorPos(x, y); }
bool GetCursorPos(POINT* point) { return backend().GetCursorPos(point); }
bool ClipCursor(const RECT* rect) { return backend().ClipCursor(rect); }
std::int16_t GetAsyncKeyState(int vKey) { return backend().GetAsyncKeyState(vKey); }
unsigned MapVirtualKeyA(unsigned uCode, unsigned uMapType) { return backend().MapVirtualKeyA(uCode, uMapType); }
int GetSystemMetrics(int nIndex) { return backend().GetSystemMetrics(nIndex); }
std::optional<long> SetProcessDpiAwareness(int value) { return backend().SetProcessDpiAwareness(value); }
bool SetProcessDPIAware() { return backend().SetProcessDPIAware(); }
std::optional<int> GetDeviceCaps(int index) { return backend().GetDeviceCaps(index); }
std::optional<unsigned> timeBeginPeriod(unsigned uPeriod) { return backend().timeBeginPeriod(uPeriod); }
bool has_NtDelayExecution() { return backend().has_NtDelayExecution(); }
long NtDelayExecution(bool alertable, std::int64_t interval_100ns) {
    return backend().NtDelayExecution(alertable, interval_100ns);
}
bool SetThreadPriority(int priority) { return backend().SetThreadPriority(priority); }
ScreenRect primary_screen_rect() {
    return ScreenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace platform
