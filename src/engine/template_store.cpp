#include "engine/template_store.hpp"

#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "http/http.hpp"
#include "logging/log.hpp"
#include "settings/folders.hpp"
#include "settings/safe_files.hpp"
#include "settings/settings.hpp"

namespace engine {
namespace {

std::mutex& cache_lock() {
    static std::mutex m;
    return m;
}

std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

unsigned be16(std::string_view b, std::size_t at) {
    return (unsigned(std::uint8_t(b[at])) << 8) | unsigned(std::uint8_t(b[at + 1]));
}

std::string side_problem(unsigned long width, unsigned long height) {
    if (width == 0 || height == 0) return "the image declares no pixels";
    if (width > static_cast<unsigned long>(MAX_IMAGE_SIDE) || height > static_cast<unsigned long>(MAX_IMAGE_SIDE))
        return "the image declares " + std::to_string(width) + "x" + std::to_string(height) + " pixels (at most " +
               std::to_string(MAX_IMAGE_SIDE) + "x" + std::to_string(MAX_IMAGE_SIDE) + ")";
    return {};
}

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
// The last chunk of every PNG: length 0, "IEND", its CRC.
constexpr std::string_view PNG_IEND{"\0\0\0\0IEND\xae\x42\x60\x82", 12};

std::string png_problem(std::string_view b) {
    // Signature, then IHDR (length 13) with the width and height first.
    if (b.size() < PNG_SIGNATURE.size() + 25 + PNG_IEND.size() || b.substr(12, 4) != "IHDR" || be32(b, 8) != 13)
        return "the PNG has no header";
    if (b.substr(b.size() - PNG_IEND.size()) != PNG_IEND) return "the PNG is cut short (no IEND chunk at its end)";
    return side_problem(be32(b, 16), be32(b, 20));
}

std::string jpeg_problem(std::string_view b) {
    if (b.size() < 4 || std::uint8_t(b[b.size() - 2]) != 0xFF || std::uint8_t(b[b.size() - 1]) != 0xD9)
        return "the JPEG is cut short (no end-of-image marker at its end)";
    // Walk the marker segments up to the frame header, which holds the size.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (std::uint8_t(b[at]) != 0xFF) return "the JPEG's markers are damaged";
        const unsigned marker = std::uint8_t(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // image data before any frame header
        const unsigned length = be16(b, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 2 + length > b.size()) return "the JPEG's frame header is cut short";
            return side_problem(be16(b, at + 7), be16(b, at + 5));
        }
        if (length < 2) return "the JPEG's markers are damaged";
        at += 2 + length;
    }
    return "the JPEG has no frame header";
}

cv::Mat decode(const char* data, std::size_t size, int flags) {
    if (size == 0) return {};
    if (!image_body_problem(std::string_view(data, size)).empty()) return {};
    try {
        cv::Mat buf(1, static_cast<int>(size), CV_8UC1, const_cast<char*>(data));
        return cv::imdecode(buf, flags);
    } catch (const cv::Exception&) {
        return {};
    }
}

Download failed(const std::filesystem::path& file, std::string error, int status = 0) {
    Download d;
    d.result = Download::Result::Failed;
    d.status = status;
    d.error = std::move(error);
    d.file = file;
    return d;
}

Download unsaved(const std::filesystem::path& file, std::string error, int status, cv::Mat image) {
    Download d;
    d.result = Download::Result::Unsaved;
    d.status = status;
    d.error = std::move(error);
    d.file = file;
    d.image = std::move(image);
    return d;
}

}  // namespace

std::string image_body_problem(std::string_view bytes) {
    if (bytes.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) return png_problem(bytes);
    if (bytes.size() >= 3 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8 &&
        std::uint8_t(bytes[2]) == 0xFF)
        return jpeg_problem(bytes);
    return "not a PNG or JPEG file";
}

std::filesystem::path cache_path(std::string_view cache_name) {
    const std::filesystem::path dir = settings::temp_dir();
    if (dir.empty()) return {};
    return dir / std::filesystem::path(std::u8string(cache_name.begin(), cache_name.end()));
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string template_url(std::string_view repo_path) { return settings::TEMPLATE_REPO_BASE() + std::string(repo_path); }

std::string engine_cache_name(std::string_view repo_path) {
    const auto slash = repo_path.rfind('/');
    std::string name(slash == std::string_view::npos ? repo_path : repo_path.substr(slash + 1));
    // ASCII only: a locale must not change how a file name is spelt.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::string(CACHE_PREFIX) + name;
}

cv::Mat read_image(const std::filesystem::path& file, int flags) {
    if (file.empty()) return {};
    std::optional<std::string> bytes;
    {
        std::lock_guard lock(cache_lock());
        bytes = settings::read_regular_file(file, http::HTTP_BODY_CAP);
    }
    if (!bytes) return {};
    return decode(bytes->data(), bytes->size(), flags);
}

cv::Mat cached_template(std::string_view cache_name, int flags) { return read_image(cache_path(cache_name), flags); }

Download download_template(const std::string& url, std::string_view cache_name, std::chrono::milliseconds timeout,
                           int flags, std::stop_token stop) {
    const std::filesystem::path file = cache_path(cache_name);
    http::HttpResponse response = http::http_get(url, timeout, std::move(stop));
    if (response.status != 0 && response.status != 200) {
        Download d = failed(file, response.error, response.status);
        d.result = Download::Result::Refused;
        return d;
    }
    if (!response.ok()) return failed(file, response.error, response.status);

    if (std::string problem = image_body_problem(response.body); !problem.empty())
        return failed(file, "the answer is not a whole image: " + problem, response.status);
    cv::Mat image = decode(response.body.data(), response.body.size(), flags);
    if (image.empty()) return failed(file, "the answer is not an image", response.status);

    // Without a cache folder the image only serves this run (said once, where
    // the folder is looked up).
    if (file.empty()) return unsaved(file, "no cache folder", response.status, std::move(image));
    std::string error;
    bool written = false;
    {
        std::lock_guard lock(cache_lock());
        written = settings::replace_file(file, response.body, &error);
    }
    if (!written) {
        const std::string folder = path_text(file.parent_path());
        logging::log_line("[TEMPLATE] onbellek klasorune yazilamadi: " + folder + " (" + error + "); " +
                          path_text(file.filename()) + " bu calismada bellekten kullaniliyor");
        return unsaved(file, "cannot write the cache folder " + folder + ": " + error, response.status,
                       std::move(image));
    }
    Download d;
    d.result = Download::Result::Stored;
    d.status = response.status;
    d.file = file;
    d.image = std::move(image);
    return d;
}

cv::Mat fetch_template(const std::string& url, std::string_view cache_name, std::chrono::milliseconds timeout,
                       int flags, std::stop_token stop) {
    Download d = download_template(url, cache_name, timeout, flags, std::move(stop));
    if (d.has_image()) return d.image;
    return cached_template(cache_name, flags);
}

TemplateLookup find_template(std::string_view file_name, std::string_view cache_name, const std::string& url,
                             std::chrono::milliseconds timeout, int flags, std::stop_token stop) {
    TemplateLookup found;
    const std::filesystem::path local =
        settings::program_dir() / std::filesystem::path(std::u8string(file_name.begin(), file_name.end()));
    std::error_code ec;
    if (std::filesystem::exists(local, ec)) {
        found.path = local;
        found.image = read_image(local, flags);
        return found;
    }
    if (cv::Mat cached = cached_template(cache_name, flags); !cached.empty()) {
        found.path = cache_path(cache_name);
        found.image = std::move(cached);
        return found;
    }
    if (url.empty()) return found;
    found.download = download_template(url, cache_name, timeout, flags, std::move(stop));
    if (found.download->stored()) found.path = found.download->file;
    found.image = found.download->image;
    return found;
}

}  // namespace engine
