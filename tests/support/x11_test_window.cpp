#include "support/x11_test_window.hpp"

// OpenCV before Xlib: Xlib's macros (Complex, Status) clash with it.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// Key and button events carry the same position and time fields.
template <typename XEventPart>
X11InputEvent input_event(X11InputEvent::Type type, unsigned code, const XEventPart& e) {
    X11InputEvent in;
    in.type = type;
    in.code = code;
    in.x = e.x;
    in.y = e.y;
    in.root_x = e.x_root;
    in.root_y = e.y_root;
    in.server_time = e.time;
    in.received = std::chrono::steady_clock::now();
    return in;
}

}  // namespace

struct X11TestWindow::Xlib {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    int wake[2] = {-1, -1};  // a pipe that interrupts the event thread's poll

    ~Xlib() {
        if (display) {
            if (gc) XFreeGC(display, gc);
            if (window) XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
        for (int fd : wake)
            if (fd >= 0) close(fd);
    }
};

X11TestWindow::X11TestWindow(int x, int y, int width, int height)
    : x_(x), y_(y), width_(width), height_(height), x11_(std::make_unique<Xlib>()) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const char* name = std::getenv("DISPLAY");
        throw std::runtime_error(std::string("test window: cannot open display \"") + (name ? name : "") + "\"");
    }
    x11_->display = d;
    if (pipe(x11_->wake) != 0) throw std::runtime_error("test window: pipe failed");

    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // placed where asked, with or without a window manager
    attrs.background_pixel = BlackPixel(d, DefaultScreen(d));
    attrs.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
    x11_->window = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    x11_->gc = XCreateGC(d, x11_->window, 0, nullptr);
    XMapRaised(d, x11_->window);
    XEvent ev;
    do {
        XWindowEvent(d, x11_->window, StructureNotifyMask, &ev);
    } while (ev.type != MapNotify);

    picture_ = cv::Mat(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    {
        std::lock_guard lock(mutex_);
        want_focus_ = true;
        ++requested_;
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_ >= requested_; });
}

X11TestWindow::~X11TestWindow() {
    thread_.request_stop();
    wake();
    thread_.join();
}

void X11TestWindow::paint(const cv::Mat& bgr) {
    cv::Mat picture(height_, width_, CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Rect area = cv::Rect(0, 0, bgr.cols, bgr.rows) & cv::Rect(0, 0, width_, height_);
    bgr(area).copyTo(picture(area));
    request(false, picture);
}

void X11TestWindow::focus() { request(true, cv::Mat()); }

void X11TestWindow::request(bool focus, const cv::Mat& picture) {
    std::uint64_t ticket;
    {
        std::lock_guard lock(mutex_);
        if (!picture.empty()) picture_ = picture;
        want_focus_ = want_focus_ || focus;
        ticket = ++requested_;
    }
    wake();
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_ >= ticket; });
}

void X11TestWindow::wake() {
    const char byte = 0;
    [[maybe_unused]] auto n = write(x11_->wake[1], &byte, 1);
}

bool X11TestWindow::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

std::vector<X11InputEvent> X11TestWindow::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void X11TestWindow::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void X11TestWindow::run(std::stop_token stop) {
    Display* d = x11_->display;
    const Window w = x11_->window;
    Visual* visual = DefaultVisual(d, DefaultScreen(d));
    const int depth = DefaultDepth(d, DefaultScreen(d));

    auto draw = [&](const cv::Mat& bgr) {
        cv::Mat bgrx;
        cv::cvtColor(bgr, bgrx, cv::COLOR_BGR2BGRA);  // the byte layout of a 24/32-bit TrueColor image
        XImage* img = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(bgrx.data), static_cast<unsigned>(bgrx.cols),
                                   static_cast<unsigned>(bgrx.rows), 32, static_cast<int>(bgrx.step));
        if (!img) return;
        XPutImage(d, w, x11_->gc, img, 0, 0, 0, 0, static_cast<unsigned>(bgrx.cols), static_cast<unsigned>(bgrx.rows));
        img->data = nullptr;  // owned by the Mat
        XDestroyImage(img);
    };

    while (!stop.stop_requested()) {
        std::uint64_t ticket;
        bool focus;
        cv::Mat picture;
        {
            std::lock_guard lock(mutex_);
            ticket = requested_;
            focus = want_focus_;
            want_focus_ = false;
            if (done_ < ticket) picture = picture_.clone();
        }
        if (!picture.empty()) {
            draw(picture);
            if (focus) XSetInputFocus(d, w, RevertToParent, CurrentTime);
            XSync(d, False);
            {
                std::lock_guard lock(mutex_);
                done_ = ticket;
            }
            cv_.notify_all();
        }

        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            X11InputEvent in;
            switch (ev.type) {
                case Expose:
                    if (ev.xexpose.count == 0) {
                        cv::Mat shown;
                        {
                            std::lock_guard lock(mutex_);
                            shown = picture_.clone();
                        }
                        draw(shown);
                        XFlush(d);
                    }
                    continue;
                case KeyPress:
                    in = input_event(X11InputEvent::Type::KeyDown, ev.xkey.keycode, ev.xkey);
                    break;
                case KeyRelease:
                    in = input_event(X11InputEvent::Type::KeyUp, ev.xkey.keycode, ev.xkey);
                    break;
                case ButtonPress:
                    in = input_event(X11InputEvent::Type::ButtonDown, ev.xbutton.button, ev.xbutton);
                    break;
                case ButtonRelease:
                    in = input_event(X11InputEvent::Type::ButtonUp, ev.xbutton.button, ev.xbutton);
                    break;
                default:
                    continue;
            }
            {
                std::lock_guard lock(mutex_);
                events_.push_back(in);
            }
            cv_.notify_all();
        }

        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {x11_->wake[0], POLLIN, 0}};
        if (poll(fds, 2, 50) > 0 && (fds[1].revents & POLLIN)) {
            char buf[64];
            [[maybe_unused]] auto n = read(x11_->wake[0], buf, sizeof buf);
        }
    }
}

}  // namespace testsupport
