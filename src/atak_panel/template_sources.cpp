#include "atak_panel/template_sources.hpp"

#include <utility>

#include <opencv2/imgcodecs.hpp>

#include "logging/log.hpp"

namespace atak_panel {
namespace {

std::string url_of(std::string_view repo_path) {
    return repo_path.empty() ? std::string() : engine::template_url(repo_path);
}

std::string joined(std::string_view prefix, std::string_view file) { return std::string(prefix) + std::string(file); }

}  // namespace

cv::Mat _get_header_template(std::stop_token stop) {
    const engine::TemplateLookup found = engine::find_template(HEADER_FILE, HEADER_CACHE_NAME, url_of(HEADER_FILE),
                                                               BAR_TEMPLATE_TIMEOUT, cv::IMREAD_COLOR, std::move(stop));
    if (found.image.empty()) {
        logging::log_line("[HEADER] bar_header.png bulunamadi!");
        return {};
    }
    logging::log_line("[HEADER] Yuklendi: " + engine::path_text(found.path) + "  " + std::to_string(found.image.cols) +
                      "x" + std::to_string(found.image.rows));
    return found.image;
}

cv::Mat load_bar_template(std::string_view file, std::string_view repo_path, std::stop_token stop) {
    return engine::find_template(file, joined(BAR_CACHE_PREFIX, file), url_of(repo_path), BAR_TEMPLATE_TIMEOUT,
                                 cv::IMREAD_COLOR, std::move(stop))
        .image;
}

cv::Mat load_skill_icon(std::string_view name, std::string_view file, std::string_view repo_path,
                        std::stop_token stop) {
    const engine::TemplateLookup found =
        engine::find_template(file, joined(SKILL_CACHE_PREFIX, file), url_of(repo_path), SKILL_ICON_TIMEOUT,
                              cv::IMREAD_COLOR, std::move(stop));
    const std::string skill(name);
    if (found.download) {
        const engine::Download& d = *found.download;
        switch (d.result) {
            case engine::Download::Result::Stored:
            case engine::Download::Result::Unsaved:  // the store names the folder it could not write
                logging::log_line("[SKILL] İndirildi: " + skill);
                break;
            case engine::Download::Result::Refused:
                logging::log_line("[SKILL] HTTP " + std::to_string(d.status) + ": " + skill);
                break;
            case engine::Download::Result::Failed:
                logging::log_line("[SKILL] Hata " + skill + ": " + d.error);
                break;
        }
    }
    if (found.path.empty() && found.image.empty()) {
        logging::log_line("[SKILL] Bulunamadi: " + skill);
        return {};
    }
    if (found.image.empty()) {
        logging::log_line("[SKILL] Okunamadi: " + engine::path_text(found.path));
        return {};
    }
    logging::log_line("[SKILL] Yuklendi: " + skill);
    return found.image;
}

}  // namespace atak_panel
