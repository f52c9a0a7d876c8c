// The real Win32 calls (Windows only). Optional system parts (shcore, winmm, NtDelayExecution) and
// the Interception client are bound at run time, so that a missing one is an
// answer (nullopt, nullptr, an exception) and not a failure to start.

#include "platform/win32/win32_backend.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "platform/keymap.hpp"

// windows.h last: it defines the Win32 constants (SM_CXSCREEN, VK_*, INPUT_*,
// KEYEVENTF_*, ...) as macros, which would break our own declarations of them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Our Input records go to user32 unchanged: they must be the SDK's INPUT.
static_assert(sizeof(void*) == 8, "the Input records follow the 64-bit INPUT layout");
static_assert(sizeof(platform::Input) == sizeof(INPUT), "Input differs from INPUT");
static_assert(sizeof(platform::KeyBdInput) == sizeof(KEYBDINPUT), "KeyBdInput differs from KEYBDINPUT");
static_assert(sizeof(platform::MouseInput) == sizeof(MOUSEINPUT), "MouseInput differs from MOUSEINPUT");
static_assert(sizeof(platform::HardwareInput) == sizeof(HARDWAREINPUT), "HardwareInput differs from HARDWAREINPUT");
static_assert(offsetof(platform::Input, ii) == offsetof(INPUT, ki), "the record union starts elsewhere in INPUT");
static_assert(offsetof(platform::KeyBdInput, dwExtraInfo) == offsetof(KEYBDINPUT, dwExtraInfo));
static_assert(offsetof(platform::MouseInput, dwExtraInfo) == offsetof(MOUSEINPUT, dwExtraInfo));

namespace platform {
namespace {

// An entry point of a system or vendor library, loaded on first use and kept
// for the life of the process; nullptr when the library or the entry is missing.
template <typename Fn>
Fn bind_entry(const wchar_t* library, const char* entry) {
    HMODULE module = ::GetModuleHandleW(library);
    if (!module) module = ::LoadLibraryW(library);
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, entry)));
}

using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using TimeBeginPeriodFn = UINT(WINAPI*)(UINT);
using NtDelayExecutionFn = LONG(NTAPI*)(BOOLEAN, PLARGE_INTEGER);

// ---- the Interception client -------------------------------------------------------------
// Our own declarations of the client library's C interface, as far as we use it:
// a context, device numbers (keyboards first), and key strokes of a scan code,
// a state (down, up, E0 prefix) and an information word.
using InterceptionContext = void*;
using InterceptionDevice = int;
struct InterceptionKeyStroke {
    unsigned short code;
    unsigned short state;
    unsigned int information;
};
// The library's stroke type is a buffer sized for its largest stroke; ours is
// larger than that and zero beyond the key stroke.
union InterceptionStroke {
    InterceptionKeyStroke key;
    unsigned char raw[32];
};
using InterceptionCreateContextFn = InterceptionContext (*)();
using InterceptionDestroyContextFn = void (*)(InterceptionContext);
using InterceptionIsKeyboardFn = int (*)(InterceptionDevice);
using InterceptionSendFn = int (*)(InterceptionContext, InterceptionDevice, const InterceptionStroke*, unsigned int);

constexpr unsigned short kInterceptionKeyDown = 0x00;
constexpr unsigned short kInterceptionKeyUp = 0x01;
constexpr InterceptionDevice kInterceptionFirstDevice = 1;
constexpr InterceptionDevice kInterceptionLastDevice = 20;  // ten keyboards, then ten mice

struct InterceptionApi {
    InterceptionCreateContextFn create_context = nullptr;
    InterceptionDestroyContextFn destroy_context = nullptr;
    InterceptionIsKeyboardFn is_keyboard = nullptr;
    InterceptionSendFn send = nullptr;
};

class Win32InterceptionClient final : public InterceptionClient {
public:
    explicit Win32InterceptionClient(const InterceptionApi& api) : api_(api), context_(api.create_context()) {
        for (InterceptionDevice d = kInterceptionFirstDevice; d <= kInterceptionLastDevice && !keyboard_; ++d)
            if (api_.is_keyboard(d)) keyboard_ = d;
    }
    ~Win32InterceptionClient() override {
        if (context_) api_.destroy_context(context_);
    }
    void key_down(const std::string& name) override { send(name, kInterceptionKeyDown); }
    void key_up(const std::string& name) override { send(name, kInterceptionKeyUp); }

private:
    void send(const std::string& name, unsigned short state) {
        const unsigned scan = key_name_to_scan(name);
        if (!scan) throw BackendError("interception: unknown key \"" + name + "\"");
        // The melee loops and combos tap from several threads at once.
        std::lock_guard lock(mutex_);
        if (!context_) throw BackendError("interception: the driver is not installed");
        if (!keyboard_) throw BackendError("interception: no keyboard device");
        InterceptionStroke stroke{};
        stroke.key.code = static_cast<unsigned short>(scan);
        stroke.key.state = state;
        stroke.key.information = 0;
        if (api_.send(context_, keyboard_, &stroke, 1) < 1)
            throw BackendError("interception: the driver did not take the key \"" + name + "\"");
    }

    InterceptionApi api_;
    InterceptionContext context_;
    InterceptionDevice keyboard_ = 0;
    std::mutex mutex_;
};

// ---- the backend -----------------------------------------------------------------------------
class Win32Backend final : public Backend {
public:
    std::string_view name() const override { return "win32"; }

    unsigned SendInput(unsigned cInputs, const Input* pInputs, int cbSize) override {
        // user32 does not write to the records; its prototype is merely not const.
        return ::SendInput(cInputs, reinterpret_cast<LPINPUT>(const_cast<Input*>(pInputs)), cbSize);
    }
    void keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uint64_t dwExtraInfo) override {
        ::keybd_event(bVk, bScan, dwFlags, static_cast<ULONG_PTR>(dwExtraInfo));
    }
    void mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t dwData,
                     std::uint64_t dwExtraInfo) override {
        // Relative moves travel as the two's complement in the DWORD parameters.
        ::mouse_event(dwFlags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), dwData,
                      static_cast<ULONG_PTR>(dwExtraInfo));
    }
    bool SetCursorPos(int x, int y) override { return ::SetCursorPos(x, y) != FALSE; }
    bool GetCursorPos(POINT* point) override {
        if (!point) return false;
        ::POINT p{};
        if (!::GetCursorPos(&p)) return false;
        point->x = p.x;
        point->y = p.y;
        return true;
    }
    bool ClipCursor(const RECT* rect) override {
        if (!rect) return ::ClipCursor(nullptr) != FALSE;
        const ::RECT r{rect->left, rect->top, rect->right, rect->bottom};
        return ::ClipCursor(&r) != FALSE;
    }
    std::int16_t GetAsyncKeyState(int vKey) override { return ::GetAsyncKeyState(vKey); }
    unsigned MapVirtualKeyA(unsigned uCode, unsigned uMapType) override { return ::MapVirtualKeyA(uCode, uMapType); }
    int GetSystemMetrics(int nIndex) override { return ::GetSystemMetrics(nIndex); }

    std::optional<long> SetProcessDpiAwareness(int value) override {
        static const auto fn = bind_entry<SetProcessDpiAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness");
        if (!fn) return std::nullopt;
        return static_cast<long>(fn(value));
    }
    bool SetProcessDPIAware() override { return ::SetProcessDPIAware() != FALSE; }
    std::optional<int> GetDeviceCaps(int index) override {
        HDC dc = ::GetDC(nullptr);
        if (!dc) return std::nullopt;
        const int value = ::GetDeviceCaps(dc, index);
        ::ReleaseDC(nullptr, dc);
        return value;
    }
    std::optional<unsigned> timeBeginPeriod(unsigned uPeriod) override {
        static const auto fn = bind_entry<TimeBeginPeriodFn>(L"winmm.dll", "timeBeginPeriod");
        if (!fn) return std::nullopt;
        return static_cast<unsigned>(fn(uPeriod));
    }
    bool has_NtDelayExecution() override { return nt_delay() != nullptr; }
    long NtDelayExecution(bool alertable, std::int64_t interval_100ns) override {
        if (const auto fn = nt_delay()) {
            LARGE_INTEGER interval;
            interval.QuadPart = interval_100ns;
            return static_cast<long>(fn(alertable ? TRUE : FALSE, &interval));
        }
        // Callers check has_NtDelayExecution first; should one not, it still waits.
        if (interval_100ns < 0) std::this_thread::sleep_for(std::chrono::nanoseconds(-interval_100ns * 100));
        return 0;
    }
    bool SetThreadPriority(int priority) override {
        return ::SetThreadPriority(::GetCurrentThread(), priority) != FALSE;
    }

    bool grab_screen(const ScreenRect& rect, const BgraBuffer& out) override;

    std::unique_ptr<InterceptionClient> load_interception() override {
        InterceptionApi api;
        api.create_context =
            bind_entry<InterceptionCreateContextFn>(L"interception.dll", "interception_create_context");
        api.destroy_context =
            bind_entry<InterceptionDestroyContextFn>(L"interception.dll", "interception_destroy_context");
        api.is_keyboard = bind_entry<InterceptionIsKeyboardFn>(L"interception.dll", "interception_is_keyboard");
        api.send = bind_entry<InterceptionSendFn>(L"interception.dll", "interception_send");
        if (!api.create_context || !api.destroy_context || !api.is_keyboard || !api.send) return nullptr;
        return std::make_unique<Win32InterceptionClient>(api);
    }

private:
    static NtDelayExecutionFn nt_delay() {
        static const auto fn = bind_entry<NtDelayExecutionFn>(L"ntdll.dll", "NtDelayExecution");
        return fn;
    }
};

bool Win32Backend::grab_screen(const ScreenRect& rect, const BgraBuffer& out) {
    if (rect.width <= 0 || rect.height <= 0 || out.empty()) return false;
    // Every grab has its own device contexts and bitmap, so that threads can
    // grab at once.
    HDC screen = ::GetDC(nullptr);
    if (!screen) return false;
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rect.width;
    info.bmiHeader.biHeight = -rect.height;  // negative: top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = memory ? ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        // CAPTUREBLT: layered (translucent) windows are part of the picture.
        if (::BitBlt(memory, 0, 0, rect.width, rect.height, screen, rect.x, rect.y, SRCCOPY | CAPTUREBLT)) {
            ::GdiFlush();
            // 32-bit DIB rows have no padding; GDI leaves the fourth byte undefined.
            const auto* src = static_cast<const std::uint8_t*>(bits);
            const std::size_t row_bytes = static_cast<std::size_t>(rect.width) * 4;
            for (int y = 0; y < rect.height; ++y) {
                const std::uint8_t* from = src + static_cast<std::size_t>(y) * row_bytes;
                std::uint8_t* to = out.row(y);
                for (std::size_t i = 0; i < row_bytes; i += 4) {
                    to[i] = from[i];
                    to[i + 1] = from[i + 1];
                    to[i + 2] = from[i + 2];
                    to[i + 3] = 255;
                }
            }
            ok = true;
        }
        ::SelectObject(memory, previous);
    }
    if (bitmap) ::DeleteObject(bitmap);
    if (memory) ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace

std::unique_ptr<Backend> make_win32_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace platform
