#pragma once
// Sleeps and the display scale. The precise sleep is the native relative
// delay (100-ns units), whose granularity is the 1 ms timer period the panels
// ask for; the display scale turns Qt's logical pixels into the physical
// pixels the screen grabber works in.

#include <atomic>
#include <optional>

namespace input {

// Sleeps ms milliseconds through the binding made by bind_precise_sleep():
// NtDelayExecution with the interval int64(-ms * 10000), or an ordinary sleep
// when ntdll could not be bound. Before binding, the ordinary sleep serves.
// A negative (or not finite) ms sleeps nothing; 0 still makes the call.
void _precise_sleep_ms(double ms);

// Binds _precise_sleep_ms once: the native delay when ntdll's NtDelayExecution
// is there, else the ordinary sleep. Returns whether the native delay was bound.
bool bind_precise_sleep();
bool precise_sleep_is_native();

// How a primitive sleeps its holds and pauses.
enum class Sleeper {
    Ordinary,  // std::this_thread::sleep_for
    Precise,   // _precise_sleep_ms
};
// A wait of a primitive; 0 or less makes no call at all.
void sleep_ms(Sleeper sleeper, double ms);

// A wait in milliseconds: fixed, or drawn uniformly from [min_ms, max_ms] at
// every use (randomised click timings).
struct Wait {
    double min_ms = 0;
    double max_ms = 0;
    constexpr Wait() = default;
    constexpr Wait(double ms) : min_ms(ms), max_ms(ms) {}  // NOLINT: a plain number is a fixed wait
    constexpr Wait(double lo, double hi) : min_ms(lo), max_ms(hi) {}
    double draw() const;
};
// A uniform draw from [lo, hi], per thread.
double uniform(double lo, double hi);

// The current display scale: LOGPIXELSX / 96. Written at start-up and again by
// the attack panel's bar detection and calibration; read from any thread.
inline std::atomic<double> DPI_SCALE{1.0};

// LOGPIXELSX / 96 of the screen, 1.0 when it cannot be read.
double _get_dpi_scale();

// Qt logical coordinates scaled by DPI_SCALE. `sized` is false (and w, h are
// 0) when the call was not given both a non-zero width and height.
struct PhysCoords {
    int x = 0;
    int y = 0;
    bool sized = false;
    int w = 0;
    int h = 0;
    bool operator==(const PhysCoords&) const = default;
};
PhysCoords _qt_to_phys(double x, double y, double w = 0, double h = 0);
// The same conversion with an explicit scale s: int(x·s), int(y·s) and, when
// w and h are both non-zero, max(1, int(w·s)), max(1, int(h·s)).
PhysCoords scale_coords(double x, double y, double w, double h, double s);

}  // namespace input
