#include "a/hpmp_templates.hpp"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/platform.hpp"

namespace a {

cv::Mat read_image(const std::filesystem::path& path, int flags) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return {};
    try {
        return cv::imdecode(bytes, flags);
    } catch (const cv::Exception&) {
        return {};
    }
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<std::filesystem::path> locate_hpmp_template(const HpmpTemplate& which, const FetchToCache& fetch,
                                                          const LineSink& debug) {
    const std::filesystem::path local = platform::program_dir() / std::string(which.file_name);
    const std::filesystem::path cache = platform::temp_dir() / std::string(which.cache_name);
    std::error_code ec;
    if (std::filesystem::exists(local, ec)) return local;
    // A damaged cache file would never be replaced otherwise: it counts as missing.
    if (!read_image(cache, cv::IMREAD_UNCHANGED).empty()) return cache;
    if (!fetch) return std::nullopt;

    auto say = [&](const std::string& msg) {
        if (debug) debug(hpmp_debug_line(msg));
    };
    const std::string label(which.label);
    FetchResult result;
    try {
        result = fetch(which.repo_path, cache);
    } catch (const std::exception& e) {
        result.status = FetchResult::Status::Failed;
        result.error = e.what();
    }
    switch (result.status) {
    case FetchResult::Status::Saved:
        say(label + " indirildi → " + path_text(cache));
        return cache;
    case FetchResult::Status::Refused:
        say(label + " indirme başarısız: HTTP " + std::to_string(result.http_status));
        return std::nullopt;
    case FetchResult::Status::Failed:
        say(label + " indirme hata: " + result.error);
        return std::nullopt;
    }
    return std::nullopt;
}

HpmpTemplatePaths ensure_hpmp_templates(const FetchToCache& fetch, const LineSink& debug) {
    HpmpTemplatePaths paths;
    paths.anchor = locate_hpmp_template(HPMP_ANCHOR, fetch, debug);
    paths.fallback = locate_hpmp_template(HPMP_FALLBACK, fetch, debug);
    return paths;
}

}  // namespace a
