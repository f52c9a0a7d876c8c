#pragma once
// The two images the bar detection looks for: the anchor "hpmp.png", drawn
// just above the bars, and the fallback "hp_mp_bar.jpg", the bars themselves.
// Each is taken from beside the executable, else from the template cache,
// else fetched from the template repository into the cache, by the template
// store's rules (a cache file that does not decode counts as missing; a
// download replaces it only with an image, in one step).

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

#include "a/diag_lines.hpp"
#include "engine/template_store.hpp"

namespace a {

struct HpmpTemplate {
    std::string_view file_name;   // beside the executable
    std::string_view cache_name;  // in the template cache folder
    std::string_view repo_path;   // after the repository base address
    std::string_view label;       // how the download messages name it
};

inline constexpr HpmpTemplate HPMP_ANCHOR{"hpmp.png", "dravel_hpmp_anchor.png", "hpmp.png", "anchor"};
inline constexpr HpmpTemplate HPMP_FALLBACK{"hp_mp_bar.jpg", "dravel_hp_mp_bar.jpg", "hp_mp_bar.jpg", "fallback"};
// Each download may take this long; start-up blocks for at most two of them.
inline constexpr std::chrono::milliseconds HPMP_DOWNLOAD_TIMEOUT{5000};

struct HpmpTemplatePaths {
    std::optional<std::filesystem::path> anchor;    // _anchor_template_path
    std::optional<std::filesystem::path> fallback;  // _fallback_template_path
    // A download that the cache could not take serves from memory for this
    // run; its path then stays none.
    cv::Mat anchor_image;
    cv::Mat fallback_image;
    bool has_anchor() const { return anchor || !anchor_image.empty(); }
    bool has_fallback() const { return fallback || !fallback_image.empty(); }
};

// Where one template lies: the local copy beside the executable, else a cache
// file that decodes, else the cache after a successful download; none when it
// cannot be had. A download the cache could not take comes back in *memory.
// Download outcomes are reported as "[HPMP-DEBUG] " lines.
std::optional<std::filesystem::path> locate_hpmp_template(const HpmpTemplate& which, const LineSink& debug,
                                                          cv::Mat* memory = nullptr, std::stop_token stop = {});

// Both templates, the anchor settled (download included) before the fallback.
HpmpTemplatePaths ensure_hpmp_templates(const LineSink& debug);

// The same for the templates that `have` lacks; what it has is kept. Blocks
// for the downloads (run it on a worker); a stop request abandons them.
HpmpTemplatePaths fetch_missing_hpmp_templates(const std::optional<HpmpTemplatePaths>& have, const LineSink& debug,
                                               std::stop_token stop = {});

using engine::path_text;

}  // namespace a
