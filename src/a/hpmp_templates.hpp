#pragma once
// The two images the bar detection looks for: the anchor "hpmp.png", drawn
// just above the bars, and the fallback "hp_mp_bar.jpg", the bars themselves.
// Each is taken from beside the executable, else from the template cache,
// else fetched from the template repository into the cache.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include "a/diag_lines.hpp"

namespace a {

struct HpmpTemplate {
    std::string_view file_name;   // beside the executable
    std::string_view cache_name;  // in the template cache folder
    std::string_view repo_path;   // after the repository base address
    std::string_view label;       // how the download messages name it
};

inline constexpr HpmpTemplate HPMP_ANCHOR{"hpmp.png", "dravel_hpmp_anchor.png", "hpmp.png", "anchor"};
inline constexpr HpmpTemplate HPMP_FALLBACK{"hp_mp_bar.jpg", "dravel_hp_mp_bar.jpg", "hp_mp_bar.jpg", "fallback"};

// What became of one download into the cache.
struct FetchResult {
    enum class Status {
        Saved,    // the cache file now holds the image
        Refused,  // the repository answered with another status than 200
        Failed,   // no answer, time-out, a body that is not an image, a write that failed
    };
    Status status = Status::Failed;
    int http_status = 0;  // Refused
    std::string error;    // Failed
};

// Downloads the repository path into cache_path (5 s time-out). Supplied by
// the template store; the download and its cache-writing rules live there.
using FetchToCache = std::function<FetchResult(std::string_view repo_path, const std::filesystem::path& cache_path)>;

struct HpmpTemplatePaths {
    std::optional<std::filesystem::path> anchor;    // _anchor_template_path
    std::optional<std::filesystem::path> fallback;  // _fallback_template_path
};

// Reads an image file through its bytes (so that non-ASCII paths work on
// Windows). An empty Mat when the file is missing or does not decode.
cv::Mat read_image(const std::filesystem::path& path, int flags = cv::IMREAD_COLOR);

// Where one template lies: the local copy beside the executable, else a cache
// file that decodes, else the cache after a successful fetch; none when it
// cannot be had. Download outcomes are reported as "[HPMP-DEBUG] " lines; a
// missing fetch (nullptr) means no download is tried.
std::optional<std::filesystem::path> locate_hpmp_template(const HpmpTemplate& which, const FetchToCache& fetch,
                                                          const LineSink& debug);

// Both templates, the anchor settled (download included) before the fallback.
HpmpTemplatePaths ensure_hpmp_templates(const FetchToCache& fetch, const LineSink& debug);

// The path as UTF-8 text, for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace a
