#include "a/hpmp_templates.hpp"

#include <opencv2/imgcodecs.hpp>

#include "engine/template_store.hpp"

namespace a {

std::optional<std::filesystem::path> locate_hpmp_template(const HpmpTemplate& which, const LineSink& debug,
                                                          cv::Mat* memory, std::stop_token stop) {
    const engine::TemplateLookup found =
        engine::find_template(which.file_name, which.cache_name, engine::template_url(which.repo_path),
                              HPMP_DOWNLOAD_TIMEOUT, cv::IMREAD_COLOR, std::move(stop));
    if (found.download) {
        const engine::Download& d = *found.download;
        const std::string label(which.label);
        std::string msg;
        switch (d.result) {
            case engine::Download::Result::Stored:
                msg = label + " indirildi → " + path_text(d.file);
                break;
            case engine::Download::Result::Unsaved:
                msg = label + " indirildi, önbelleğe yazılamadı (bu çalışmada bellekte): " + d.error;
                break;
            case engine::Download::Result::Refused:
                msg = label + " indirme başarısız: HTTP " + std::to_string(d.status);
                break;
            case engine::Download::Result::Failed:
                msg = label + " indirme hata: " + d.error;
                break;
        }
        if (debug) debug(hpmp_debug_line(msg));
    }
    if (found.path.empty()) {
        if (memory && found.download && found.download->has_image()) *memory = found.download->image;
        return std::nullopt;
    }
    return found.path;
}

HpmpTemplatePaths ensure_hpmp_templates(const LineSink& debug) { return fetch_missing_hpmp_templates({}, debug); }

HpmpTemplatePaths fetch_missing_hpmp_templates(const std::optional<HpmpTemplatePaths>& have, const LineSink& debug,
                                               std::stop_token stop) {
    HpmpTemplatePaths paths = have.value_or(HpmpTemplatePaths{});
    if (!paths.has_anchor()) paths.anchor = locate_hpmp_template(HPMP_ANCHOR, debug, &paths.anchor_image, stop);
    if (!paths.has_fallback() && !stop.stop_requested())
        paths.fallback = locate_hpmp_template(HPMP_FALLBACK, debug, &paths.fallback_image, stop);
    return paths;
}

}  // namespace a
