#include "settings/folders.hpp"

#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace settings {
namespace {

std::filesystem::path from_env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace

std::filesystem::path temp_dir() {
    std::filesystem::path dir = from_env("ORVANE_TEMP_DIR");
    if (dir.empty()) {
#if defined(_WIN32)
        dir = std::filesystem::temp_directory_path();
#else
        // The user's own cache folder, never the shared /tmp.
        std::filesystem::path base = from_env("XDG_CACHE_HOME");
        if (base.empty() || base.is_relative()) {
            std::filesystem::path home = from_env("HOME");
            base = home.empty() ? std::filesystem::path(".cache") : home / ".cache";
        }
        dir = base / "orvane";
#endif
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path program_dir() {
    std::filesystem::path dir = from_env("ORVANE_PROGRAM_DIR");
    if (!dir.empty()) return dir;
#if defined(_WIN32)
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    if (n > 0) return std::filesystem::path(std::wstring(buf, n)).parent_path();
#else
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path();
#endif
    return std::filesystem::current_path();
}

}  // namespace settings
