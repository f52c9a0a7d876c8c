#pragma once
// Where the skill-bar detection and calibration get their images: the bar
// header, the full-bar templates and the skill icons. Each is taken from
// beside the executable, else from the template cache, else downloaded from
// the template repository into the cache (the template store's rules: a file
// beside the executable wins even when it does not decode; a cache file that
// does not decode counts as missing; only a body that decodes is cached).
// Every call looks again: nothing is kept in memory between calls, and a
// missing image is asked for again on the next call. All decode in colour
// (8-bit BGR; an alpha channel is dropped). They may block for their
// downloads: the panel calls them on a worker, and a stop request abandons a
// download in flight and the lookups that would follow it.

#include <array>
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "atak_panel/skill_match.hpp"
#include "engine/template_store.hpp"

namespace atak_panel {

inline constexpr std::string_view HEADER_FILE = "bar_header.png";
inline constexpr std::string_view HEADER_CACHE_NAME = "dravel_bar_header.png";
inline constexpr std::string_view BAR_CACHE_PREFIX = "dravel_";
inline constexpr std::string_view SKILL_CACHE_PREFIX = "dravel_skill_";
inline constexpr std::chrono::milliseconds BAR_TEMPLATE_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds SKILL_ICON_TIMEOUT{6000};

// _get_header_template: the header image, or empty. Prints
// "[HEADER] Yuklendi: <path>  <w>x<h>" or "[HEADER] bar_header.png bulunamadi!".
cv::Mat _get_header_template(std::stop_token stop = {});

// One full-bar template by its file name and repository path ("dravel_" + file
// in the cache, 5 s); empty when it cannot be had. Prints nothing.
cv::Mat load_bar_template(std::string_view file, std::string_view repo_path, std::stop_token stop = {});

// One skill icon ("dravel_skill_" + file in the cache, 6 s; no download when
// repo_path is empty); empty when it cannot be had. Prints the "[SKILL] " lines
// of the lookup.
cv::Mat load_skill_icon(std::string_view name, std::string_view file, std::string_view repo_path,
                        std::stop_token stop = {});

// _get_templates: (image, entry) for every entry of the table whose image
// could be had, in table order. Entries have `file` and `path`.
template <class Entry, std::size_t N>
std::vector<std::pair<cv::Mat, const Entry*>> _get_templates(const std::array<Entry, N>& table,
                                                             std::stop_token stop = {}) {
    std::vector<std::pair<cv::Mat, const Entry*>> loaded;
    for (const Entry& entry : table) {
        if (stop.stop_requested()) break;
        cv::Mat image = load_bar_template(entry.file, entry.path, stop);
        if (!image.empty()) loaded.emplace_back(std::move(image), &entry);
    }
    return loaded;
}

// _load_skill_templates: a fresh map of the icons that loaded, in table order.
// Entries have `name`, `file` and `path`.
template <class Entry, std::size_t N>
SkillTemplates _load_skill_templates(const std::array<Entry, N>& table, std::stop_token stop = {}) {
    SkillTemplates icons;
    for (const Entry& entry : table) {
        if (stop.stop_requested()) break;
        cv::Mat image = load_skill_icon(entry.name, entry.file, entry.path, stop);
        if (!image.empty()) icons.emplace_back(std::string(entry.name), std::move(image));
    }
    return icons;
}

}  // namespace atak_panel
