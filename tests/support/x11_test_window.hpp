#pragma once
// A plain X window of the test's own, on its own connection and thread: it
// paints a picture where the program looks, and records the keys and mouse
// buttons that reach it, so that tests see the program's input as a real
// client receives it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace testsupport {

struct X11InputEvent {
    enum class Type { KeyDown, KeyUp, ButtonDown, ButtonUp };
    Type type{};
    unsigned code = 0;  // keycode, or button number
    int x = 0;          // pointer position inside the window
    int y = 0;
    int root_x = 0;  // and on the screen
    int root_y = 0;
    unsigned long server_time = 0;  // the X server's timestamp, ms
    std::chrono::steady_clock::time_point received{};
};

class X11TestWindow {
public:
    // Maps an override-redirect window at (x, y) of the given size on the
    // display named by DISPLAY, paints it black, gives it the keyboard focus and
    // returns once it is on the screen. Throws std::runtime_error without a display.
    X11TestWindow(int x, int y, int width, int height);
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    // Paints a BGR (CV_8UC3) picture at the window's top-left corner and
    // returns once the server has drawn it.
    void paint(const cv::Mat& bgr);
    // Takes the keyboard focus again (after another window took it).
    void focus();

    bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const;
    std::vector<X11InputEvent> events() const;
    void clear_events();

    int x() const { return x_; }
    int y() const { return y_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Xlib;
    void run(std::stop_token stop);
    // Hands a repaint (and the focus, when asked) to the window's thread and
    // waits until the server has carried it out.
    void request(bool focus, const cv::Mat& picture);
    void wake();

    const int x_, y_, width_, height_;
    std::unique_ptr<Xlib> x11_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<X11InputEvent> events_;
    cv::Mat picture_;              // what the window shows (BGR)
    std::uint64_t requested_ = 0;  // paint/focus requests handed to the thread
    std::uint64_t done_ = 0;       // and carried out
    bool want_focus_ = false;
    std::jthread thread_;
};

}  // namespace testsupport
