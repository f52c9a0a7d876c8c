#pragma once
// The operating-system surface the rest of the program uses, by the Win32 names
// the game-side code is written against. Every call goes to the backend chosen
// once at start (win32, x11 or fake); see backend.hpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/input_records.hpp"

namespace platform {

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// A screen rectangle in primary-screen pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int LOGPIXELSX = 88;
inline constexpr unsigned MAPVK_VK_TO_VSC = 0;
inline constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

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
// The whole primary screen ("monitor 1").
cv::Mat grab_primary_screen();
ScreenRect primary_screen_rect();

// ---- folders and the desktop -------------------------------------------------
// The system temp folder on Windows; the user's own cache folder elsewhere.
// ORVANE_TEMP_DIR overrides it (tests). Created when missing.
std::filesystem::path temp_dir();
// The folder of the executable. ORVANE_PROGRAM_DIR overrides it (tests).
std::filesystem::path program_dir();

}  // namespace platform
