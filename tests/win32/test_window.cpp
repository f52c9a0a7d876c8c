#include "test_window.hpp"

#include <stdexcept>

namespace wintest {
namespace {

constexpr wchar_t kClassName[] = L"OrvaneTestWindow";

void register_class_once() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;  // replaced per window, see the constructor
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) throw std::runtime_error("RegisterClassExW failed");
}

}  // namespace

TestWindow::TestWindow(RECT rect, Picture picture) : rect_(rect), picture_(std::move(picture)) {
    register_class_once();
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"Orvane test", WS_POPUP, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
    if (!hwnd_) throw std::runtime_error("CreateWindowExW failed");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindow::window_proc));
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    if (!pump_until([this] { return painted_; })) throw std::runtime_error("the test window was not painted");
    reset();
}

void TestWindow::show(Picture picture) {
    picture_ = std::move(picture);
    painted_ = false;
    InvalidateRect(hwnd_, nullptr, FALSE);
    UpdateWindow(hwnd_);
    if (!pump_until([this] { return painted_; })) throw std::runtime_error("the test window was not repainted");
    // The X server shows what was painted a moment later.
    GdiFlush();
    pump_for(std::chrono::milliseconds(100));
}

void TestWindow::reset() {
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    SetFocus(hwnd_);
    if (!pump_until([this] { return GetForegroundWindow() == hwnd_ && GetFocus() == hwnd_; }))
        throw std::runtime_error("the test window did not come to the front");
    pump_for(std::chrono::milliseconds(20));
    clear();
}

TestWindow& test_window() {
    static TestWindow* const window = new TestWindow({200, 200, 520, 440});
    return *window;
}

TestWindow::~TestWindow() {
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
        pump();
    }
}

void TestWindow::pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool TestWindow::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void TestWindow::pump_for(std::chrono::milliseconds how_long) {
    pump_until([] { return false; }, how_long);
}

void TestWindow::clear() {
    keys_.clear();
    clicks_.clear();
    moves_.clear();
}

LRESULT CALLBACK TestWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT TestWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: {
            KeyMessage k;
            k.message = message;
            k.vk = wparam;
            k.scan = static_cast<unsigned>((lparam >> 16) & 0xFF);
            k.extended = ((lparam >> 24) & 1) != 0;
            k.up = ((lparam >> 31) & 1) != 0;
            k.extra_info = static_cast<ULONG_PTR>(GetMessageExtraInfo());
            keys_.push_back(k);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MOUSEMOVE: {
            MouseMessage m;
            m.message = message;
            m.screen = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            ClientToScreen(hwnd_, &m.screen);
            m.extra_info = static_cast<ULONG_PTR>(GetMessageExtraInfo());
            (message == WM_MOUSEMOVE ? moves_ : clicks_).push_back(m);
            return 0;
        }
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            paint();
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

void TestWindow::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    const int w = rect_.right - rect_.left;
    const int h = rect_.bottom - rect_.top;
    // One top-down 32-bit DIB of the whole client area, drawn in one call.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0x808080);
    if (picture_)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = picture_(x, y);
                pixels[static_cast<std::size_t>(y) * w + x] = (std::uint32_t{c.r} << 16) | (c.g << 8) | c.b;
            }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, pixels.data(), &info, DIB_RGB_COLORS);
    EndPaint(hwnd_, &ps);
    painted_ = true;
}

}  // namespace wintest
