#include "support/template_repo.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace testsupport {

cv::Mat test_image(int width, int height, int channels, int seed) {
    cv::Mat image(height, width, CV_8UC(channels));
    cv::RNG rng(static_cast<std::uint64_t>(seed) * 7919u + 17u);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

std::string png_bytes(const cv::Mat& image) {
    std::vector<uchar> buf;
    if (!cv::imencode(".png", image, buf)) throw std::runtime_error("could not encode a test image");
    return std::string(buf.begin(), buf.end());
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool same_image(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    if (a.empty()) return true;
    cv::Mat diff;
    cv::absdiff(a.reshape(1), b.reshape(1), diff);
    return cv::countNonZero(diff) == 0;
}

TemplateRepo::TemplateRepo()
    : temp_env_("ORVANE_TEMP_DIR", cache_dir.path().string()),
      repo_env_("ORVANE_TEMPLATE_REPO_BASE", server.base_url()),
      program_env_("ORVANE_PROGRAM_DIR", program_dir.path().string()) {}

std::vector<std::string> TemplateRepo::cache_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache_dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
