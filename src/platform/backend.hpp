#pragma once
// What a backend is: one serves every call of platform.hpp (the folders
// win32/, x11/ and fake/ hold one each). Built on the C++ library alone.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/input_records.hpp"
#include "platform/types.hpp"

namespace platform {

// The Interception keyboard driver's client: taps keys by lower-case name.
// Errors (driver gone, unknown key name) are raised as exceptions.
class InterceptionClient {
public:
    virtual ~InterceptionClient() = default;
    virtual void key_down(const std::string& name) = 0;
    virtual void key_up(const std::string& name) = 0;
};

class BackendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string_view name() const = 0;

    virtual unsigned SendInput(unsigned cInputs, const Input* pInputs, int cbSize) = 0;
    virtual void keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags,
                             std::uint64_t dwExtraInfo) = 0;
    virtual void mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t dwData,
                             std::uint64_t dwExtraInfo) = 0;
    virtual bool SetCursorPos(int x, int y) = 0;
    virtual bool GetCursorPos(POINT* point) = 0;
    virtual bool ClipCursor(const RECT* rect) = 0;
    virtual std::int16_t GetAsyncKeyState(int vKey) = 0;
    virtual unsigned MapVirtualKeyA(unsigned uCode, unsigned uMapType) = 0;
    virtual int GetSystemMetrics(int nIndex) = 0;

    virtual std::optional<long> SetProcessDpiAwareness(int value) = 0;
    virtual bool SetProcessDPIAware() = 0;
    virtual std::optional<int> GetDeviceCaps(int index) = 0;
    virtual std::optional<unsigned> timeBeginPeriod(unsigned uPeriod) = 0;
    virtual bool has_NtDelayExecution() = 0;
    virtual long NtDelayExecution(bool alertable, std::int64_t interval_100ns) = 0;
    virtual bool SetThreadPriority(int priority) = 0;

    // Fills `out` (rect.width x rect.height) with that rectangle of the primary
    // screen, opaque; parts outside the screen come back black, as a GDI grab
    // does. false when the rectangle is empty or the grab fails. Thread-safe.
    virtual bool grab_screen(const ScreenRect& rect, const BgraBuffer& out) = 0;

    // nullptr when the driver's client cannot be loaded.
    virtual std::unique_ptr<InterceptionClient> load_interception() = 0;
};

}  // namespace platform
