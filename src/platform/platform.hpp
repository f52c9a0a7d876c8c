#pragma once
// The operating-system surface the rest of the program uses, by the Win32 names
// the game-side code is written against. Every call goes to the backend chosen
// once at start:
//   win32  the real user32/gdi32/winmm/ntdll calls (Windows only)
//   x11    a Linux X11 desktop: XTest input, XShm grabs, XQueryKeymap key state
//   fake   unit tests: records events, models cursor/clip/buttons, serves a
//          painted screen and a scripted key state; built only into the tests,
//          which install it themselves (platform/fake/fake_backend.hpp)
// ORVANE_BACKEND=win32|x11 forces one; otherwise win32 on Windows, x11 when a
// display is present.

#include <cstdint>
#include <optional>
#include <string>

#include <memory>
#include <string_view>

#include "platform/backend.hpp"
#include "platform/input_records.hpp"
#include "platform/types.hpp"

// The screen grabs hand out OpenCV pictures; they are declared here and made
// in screen_grab.cpp, so that the rest of this surface (and the Windows cross
// build, which has no OpenCV) needs nothing of OpenCV. Callers of the grabs
// include <opencv2/core.hpp>.
namespace cv {
class Mat;
}

namespace platform {

// ---- the backend -------------------------------------------------------------
// The backend in use. Selects it on first use (see select_backend) when none is set.
Backend& backend();
// Chooses by ORVANE_BACKEND or the platform; throws BackendError when the
// chosen backend cannot start (x11 without a display).
void select_backend();
// Installs a backend (tests). The previous one is destroyed.
void set_backend(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> make_backend(std::string_view name);
// Why the program has no display to open its windows on ("" when it has one):
// on Linux, no DISPLAY (nor WAYLAND_DISPLAY or QT_QPA_PLATFORM) at all, or an
// X display that no server answers while Qt would use X. Qt aborts in both
// cases, so start-up asks first.
std::string display_problem();
// Convenience for platform code and tests.
std::unique_ptr<InterceptionClient> load_interception();

// ---- user32 -------------------------------------------------------------
unsigned SendInput(unsigned cInputs, const Input* pInputs, int cbSize);
void keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uint64_t dwExtraInfo);
void mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t dwData,
                 std::uint64_t dwExtraInfo);
bool SetCursorPos(int x, int y);
bool GetCursorPos(POINT* point);
// nullptr lifts the confinement.
bool ClipCursor(const RECT* rect);
// Bit 0x8000 set while the key or mouse button is down.
std::int16_t GetAsyncKeyState(int vKey);
unsigned MapVirtualKeyA(unsigned uCode, unsigned uMapType);
int GetSystemMetrics(int nIndex);

// ---- display and timing --------------------------------------------------
// nullopt: shcore (or the call) is not available here, so the caller falls
// back to SetProcessDPIAware. Otherwise the HRESULT-like result code.
std::optional<long> SetProcessDpiAwareness(int value);
bool SetProcessDPIAware();
// GetDeviceCaps(GetDC(0), index); nullopt when the device context cannot be had.
std::optional<int> GetDeviceCaps(int index);
// nullopt when winmm (or its entry point) cannot be loaded.
std::optional<unsigned> timeBeginPeriod(unsigned uPeriod);
// Whether ntdll's NtDelayExecution can be bound.
bool has_NtDelayExecution();
// Relative delay when interval is negative (100-ns units). Returns a status, 0 on success.
long NtDelayExecution(bool alertable, std::int64_t interval_100ns);
// On the calling thread; false when refused.
bool SetThreadPriority(int priority);

// ---- screen ----------------------------------------------------------------
// Top-down 32-bit BGRA copy of a rectangle of the primary screen (CV_8UC4).
// An empty Mat when the grab fails or the rectangle is empty. Thread-safe.
cv::Mat grab_screen(const ScreenRect& rect);
// The same from a given backend (tests and benchmarks of one backend).
cv::Mat grab_screen(Backend& from, const ScreenRect& rect);
// The whole primary screen ("monitor 1").
cv::Mat grab_primary_screen();
ScreenRect primary_screen_rect();

}  // namespace platform
