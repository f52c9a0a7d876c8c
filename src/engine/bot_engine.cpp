#include "engine/bot_engine.hpp"

#include <exception>

#include <opencv2/imgcodecs.hpp>

#include "engine/template_store.hpp"
#include "logging/log.hpp"
#include "dialogs/services.hpp"
#include "settings/folders.hpp"

namespace engine {

cv::Mat _download_template(const std::string& url, std::string_view fname, std::stop_token stop) {
    return fetch_template(url, fname, LOAD_TIMEOUT, cv::IMREAD_UNCHANGED, std::move(stop));
}

BotEngine::BotEngine(a::Main* main_window, QWidget* dialog_parent, std::unique_ptr<MainLink> link)
    : main(main_window),
      dialog_parent_(dialog_parent),
      link_(link ? std::move(link) : std::make_unique<NoMainLink>()) {}

BotEngine::~BotEngine() { shutdown(); }

void BotEngine::shutdown() {
    skill_scan_.shutdown();
    lenli_scan_.shutdown();
    skill_kontrol_.shutdown();
    actions_.shutdown();
}

bool BotEngine::spawn(std::function<void(std::stop_token)> action) {
    return actions_.spawn(std::move(action), "engine-action");
}

double engine_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BotEngine::load_into(threads::Published<cv::Mat>& member, const EngineTemplate& t, std::stop_token stop) {
    if (stop.stop_requested()) return;
    cv::Mat image = _download_template(template_url(t.path), engine_cache_name(t.path), stop);
    if (stop.stop_requested()) return;
    member.set(std::move(image));
}

void BotEngine::load_torment_template(std::stop_token stop) { load_into(_torment_template, TORMENT, stop); }
void BotEngine::load_lf_template(std::stop_token stop) { load_into(_lf_template, LIGHT_FEET, stop); }
void BotEngine::load_kilic_template(std::stop_token stop) { load_into(_kilic_template, KILIC, stop); }
void BotEngine::load_1leme_template(std::stop_token stop) { load_into(_1leme_template, LEME_1, stop); }

void BotEngine::load_durat_templates(std::stop_token stop) {
    load_into(_cure_template, CURE_80, stop);
    load_into(_magicshield_template, MAGIC_SHIELD, stop);
    load_into(_critic_template, CRITICAL_POINT, stop);
}

void BotEngine::load_skill_kontrol_templates(std::stop_token stop) {
    const std::pair<threads::Published<cv::Mat>*, const EngineTemplate*> icons[] = {{&_str15_template, &STR15},
                                                                                    {&_lrpot_template, &LR_POT},
                                                                                    {&_booster_template, &HP_BOOSTER},
                                                                                    {&_frpot_template, &FR_POT}};
    for (const auto& [member, t] : icons) {
        if (stop.stop_requested()) return;
        cv::Mat image =
            fetch_template(template_url(t->path), engine_cache_name(t->path), LOAD_TIMEOUT, cv::IMREAD_UNCHANGED, stop);
        if (stop.stop_requested()) return;
        member->set(std::move(image));
    }
}

void BotEngine::fetch_hpdebuff_templates(std::stop_token stop) {
    // The scan keeps the old list while the downloads run (up to 5 s each)
    // and gets the new one whole: it never sees an empty or a half list.
    std::vector<cv::Mat> loaded;
    for (const EngineTemplate& t : HPDEBUFF_TEMPLATES) {
        if (stop.stop_requested()) return;
        cv::Mat image = _download_template(template_url(t.path), engine_cache_name(t.path), stop);
        if (!image.empty()) loaded.push_back(std::move(image));
    }
    if (stop.stop_requested()) return;
    _hpdebuff_templates.set(std::move(loaded));
}

void BotEngine::warn_hpdebuff_missing() {
    dialogs::warning_box(dialog_parent_.data(), QStringLiteral("Hata"),
                         QStringLiteral("Parasite/SuperiorParasite.png indirilemedi."));
}

void BotEngine::load_hpdebuff_templates(std::stop_token stop) {
    fetch_hpdebuff_templates(stop);
    if (!stop.stop_requested() && _hpdebuff_templates.empty()) warn_hpdebuff_missing();
}

void BotEngine::preload_all(std::stop_token stop) {
    // The preload only fills the cache: without a cache folder it has nothing to do.
    if (settings::temp_dir().empty()) return;
    for (const EngineTemplate& t : PRELOAD_TEMPLATES) {
        if (stop.stop_requested()) return;
        const std::string path(t.path);
        try {
            const std::string cache = engine_cache_name(t.path);
            // A cache file that does not decode is fetched again.
            if (!cached_template(cache).empty()) continue;
            Download d = download_template(template_url(t.path), cache, PRELOAD_TIMEOUT, cv::IMREAD_UNCHANGED, stop);
            if (stop.stop_requested()) return;
            // The loader reports success whatever happened to single files, so
            // what could not be had is named here.
            // (A cache that could not take the file has said so itself.)
            if (!d.stored() && d.result != Download::Result::Unsaved)
                logging::log_line("[TEMPLATE] alinamadi: " + path + " (" + d.error + ")");
        } catch (const std::exception& e) {
            logging::log_line("[TEMPLATE] alinamadi: " + path + " (" + e.what() + ")");
        }
    }
}

}  // namespace engine
