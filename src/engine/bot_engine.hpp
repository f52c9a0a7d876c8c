#pragma once
// BotEngine: the one detection and action engine. It holds the icon templates
// and the flags its loops and actions share, and fills the templates from the
// template store. Constructing it touches neither the disk nor the network and
// starts no thread.

#include <array>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <opencv2/core/mat.hpp>

#include "engine/published.hpp"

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
    TORMENT, PARASITE, SUPERIOR_PARASITE, KILIC, LIGHT_FEET, CURE_80,
    MAGIC_SHIELD, CRITICAL_POINT, STR15, LR_POT, HP_BOOSTER, FR_POT,
};
// The HP-debuff icons, in the order the list holds them.
inline constexpr std::array<EngineTemplate, 2> HPDEBUFF_TEMPLATES = {PARASITE, SUPERIOR_PARASITE};

// A load asks the repository this long before it falls back to the cache.
inline constexpr std::chrono::milliseconds LOAD_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds PRELOAD_TIMEOUT{10000};

// The engine's download rule: the repository first, the cache when the
// repository cannot be reached or refuses; an image with its alpha channel
// kept, or empty.
cv::Mat _download_template(const std::string& url, std::string_view fname);

class BotEngine {
public:
    // dialog_parent is the widget the engine's warning boxes are modal to (the
    // main window, passed again as a QWidget since Main is only declared here).
    explicit BotEngine(a::Main* main, QWidget* dialog_parent = nullptr);
    BotEngine(const BotEngine&) = delete;
    BotEngine& operator=(const BotEngine&) = delete;

    // ---- template store ----------------------------------------------------
    // Each load replaces its member, also with empty when neither the
    // repository nor the cache has the image. GUI thread, except
    // load_skill_kontrol_templates (the melee panel's worker).
    void load_torment_template();
    // Publishes an empty list first, then each icon as it loads; warns on
    // dialog_parent when none loaded. GUI thread.
    void load_hpdebuff_templates();
    void load_lf_template();
    void load_kilic_template();
    void load_1leme_template();
    void load_durat_templates();
    void load_skill_kontrol_templates();

    // Fetches every preload template that is not usable in the cache yet, one
    // after another; prints a line for each that could not be had. Returns
    // early, quietly, once stop is requested (a download in flight is
    // abandoned). Run by the template loader thread.
    void preload_all(std::stop_token stop = {});

    // ---- state --------------------------------------------------------------
    a::Main* main;

    Published<cv::Mat> _torment_template;
    Published<std::vector<cv::Mat>> _hpdebuff_templates;
    Published<cv::Mat> _lf_template;
    Published<cv::Mat> _kilic_template;
    Published<cv::Mat> _1leme_template;  // loaded on request; nothing reads it
    Published<cv::Mat> _cure_template;
    Published<cv::Mat> _magicshield_template;
    Published<cv::Mat> _critic_template;
    Published<cv::Mat> _str15_template;
    Published<cv::Mat> _lrpot_template;
    Published<cv::Mat> _booster_template;
    Published<cv::Mat> _frpot_template;

    // Presence of the watched icons, kept by the skill scan loop. Times are
    // seconds on the steady clock; 0.0 means never seen.
    std::atomic<bool> _torment_visible{false};
    std::atomic<double> _torment_last_seen{0.0};
    double _torment_cooldown = 0.5;
    std::atomic<bool> _hpdebuff_visible{false};
    std::atomic<double> _hpdebuff_last_seen{0.0};
    double _hpdebuff_cooldown = 0.5;

    // Busy flags: claimed with one atomic test-and-set (exchange(true)).
    std::atomic<bool> _durat_busy{false};
    std::atomic<bool> _shield_busy{false};
    std::atomic<bool> _kilic_sil_running{false};
    std::atomic<bool> _lenli_running{false};
    // Run flags of the three loops.
    std::atomic<bool> _skill_scan_running{false};
    std::atomic<bool> _lenli_scan_running{false};
    std::atomic<bool> _skill_kontrol_running{false};

    std::atomic<bool> _lf_visible{false};
    std::atomic<double> _lf_last_seen{0.0};

private:
    void load_into(Published<cv::Mat>& member, const EngineTemplate& t);

    QPointer<QWidget> dialog_parent_;
};

}  // namespace engine
