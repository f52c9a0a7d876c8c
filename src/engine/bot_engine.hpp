#pragma once
// BotEngine: the one detection and action engine. It holds the icon templates
// and the flags its loops and actions share, and fills the templates from the
// template store. Constructing it touches neither the disk nor the network and
// starts no thread.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <opencv2/core/mat.hpp>

#include "engine/main_link.hpp"
#include "engine/match.hpp"
#include "threads/published.hpp"
#include "input/key_tap.hpp"
#include "threads/threads.hpp"

namespace a {
class Main;
}

namespace engine {

// One engine template: its path in the repository. Its cache file is
// engine_cache_name(path), "dravel_" + the file name in lower case.
struct EngineTemplate {
    std::string_view path;
};

inline constexpr EngineTemplate TORMENT{"Skiller/Torment.png"};
inline constexpr EngineTemplate PARASITE{"Skiller/Parasite.png"};
inline constexpr EngineTemplate SUPERIOR_PARASITE{"Skiller/SuperiorParasite.png"};
inline constexpr EngineTemplate KILIC{"Skiller/kilic.png"};
inline constexpr EngineTemplate LIGHT_FEET{"Skiller/LightFeet.png"};
inline constexpr EngineTemplate CURE_80{"Skiller/80Cure.png"};
inline constexpr EngineTemplate MAGIC_SHIELD{"Skiller/MagicShield.png"};
inline constexpr EngineTemplate CRITICAL_POINT{"Skiller/CriticalPoint.png"};
inline constexpr EngineTemplate STR15{"Skiller/str15.png"};
inline constexpr EngineTemplate LR_POT{"Skiller/LrPOT.png"};
inline constexpr EngineTemplate HP_BOOSTER{"Skiller/hpbooster.png"};
inline constexpr EngineTemplate FR_POT{"Skiller/FrPOT.png"};
inline constexpr EngineTemplate LEME_1{"Skiller/1leme.png"};

// What the start-up preload fills, in its order (every engine template but 1leme).
inline constexpr std::array<EngineTemplate, 12> PRELOAD_TEMPLATES = {
    TORMENT, PARASITE, SUPERIOR_PARASITE, KILIC,  LIGHT_FEET, CURE_80, MAGIC_SHIELD, CRITICAL_POINT,
    STR15,   LR_POT,   HP_BOOSTER,        FR_POT,
};
// The HP-debuff icons, in the order the list holds them.
inline constexpr std::array<EngineTemplate, 2> HPDEBUFF_TEMPLATES = {PARASITE, SUPERIOR_PARASITE};

// A load asks the repository this long before it falls back to the cache.
inline constexpr std::chrono::milliseconds LOAD_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds PRELOAD_TIMEOUT{10000};

// The engine's download rule: the repository first, the cache when the
// repository cannot be reached or refuses; an image with its alpha channel
// kept, or empty.
cv::Mat _download_template(const std::string& url, std::string_view fname, std::stop_token stop = {});

// The engine's key tap: by scan code through keybd_event, held 8 ms, extra
// info 0, no pause after the key up.
inline constexpr input::KeyTap ENGINE_KEY_TAP{input::KeyBackend::KeybdEvent, 0, 8, 0};
void _press_key(std::string_view key_str);

// Thrown by an action's wait when the application asks it to stop; the
// action's clean-up runs and the action ends quietly.
struct ActionStopped {};

class BotEngine {
public:
    // dialog_parent is the widget the engine's warning boxes are modal to (the
    // main window, passed again as a QWidget since Main is only declared here).
    // link is what the engine reads of the windows (none: an engine that
    // never counts as running).
    explicit BotEngine(a::Main* main, QWidget* dialog_parent = nullptr, std::unique_ptr<MainLink> link = nullptr);
    BotEngine(const BotEngine&) = delete;
    BotEngine& operator=(const BotEngine&) = delete;
    // Stops and joins every loop and action.
    ~BotEngine();
    // Stops the loops and the actions and waits for them; afterwards nothing
    // starts any more. The main window calls it before the panels the loops
    // read go away.
    void shutdown();

    // ---- template store ----------------------------------------------------
    // Each load replaces its member, also with empty when neither the
    // repository nor the cache has the image. They block for their downloads
    // and touch no widget, so they run on workers (the main window's
    // switches, the melee panel); once stop is requested a load returns
    // early, and the icon whose download it abandoned keeps its old image.
    void load_torment_template(std::stop_token stop = {});
    // fetch_hpdebuff_templates, then warn_hpdebuff_missing when none loaded.
    // GUI thread (the warning box).
    void load_hpdebuff_templates(std::stop_token stop = {});
    // Builds the list of the icons that load and publishes it whole: a reader
    // never sees an empty or a half list while it reloads. Any thread.
    void fetch_hpdebuff_templates(std::stop_token stop = {});
    // The modal "Hata" box over dialog_parent that no HP-debuff icon loaded.
    // GUI thread.
    void warn_hpdebuff_missing();
    void load_lf_template(std::stop_token stop = {});
    void load_kilic_template(std::stop_token stop = {});
    void load_1leme_template(std::stop_token stop = {});
    void load_durat_templates(std::stop_token stop = {});
    void load_skill_kontrol_templates(std::stop_token stop = {});

    // Fetches every preload template that is not usable in the cache yet, one
    // after another; prints a line for each that could not be had. Returns
    // early, quietly, once stop is requested (a download in flight is
    // abandoned). Run by the template loader thread.
    void preload_all(std::stop_token stop = {});

    // ---- loops ---------------------------------------------------------------
    // Start claims the loop's run flag and does nothing while it is set; stop
    // clears it, and the loop ends after its current pass. A quick stop and
    // start leaves exactly one loop.
    void start_skill_scan_thread();
    void stop_skill_scan_thread();
    void start_lenli_scan_thread();
    void stop_lenli_scan_thread();
    void start_skill_kontrol_thread();
    void stop_skill_kontrol_thread();

    // ---- actions ---------------------------------------------------------------
    // Each runs on the calling thread. The stop token ends an action between
    // its steps (clean-up included) when the application quits.
    //
    // The one shield action: a right click at the shield position with the
    // cursor confined, held buttons released and pressed again, the inventory
    // opened and closed when asked, and the cursor returned to (ox, oy) or the
    // screen centre. Returns at once without a shield position or while
    // another shield action runs. The confinement is lifted and _shield_busy
    // released on every way out; other failures pass on to the caller.
    void do_shield_equip(std::optional<int> ox = std::nullopt, std::optional<int> oy = std::nullopt,
                         std::stop_token stop = {});
    // Taps the bar key and the slot key, right-clicks (cx, cy), parks the
    // cursor at the screen centre and holds the durat claim one more second.
    // The caller has claimed _durat_busy and hands the claim over.
    void do_durat_cast(const std::string& bar_key, const std::string& slot_key, int cx, int cy,
                       threads::BusyFlag::Claim claim, std::stop_token stop = {});
    // Double-clicks the sword icon in the scan region until it is gone or the
    // bot stops; claims _kilic_sil_running itself after its start delay.
    void do_kilic_sil_loop(std::stop_token stop = {});
    // For 0.3 s clicks 100 pixels below the largest green target mark; the
    // marked-target scan claimed _lenli_running and hands the claim over.
    void lenli_hedef_track_loop(threads::BusyFlag::Claim claim, std::stop_token stop = {});

    const MainLink& link() const { return *link_; }

    // What one run of the skill scan keeps between passes: the shared grab
    // and its origin, and the durat counters. A new run starts them afresh.
    struct SkillScanRun {
        std::optional<Haystack> haystack;
        double last_grab_time = 0.0;
        int scan_x = 0;
        int scan_y = 0;
        std::array<int, 3> tries{};
        std::array<double, 3> pause_until{};
        bool durat_active = false;
        bool manuel_active = false;
    };
    // One pass of the skill scan loop, without its closing pause (the loop
    // runs it every 80 ms; benchmarks time it).
    void skill_scan_pass(SkillScanRun& run, std::stop_token token = {});

    // ---- state --------------------------------------------------------------
    a::Main* main;

    threads::Published<cv::Mat> _torment_template;
    threads::Published<std::vector<cv::Mat>> _hpdebuff_templates;
    threads::Published<cv::Mat> _lf_template;
    threads::Published<cv::Mat> _kilic_template;
    threads::Published<cv::Mat> _1leme_template;  // loaded on request; nothing reads it
    threads::Published<cv::Mat> _cure_template;
    threads::Published<cv::Mat> _magicshield_template;
    threads::Published<cv::Mat> _critic_template;
    threads::Published<cv::Mat> _str15_template;
    threads::Published<cv::Mat> _lrpot_template;
    threads::Published<cv::Mat> _booster_template;
    threads::Published<cv::Mat> _frpot_template;

    // Presence of the watched icons, kept by the skill scan loop. Times are
    // seconds on the steady clock; 0.0 means never seen.
    std::atomic<bool> _torment_visible{false};
    std::atomic<double> _torment_last_seen{0.0};
    double _torment_cooldown = 0.5;
    std::atomic<bool> _hpdebuff_visible{false};
    std::atomic<double> _hpdebuff_last_seen{0.0};
    double _hpdebuff_cooldown = 0.5;

    // Busy flags: claimed with one atomic test-and-set; a claim gives the
    // flag back when it goes, on every path.
    threads::BusyFlag _durat_busy;
    threads::BusyFlag _shield_busy;
    threads::BusyFlag _kilic_sil_running;
    threads::BusyFlag _lenli_running;
    // Run flags of the three loops.
    std::atomic<bool> _skill_scan_running{false};
    std::atomic<bool> _lenli_scan_running{false};
    std::atomic<bool> _skill_kontrol_running{false};

    std::atomic<bool> _lf_visible{false};
    std::atomic<double> _lf_last_seen{0.0};

private:
    void load_into(threads::Published<cv::Mat>& member, const EngineTemplate& t, std::stop_token stop);
    void _skill_scan_loop(std::stop_token token);
    void _lenli_scan_loop(std::stop_token token);
    void _skill_kontrol_loop(std::stop_token token);
    void light_feet_step(double now);
    void auto_durat_step(SkillScanRun& run, double now);
    void manuel_durat_step(SkillScanRun& run, std::stop_token token);
    // Runs the action on a thread of its own; false when it could not start.
    bool spawn(std::function<void(std::stop_token)> action);

    QPointer<QWidget> dialog_parent_;
    std::unique_ptr<MainLink> link_;
    threads::RestartableLoop skill_scan_{_skill_scan_running};
    threads::RestartableLoop lenli_scan_{_lenli_scan_running};
    threads::RestartableLoop skill_kontrol_{_skill_kontrol_running};
    threads::ActionRegistry actions_;
};

// Seconds on the steady clock, the engine's "now".
double engine_now();

}  // namespace engine
