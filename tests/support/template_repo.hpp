#pragma once
// Tests of template downloads: a local repository server, a fresh cache folder
// and an empty program folder, wired in through the environment for the
// lifetime of the object.

#include <filesystem>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/support.hpp"

namespace testsupport {

// A width x height image of 8-bit pixels with 3 (BGR) or 4 (BGRA) channels,
// its pixels derived from seed so that two seeds give different images.
cv::Mat test_image(int width, int height, int channels, int seed = 0);
// The image encoded as PNG.
std::string png_bytes(const cv::Mat& image);

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);
// Whether two images have the same size, type and pixels.
bool same_image(const cv::Mat& a, const cv::Mat& b);

class TemplateRepo {
public:
    TemplateRepo();

    HttpTestServer server;
    TempDir cache_dir;
    TempDir program_dir;

    std::filesystem::path cached(const std::string& cache_name) const { return cache_dir.path() / cache_name; }
    // Serves the image as PNG at the repository path.
    void serve(const std::string& path, const cv::Mat& image) {
        server.route(path, HttpTestServer::Route::ok(png_bytes(image)));
    }
    // The names of the files in the cache folder, sorted.
    std::vector<std::string> cache_files() const;

private:
    ScopedEnv temp_env_;
    ScopedEnv repo_env_;
    ScopedEnv program_env_;
};

}  // namespace testsupport
