#pragma once
// The template store: template images come from the repository
// (TEMPLATE_REPO_BASE + a relative path) and are cached in settings::temp_dir()
// under "dravel_" names. The engine, the main window's HP/MP anchors and the
// attack panel's skill-bar images all go through here, each with its own cache
// names, time-outs and lookup order.
//
// The cache never holds half a file or a body that is not an image: a download
// is written to a fresh temporary file created exclusively in the cache
// folder and renamed over the cache name only when it is a whole PNG or JPEG
// of at most MAX_IMAGE_SIDE pixels a side that decodes; a cache name is never
// opened for writing, so a link planted there is replaced, not followed. Only
// regular files are read (a FIFO under a cache name is passed over), and a
// cache file that fails those checks counts as missing. Reads and renames
// share one lock; downloads run outside it.
//
// A cache that cannot be written (a read-only folder, no cache folder at all)
// does not lose a download: the image serves this run from memory, and a line
// names the folder.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

namespace engine {

inline constexpr std::string_view CACHE_PREFIX = "dravel_";
// The largest width and height an image file may declare in its header; a
// larger one is refused before it is decoded.
inline constexpr int MAX_IMAGE_SIDE = 4096;

// platform::temp_dir() joined with the cache name; empty when the program
// runs without a cache folder.
std::filesystem::path cache_path(std::string_view cache_name);

// Why the bytes are no image file the store accepts: empty when they are a
// whole PNG (ending in its IEND chunk) or JPEG (ending in its end-of-image
// marker) whose header declares at most MAX_IMAGE_SIDE x MAX_IMAGE_SIDE.
std::string image_body_problem(std::string_view bytes);

// The path as UTF-8 text, for messages.
std::string path_text(const std::filesystem::path& path);

// TEMPLATE_REPO_BASE followed by the relative path.
std::string template_url(std::string_view repo_path);

// The engine's cache name of a repository path: "dravel_" + the file name in
// lower case ("Skiller/LightFeet.png" -> "dravel_lightfeet.png").
std::string engine_cache_name(std::string_view repo_path);

// Decodes an image file from its bytes (paths with any letters work);
// empty when the file is missing, unreadable or not an image.
cv::Mat read_image(const std::filesystem::path& file, int flags = cv::IMREAD_UNCHANGED);

// The cached copy; empty when there is none or it does not decode.
cv::Mat cached_template(std::string_view cache_name, int flags = cv::IMREAD_UNCHANGED);

// The outcome of one download into the cache.
struct Download {
    enum class Result {
        Stored,   // 200 with an image body: the cache file now holds it
        Unsaved,  // 200 with an image body that the cache could not take (error names the folder)
        Refused,  // the repository answered another status (status says which)
        Failed,   // no answer or a body that is not an image (error says what)
    };
    Result result = Result::Failed;
    int status = 0;
    std::string error;           // empty when stored
    std::filesystem::path file;  // the cache file (empty without a cache folder)
    cv::Mat image;               // the decoded body when stored or unsaved
    bool stored() const { return result == Result::Stored; }
    // Whether the download brought an image, cached or not.
    bool has_image() const { return !image.empty(); }
};

// GET url; on status 200 with a body that passes image_body_problem and
// decodes (with flags), the body replaces the cache file byte for byte.
// Anything else leaves the cache as it was.
Download download_template(const std::string& url, std::string_view cache_name, std::chrono::milliseconds timeout,
                           int flags = cv::IMREAD_UNCHANGED, std::stop_token stop = {});

// Repository first, cache as the fallback: the downloaded image (cached or
// not), else the cached copy, else empty. Never throws for network or file
// trouble.
cv::Mat fetch_template(const std::string& url, std::string_view cache_name, std::chrono::milliseconds timeout,
                       int flags = cv::IMREAD_UNCHANGED, std::stop_token stop = {});

// Where a lookup found its image.
struct TemplateLookup {
    std::filesystem::path path;        // empty when no file holds the image
    cv::Mat image;                     // empty when missing or (for a local file) not decodable
    std::optional<Download> download;  // set when the repository was asked
};

// Program folder first, then the cache, then the repository (when url is not
// empty): a file beside the executable wins even when it does not decode; a
// cache file that does not decode is downloaded again.
TemplateLookup find_template(std::string_view file_name, std::string_view cache_name, const std::string& url,
                             std::chrono::milliseconds timeout, int flags = cv::IMREAD_UNCHANGED,
                             std::stop_token stop = {});

}  // namespace engine
