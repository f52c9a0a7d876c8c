#include "settings/settings.hpp"

#include <cstdlib>

namespace settings {
namespace {

// Placeholders on a reserved domain until the product's own addresses are set.
constexpr const char* DEFAULT_TEMPLATE_REPO_BASE = "https://orvane.example/templates/";
constexpr const char* DEFAULT_PRODUCT_PAGE_URL = "https://orvane.example/";

std::string from_env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string(fallback);
}

}  // namespace

std::string TEMPLATE_REPO_BASE() {
    std::string base = from_env("ORVANE_TEMPLATE_REPO_BASE", DEFAULT_TEMPLATE_REPO_BASE);
    if (base.back() != '/') base.push_back('/');
    return base;
}

std::string PRODUCT_PAGE_URL() { return from_env("ORVANE_PRODUCT_PAGE_URL", DEFAULT_PRODUCT_PAGE_URL); }

}  // namespace settings
