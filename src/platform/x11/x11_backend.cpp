#include "platform/x11/x11_backend.hpp"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <ctime>
#include <iostream>
#include <list>
#include <mutex>

#include "platform/cursor_model.hpp"
#include "platform/keymap.hpp"
#include "platform/x11/x11_errors.hpp"
#include "platform/x11/x11_key_table.hpp"
#include "platform/x11/x11_keymap.hpp"

namespace platform {
namespace {

// X errors of our own connections: see x11_errors.hpp.

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

// ---- pixels --------------------------------------------------------------------
int mask_shift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Copies an XImage of a 24/32-bit TrueColor visual into a BGRA picture of its
// size (alpha 255).
bool copy_image(const XImage& img, const BgraBuffer& dst) {
    const bool native_bgrx = img.bits_per_pixel == 32 && img.byte_order == LSBFirst && img.red_mask == 0xFF0000 &&
                             img.green_mask == 0x00FF00 && img.blue_mask == 0x0000FF;
    if (native_bgrx) {
        for (int y = 0; y < dst.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(img.data + std::ptrdiff_t(y) * img.bytes_per_line);
            std::uint8_t* out = dst.row(y);
            for (int i = 0; i < dst.width * 4; i += 4) {
                out[i] = row[i];
                out[i + 1] = row[i + 1];
                out[i + 2] = row[i + 2];
                out[i + 3] = 255;  // the padding byte is undefined
            }
        }
        return true;
    }
    if (img.bits_per_pixel != 32 && img.bits_per_pixel != 24) return false;
    if (!img.red_mask || !img.green_mask || !img.blue_mask) return false;
    const int bytes = img.bits_per_pixel / 8;
    const int rs = mask_shift(img.red_mask), gs = mask_shift(img.green_mask), bs = mask_shift(img.blue_mask);
    const unsigned long rmax = img.red_mask >> rs, gmax = img.green_mask >> gs, bmax = img.blue_mask >> bs;
    auto scale = [](unsigned long v, unsigned long max) { return static_cast<std::uint8_t>(v * 255 / max); };
    for (int y = 0; y < dst.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(img.data + std::ptrdiff_t(y) * img.bytes_per_line);
        std::uint8_t* out = dst.row(y);
        for (int x = 0; x < dst.width; ++x) {
            const std::uint8_t* p = row + std::ptrdiff_t(x) * bytes;
            unsigned long v = 0;
            for (int i = 0; i < bytes; ++i) {
                const int shift = img.byte_order == LSBFirst ? 8 * i : 8 * (bytes - 1 - i);
                v |= static_cast<unsigned long>(p[i]) << shift;
            }
            out[x * 4 + 0] = scale((v & img.blue_mask) >> bs, bmax);
            out[x * 4 + 1] = scale((v & img.green_mask) >> gs, gmax);
            out[x * 4 + 2] = scale((v & img.red_mask) >> rs, rmax);
            out[x * 4 + 3] = 255;
        }
    }
    return true;
}

// One shared-memory image of a given size, attached to the server.
struct ShmImage {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool attached = false;
};

class X11Backend final : public Backend {
public:
    explicit X11Backend(Display* display);
    ~X11Backend() override;
    std::string_view name() const override { return "x11"; }

    unsigned SendInput(unsigned cInputs, const Input* pInputs, int cbSize) override;
    void keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uint64_t) override;
    void mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t, std::uint64_t) override;
    bool SetCursorPos(int x, int y) override;
    bool GetCursorPos(POINT* point) override;
    bool ClipCursor(const RECT* rect) override;
    std::int16_t GetAsyncKeyState(int vKey) override;
    unsigned MapVirtualKeyA(unsigned uCode, unsigned uMapType) override;
    int GetSystemMetrics(int nIndex) override;

    std::optional<long> SetProcessDpiAwareness(int) override { return std::nullopt; }
    bool SetProcessDPIAware() override { return true; }
    std::optional<int> GetDeviceCaps(int index) override;
    std::optional<unsigned> timeBeginPeriod(unsigned) override { return 0u; }
    bool has_NtDelayExecution() override { return true; }
    long NtDelayExecution(bool alertable, std::int64_t interval_100ns) override;
    bool SetThreadPriority(int priority) override;

    bool grab_screen(const ScreenRect& rect, const BgraBuffer& out) override;
    std::unique_ptr<InterceptionClient> load_interception() override { return nullptr; }

private:
    void key_locked(unsigned keycode, bool down);
    void key_record_locked(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags);
    void mouse_record_locked(std::uint32_t flags, std::int32_t dx, std::int32_t dy);
    POINT cursor_locked();
    void move_cursor_locked(int x, int y);
    bool grab_shm_locked(const ScreenRect& area, const BgraBuffer& out);
    bool grab_plain_locked(const ScreenRect& area, const BgraBuffer& out);
    ShmImage* shm_image_locked(int width, int height);
    void release_shm(ShmImage& s);
    int read_dpi() const;

    std::mutex mutex_;
    Display* display_;
    Window root_;
    int screen_;
    int width_;
    int height_;
    int dpi_;
    std::optional<RECT> clip_;
    bool use_shm_;
    bool truecolor_;  // the only kind of screen whose pixels we can read
    // Shared-memory images by size, most recently used first; the program grabs
    // a handful of fixed rectangles over and over.
    std::list<std::pair<std::pair<int, int>, ShmImage>> shm_cache_;
    static constexpr std::size_t kShmCacheSize = 8;
    // The keys and buttons, kept by the XInput 2 listener; none without
    // XInput 2 (or with ORVANE_X11_NO_XI2=1), and every read asks the server.
    std::unique_ptr<X11KeyTable> key_table_;
};

X11Backend::X11Backend(Display* display)
    : display_(display),
      root_(DefaultRootWindow(display)),
      screen_(DefaultScreen(display)),
      width_(DisplayWidth(display, DefaultScreen(display))),
      height_(DisplayHeight(display, DefaultScreen(display))),
      dpi_(read_dpi()) {
    watch_errors(display_);
    use_shm_ = !env_flag("ORVANE_X11_NO_SHM") && XShmQueryExtension(display_);
    const Visual* visual = DefaultVisual(display_, screen_);
    const int depth = DefaultDepth(display_, screen_);
    truecolor_ = visual->c_class == TrueColor && (depth == 24 || depth == 32);
    if (!env_flag("ORVANE_X11_NO_XI2")) key_table_ = X11KeyTable::start();
    if (!truecolor_)
        std::cerr << "orvane: x11: the screen is not 24/32-bit TrueColor (depth " << depth
                  << "); screen grabs will be empty\n";
}

X11Backend::~X11Backend() {
    key_table_.reset();
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : shm_cache_) release_shm(entry.second);
        shm_cache_.clear();
        take_x_error(display_);
    }
    unwatch_errors(display_);
    XCloseDisplay(display_);
}

// ---- keyboard ----------------------------------------------------------------------
void X11Backend::key_locked(unsigned keycode, bool down) {
    if (keycode < 8 || keycode > 255) return;
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
    if (key_table_) key_table_->note_key(keycode, down);
    // Flushed at once, so that the time between a press and its release is the
    // caller's hold and not Xlib's buffering.
    XFlush(display_);
}

void X11Backend::key_record_locked(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
    const bool down = !(flags & KEYEVENTF_KEYUP);
    if (flags & KEYEVENTF_SCANCODE) {
        key_locked(x11_keycode_for_scan(scan, flags & KEYEVENTF_EXTENDEDKEY), down);
    } else {
        // By virtual key, as Windows does: VK_DELETE is Delete, not the keypad's.
        key_locked(x11_keycodes_for_vk(vk)[0], down);
    }
}

void X11Backend::keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uint64_t) {
    std::lock_guard lock(mutex_);
    key_record_locked(bVk, bScan, dwFlags);
}

unsigned X11Backend::SendInput(unsigned cInputs, const Input* pInputs, int cbSize) {
    if (!pInputs || cbSize != static_cast<int>(sizeof(Input))) return 0;
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < cInputs; ++i) {
        const Input& in = pInputs[i];
        if (in.type == INPUT_KEYBOARD)
            key_record_locked(in.ii.ki.wVk, in.ii.ki.wScan, in.ii.ki.dwFlags);
        else if (in.type == INPUT_MOUSE)
            mouse_record_locked(in.ii.mi.dwFlags, in.ii.mi.dx, in.ii.mi.dy);
    }
    return cInputs;
}

// ---- mouse ------------------------------------------------------------------------------
POINT X11Backend::cursor_locked() {
    Window root_ret, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
    return POINT{rx, ry};
}

void X11Backend::move_cursor_locked(int x, int y) {
    const POINT p = confine_cursor(x, y, clip_, width_, height_);
    XTestFakeMotionEvent(display_, screen_, p.x, p.y, CurrentTime);
    XFlush(display_);
}

void X11Backend::mouse_record_locked(std::uint32_t flags, std::int32_t dx, std::int32_t dy) {
    apply_mouse_record(
        flags, dx, dy, width_, height_, [this] { return cursor_locked(); },
        [this](int x, int y) { move_cursor_locked(x, y); },
        [this](const MouseButtonFlag& b) {
            const unsigned button = b.vk == VK_LBUTTON ? Button1 : b.vk == VK_RBUTTON ? Button3 : Button2;
            XTestFakeButtonEvent(display_, button, b.down ? True : False, CurrentTime);
            if (key_table_) key_table_->note_button(button, b.down);
            XFlush(display_);
        });
}

void X11Backend::mouse_event(std::uint32_t dwFlags, std::int32_t dx, std::int32_t dy, std::uint32_t, std::uint64_t) {
    std::lock_guard lock(mutex_);
    mouse_record_locked(dwFlags, dx, dy);
}

bool X11Backend::SetCursorPos(int x, int y) {
    std::lock_guard lock(mutex_);
    move_cursor_locked(x, y);
    return true;
}

bool X11Backend::GetCursorPos(POINT* point) {
    if (!point) return false;
    std::lock_guard lock(mutex_);
    *point = cursor_locked();
    return true;
}

// X has no cursor confinement short of a pointer grab, which would take the
// mouse away from every other client; only the program's own moves are kept
// inside, which is what the program relies on.
bool X11Backend::ClipCursor(const RECT* rect) {
    std::lock_guard lock(mutex_);
    if (!rect) {
        clip_.reset();
        return true;
    }
    clip_ = normalise_clip_rect(*rect, width_, height_);
    const POINT here = cursor_locked();
    const POINT inside = confine_cursor(here.x, here.y, clip_, width_, height_);
    if (inside.x != here.x || inside.y != here.y) move_cursor_locked(inside.x, inside.y);
    return true;
}

std::int16_t X11Backend::GetAsyncKeyState(int vKey) {
    constexpr auto kDown = static_cast<std::int16_t>(0x8000);
    unsigned button = 0, button_mask = 0;
    switch (vKey) {
        case VK_LBUTTON:
            button = Button1, button_mask = Button1Mask;
            break;
        case VK_RBUTTON:
            button = Button3, button_mask = Button3Mask;
            break;
        case VK_MBUTTON:
            button = Button2, button_mask = Button2Mask;
            break;
        case VK_XBUTTON1:
        case VK_XBUTTON2:
            return 0;  // buttons 8 and 9 have no state bit in X
        default:
            break;
    }
    if (button) {
        if (key_table_) return key_table_->button_down(button) ? kDown : 0;
        std::lock_guard lock(mutex_);
        Window root_ret, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        XQueryPointer(display_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
        return (mask & button_mask) ? kDown : 0;
    }
    if (vKey < 0 || vKey > 255) return 0;
    const X11Keycodes codes = x11_keycodes_for_vk(static_cast<unsigned>(vKey));
    if (!codes[0]) return 0;
    if (key_table_) {
        for (std::uint8_t code : codes)
            if (code && key_table_->key_down(code)) return kDown;
        return 0;
    }
    std::lock_guard lock(mutex_);
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    for (std::uint8_t code : codes)
        if (code && (keys[code / 8] & (1 << (code % 8)))) return kDown;
    return 0;
}

unsigned X11Backend::MapVirtualKeyA(unsigned uCode, unsigned uMapType) {
    return uMapType == MAPVK_VK_TO_VSC ? vk_to_scan(uCode) : 0;
}

int X11Backend::GetSystemMetrics(int nIndex) {
    if (nIndex == SM_CXSCREEN) return width_;
    if (nIndex == SM_CYSCREEN) return height_;
    return 0;
}

// ---- display and timing ----------------------------------------------------------------
int X11Backend::read_dpi() const {
    // Desktops publish their scale as Xft.dpi; the screen's millimetres are
    // what the server was told (Xvfb -dpi) or read from the monitor.
    if (const char* resources = XResourceManagerString(display_)) {
        XrmInitialize();
        if (XrmDatabase db = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value{};
            int dpi = 0;
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
                // from_chars reads "96.5" with its full stop in every locale.
                std::string_view text(value.addr);
                while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
                double d = 0;
                std::from_chars(text.data(), text.data() + text.size(), d);
                if (d > 0) dpi = static_cast<int>(std::lround(d));
            }
            XrmDestroyDatabase(db);
            if (dpi > 0) return dpi;
        }
    }
    const int mm = DisplayWidthMM(display_, screen_);
    if (mm <= 0) return 96;
    return static_cast<int>(std::lround(DisplayWidth(display_, screen_) * 25.4 / mm));
}

std::optional<int> X11Backend::GetDeviceCaps(int index) {
    if (index == LOGPIXELSX) return dpi_;
    return 0;
}

long X11Backend::NtDelayExecution(bool, std::int64_t interval_100ns) {
    if (interval_100ns >= 0) return 0;
    // Beyond a century the nanoseconds would overflow; nobody waits that long.
    constexpr std::int64_t kLongest = -100LL * 365 * 24 * 3600 * 10'000'000;  // 100-ns units
    interval_100ns = std::max(interval_100ns, kLongest);
    // An absolute deadline, so that a signal waking the sleep early costs
    // nothing when it is resumed.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const std::int64_t ns = -interval_100ns * 100;
    deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return 0;
}

bool X11Backend::SetThreadPriority(int priority) {
    // Windows thread priorities inside the normal class are not real-time, so
    // they map to the calling thread's nice value (Linux keeps one per thread),
    // never to a real-time policy that could starve the desktop. Raising it
    // needs CAP_SYS_NICE; without it the call is refused.
    int nice_value = 0;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL)
        nice_value = -20;
    else if (priority <= -15)
        nice_value = 19;  // THREAD_PRIORITY_IDLE
    else
        nice_value = std::clamp(-priority * 5, -20, 19);
    sched_param param{};
    if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) != 0) return false;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nice_value) == 0;
}

// ---- screen ------------------------------------------------------------------------------
void X11Backend::release_shm(ShmImage& s) {
    if (s.attached) XShmDetach(display_, &s.info);
    if (s.image) {
        s.image->data = nullptr;  // the segment is not Xlib's to free
        XDestroyImage(s.image);
    }
    if (s.info.shmaddr && s.info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(s.info.shmaddr);
    if (s.info.shmid >= 0) shmctl(s.info.shmid, IPC_RMID, nullptr);
    s = ShmImage{};
}

ShmImage* X11Backend::shm_image_locked(int width, int height) {
    const std::pair<int, int> key{width, height};
    for (auto it = shm_cache_.begin(); it != shm_cache_.end(); ++it) {
        if (it->first == key) {
            shm_cache_.splice(shm_cache_.begin(), shm_cache_, it);
            return &shm_cache_.front().second;
        }
    }
    if (shm_cache_.size() >= kShmCacheSize) {
        release_shm(shm_cache_.back().second);
        shm_cache_.pop_back();
    }
    // Built in place: the XImage keeps a pointer to its segment info, so the
    // entry must not move once created (list nodes never do).
    shm_cache_.emplace_front(key, ShmImage{});
    ShmImage& s = shm_cache_.front().second;
    auto fail = [&]() -> ShmImage* {
        release_shm(s);
        shm_cache_.pop_front();
        return nullptr;
    };
    s.info.shmid = -1;
    s.image = XShmCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_), ZPixmap,
                              nullptr, &s.info, width, height);
    if (!s.image) return fail();
    s.info.shmid = shmget(IPC_PRIVATE, std::size_t(s.image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (s.info.shmid < 0) return fail();
    s.info.shmaddr = s.image->data = static_cast<char*>(shmat(s.info.shmid, nullptr, 0));
    if (s.info.shmaddr == reinterpret_cast<char*>(-1)) {
        s.image->data = nullptr;
        return fail();
    }
    s.info.readOnly = False;
    take_x_error(display_);
    const bool ok = XShmAttach(display_, &s.info) && take_x_error(display_) == 0;
    // Marked for removal at once: the segment goes away with the last detach,
    // even when the process dies.
    shmctl(s.info.shmid, IPC_RMID, nullptr);
    s.info.shmid = -1;
    if (!ok) return fail();
    s.attached = true;
    return &s;
}

bool X11Backend::grab_shm_locked(const ScreenRect& area, const BgraBuffer& out) {
    ShmImage* s = shm_image_locked(area.width, area.height);
    if (!s) return false;
    take_x_error(display_);
    if (!XShmGetImage(display_, root_, s->image, area.x, area.y, AllPlanes) || take_x_error(display_) != 0)
        return false;
    return copy_image(*s->image, out);
}

bool X11Backend::grab_plain_locked(const ScreenRect& area, const BgraBuffer& out) {
    take_x_error(display_);
    XImage* img = XGetImage(display_, root_, area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    const int error = take_x_error(display_);
    if (!img) return false;
    const bool ok = error == 0 && copy_image(*img, out);
    XDestroyImage(img);
    return ok;
}

bool X11Backend::grab_screen(const ScreenRect& rect, const BgraBuffer& out) {
    if (rect.width <= 0 || rect.height <= 0 || out.empty() || !truecolor_) return false;
    std::lock_guard lock(mutex_);
    fill_black(out);
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, width_), bottom = std::min(rect.y + rect.height, height_);
    if (right <= left || bottom <= top) return true;  // wholly off the screen: black, as on Windows
    const ScreenRect area{left, top, right - left, bottom - top};
    const BgraBuffer inside = out.part(left - rect.x, top - rect.y, area.width, area.height);
    if (use_shm_) {
        if (grab_shm_locked(area, inside)) return true;
        // Refused (a remote server, no shared memory allowed): every later grab
        // goes through the socket instead.
        std::cerr << "orvane: x11: shared-memory grab refused, using XGetImage\n";
        use_shm_ = false;
        for (auto& entry : shm_cache_) release_shm(entry.second);
        shm_cache_.clear();
    }
    return grab_plain_locked(area, inside);
}

}  // namespace

namespace {

int end_process_on_io_error(Display*) {
    static constexpr char line[] = "orvane: the connection to the X server was lost; ending\n";
    // Only async-signal-safe calls: no destructor, no atexit handler, no lock.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(1);
}

}  // namespace

void end_on_x_io_error() { XSetIOErrorHandler(end_process_on_io_error); }

std::string x11_display_problem() {
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::string("cannot open X display \"") + (name ? name : "") + "\"";
    XCloseDisplay(display);
    return {};
}

std::unique_ptr<Backend> make_x11_backend() {
    end_on_x_io_error();
    // Our connection is only used under our own lock, but Xlib keeps global
    // state too; libX11 1.8 and later enable its locks by default and this
    // call is then a no-op.
    XInitThreads();
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw BackendError(std::string("cannot open X display \"") + (name ? name : "") + "\"");
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        throw BackendError(std::string("the X display \"") + (name ? name : "") +
                           "\" has no XTEST extension, which synthetic input needs");
    }
    return std::make_unique<X11Backend>(display);
}

}  // namespace platform
