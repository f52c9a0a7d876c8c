#pragma once
// The Win32 INPUT record family in the 64-bit SDK layout, declared by us so that
// the same records travel through every backend. Sizes and offsets are pinned
// below; the win32 backend hands them to user32 unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace platform {

struct KeyBdInput {
    std::uint16_t wVk;
    std::uint16_t wScan;
    std::uint32_t dwFlags;
    std::uint32_t time;
    std::uint64_t dwExtraInfo;
};

struct MouseInput {
    std::int32_t dx;
    std::int32_t dy;
    std::uint32_t mouseData;
    std::uint32_t dwFlags;
    std::uint32_t time;
    std::uint64_t dwExtraInfo;
};

struct HardwareInput {
    std::uint32_t uMsg;
    std::int16_t wParamL;
    std::uint16_t wParamH;
};

union Input_I {
    KeyBdInput ki;
    MouseInput mi;
    HardwareInput hi;
};

struct Input {
    std::uint32_t type;
    Input_I ii;
};

// Records are plain data; every record we send starts with all bytes zero,
// padding included.
inline Input make_zeroed_input() {
    Input in;
    std::memset(&in, 0, sizeof in);
    return in;
}

inline constexpr std::uint32_t INPUT_MOUSE = 0;
inline constexpr std::uint32_t INPUT_KEYBOARD = 1;
inline constexpr std::uint32_t INPUT_HARDWARE = 2;

inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr std::uint32_t KEYEVENTF_SCANCODE = 0x0008;

inline constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

static_assert(sizeof(KeyBdInput) == 24 && alignof(KeyBdInput) == 8);
static_assert(offsetof(KeyBdInput, wScan) == 2 && offsetof(KeyBdInput, dwFlags) == 4);
static_assert(offsetof(KeyBdInput, time) == 8 && offsetof(KeyBdInput, dwExtraInfo) == 16);
static_assert(sizeof(MouseInput) == 32 && alignof(MouseInput) == 8);
static_assert(offsetof(MouseInput, mouseData) == 8 && offsetof(MouseInput, dwFlags) == 12);
static_assert(offsetof(MouseInput, time) == 16 && offsetof(MouseInput, dwExtraInfo) == 24);
static_assert(sizeof(HardwareInput) == 8 && alignof(HardwareInput) == 4);
static_assert(offsetof(HardwareInput, wParamL) == 4 && offsetof(HardwareInput, wParamH) == 6);
static_assert(sizeof(Input_I) == 32 && alignof(Input_I) == 8);
static_assert(sizeof(Input) == 40 && offsetof(Input, ii) == 8);
static_assert(std::is_trivial_v<Input>);

}  // namespace platform
