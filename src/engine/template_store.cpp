#include "engine/template_store.hpp"

#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <opencv2/imgcodecs.hpp>

#include "http/http.hpp"
#include "settings/folders.hpp"
#include "settings/settings.hpp"

namespace engine {
namespace {

std::mutex& cache_lock() {
    static std::mutex m;
    return m;
}

QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

cv::Mat decode(const char* data, std::size_t size, int flags) {
    if (size == 0) return {};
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

}  // namespace

std::filesystem::path cache_path(std::string_view cache_name) {
    return settings::temp_dir() / std::filesystem::path(std::u8string(cache_name.begin(), cache_name.end()));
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
    QByteArray bytes;
    {
        std::lock_guard lock(cache_lock());
        QFile f(qpath(file));
        if (!f.open(QIODevice::ReadOnly)) return {};
        bytes = f.readAll();
    }
    return decode(bytes.constData(), static_cast<std::size_t>(bytes.size()), flags);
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

    cv::Mat image = decode(response.body.data(), response.body.size(), flags);
    if (image.empty()) return failed(file, "the answer is not an image", response.status);

    // The temporary file lies beside the cache file, so the rename stays on
    // one file system and replaces the old file in one step.
    QSaveFile out(qpath(file));
    if (!out.open(QIODevice::WriteOnly)) return failed(file, out.errorString().toStdString(), response.status);
    const auto size = static_cast<qint64>(response.body.size());
    if (out.write(response.body.data(), size) != size) {
        std::string error = out.errorString().toStdString();
        out.cancelWriting();
        return failed(file, error, response.status);
    }
    {
        std::lock_guard lock(cache_lock());
        if (!out.commit()) return failed(file, out.errorString().toStdString(), response.status);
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
    if (d.stored()) return d.image;
    return cached_template(cache_name, flags);
}

TemplateLookup find_template(std::string_view file_name, std::string_view cache_name, const std::string& url,
                             std::chrono::milliseconds timeout, int flags) {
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
    found.download = download_template(url, cache_name, timeout, flags);
    if (found.download->stored()) {
        found.path = found.download->file;
        found.image = found.download->image;
    }
    return found;
}

}  // namespace engine
