#pragma once
// "R + Skill": R and one skill key tapped in two rhythms of their own while
// the trigger key is held (hold mode) or after it switched them on (toggle
// mode). A trigger loop turns the key's state into `_r_active`; two tapping
// loops tap while it is set. The loops read only the cache, which the panel
// refreshes on the GUI thread whenever one of the "Attack" widgets changes.
// A combo suspends a toggled-on rhythm for its length (pause_for_combo,
// resume_after_combo).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace mele_panel {

class RRhythm {
public:
    // running: whether the trigger loop's gate of the bot is open (the main
    // window exists and its bot runs); called from the trigger loop.
    // running: the bot's run flag; wait_running, where given, sleeps until it
    // is set (false on a stop request), so that the trigger loop does not
    // poll a stopped bot.
    explicit RRhythm(std::function<bool()> running, std::function<bool(std::stop_token)> wait_running = nullptr);
    ~RRhythm();
    RRhythm(const RRhythm&) = delete;
    RRhythm& operator=(const RRhythm&) = delete;

    // The widget values the cache is made from.
    struct Inputs {
        std::string r_speed;   // "Atak Hızı(ms)"
        std::string r_hizi;    // "R Hızı:"
        std::string skill_no;  // r_skill_combo's current text
        bool r_chk = false;
        bool basili_tut = true;
        int r_tus_vk = 0;
    };
    // GUI thread. Intervals: whole milliseconds / 1000, at least 0.001 s;
    // a text that is not a whole number gives 0.01 s (skill) or 0.001 s (R).
    void update_cache(const Inputs& in);

    // Starts the skill, R and trigger loops (once); the destructor stops and joins them.
    void start();
    void stop();

    // Called on a combo's thread. Stops a toggled-on rhythm (feature on,
    // toggle mode, toggle on) and waits 50 ms; returns whether it did.
    bool pause_for_combo(std::stop_token stop = {});
    // After a pause that returned true: when the taps ran as the combo began,
    // waits one skill interval and switches the toggle on again; the trigger
    // loop hands it on to the tapping loops within 5 ms, unless its gate has
    // closed meanwhile (the bot stopped).
    void resume_after_combo(bool was_active, std::stop_token stop = {});

    // ---- the cache (written on the GUI thread) ------------------------------
    std::atomic<double> _cache_skill_delay{0.01};
    std::atomic<double> _cache_r_delay{0.001};
    // The skill key, one character "1".."8" ('\0': none).
    std::atomic<char> _cache_skill_no{'2'};
    std::atomic<bool> _cache_r_chk{false};
    std::atomic<bool> _cache_basili_tut{true};
    std::atomic<int> _cache_r_tus_vk{0};

    // ---- run state ------------------------------------------------------------
    std::atomic<bool> _r_active{false};
    std::atomic<bool> _r_toggle_was{false};
    std::atomic<bool> _r_toggle_active{false};

    // Half-width of the random jitter added to every interval, in ms.
    static constexpr double JITTER_MS = 0;

    // Loop timings, seconds.
    static constexpr double TRIGGER_PASS_S = 0.005;
    static constexpr double TRIGGER_CLOSED_S = 0.02;
    static constexpr double PAUSE_S = 0.05;

private:
    void set_active(bool on);
    void tap_loop(std::stop_token stop, const std::atomic<double>& delay, bool skill);
    void trigger_loop(std::stop_token stop);
    void trigger_pass();

    std::function<bool()> running_;
    std::function<bool(std::stop_token)> wait_running_;
    std::mutex active_mutex_;
    std::condition_variable_any active_cv_;
    std::jthread skill_thread_, r_thread_, trigger_thread_;
};

// The interval of a field as the cache takes it: max(0.001, N / 1000) for a
// whole number N, else the fallback.
double interval_of(std::string_view ms_text, double fallback);

}  // namespace mele_panel
