#include "settings/folders.hpp"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "logging/log.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace settings {
namespace {

std::filesystem::path from_env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

#if !defined(_WIN32)
// The home folder the password database gives the user; empty when it has none.
std::filesystem::path home_from_passwd() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return {};
    return std::filesystem::path(found->pw_dir);
}

// The user's own cache folder, never the shared /tmp nor the working folder:
// an absolute XDG_CACHE_HOME, else .cache in the home folder (HOME, else the
// password database). Empty when none of them names an absolute folder.
std::filesystem::path user_cache_base() {
    const std::filesystem::path xdg = from_env("XDG_CACHE_HOME");
    if (!xdg.empty() && xdg.is_absolute()) return xdg;
    std::filesystem::path home = from_env("HOME");
    if (home.empty() || home.is_relative()) home = home_from_passwd();
    if (home.empty() || home.is_relative()) return {};
    return home / ".cache";
}
#endif

}  // namespace

std::filesystem::path temp_dir() {
    std::filesystem::path dir = from_env("ORVANE_TEMP_DIR");
    if (dir.empty()) {
#if defined(_WIN32)
        std::error_code tec;
        dir = std::filesystem::temp_directory_path(tec);
#else
        const std::filesystem::path base = user_cache_base();
        if (!base.empty()) dir = base / "orvane";
#endif
    }
    if (dir.empty()) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            logging::log_error(
                "[TEMPLATE] no cache folder (no HOME, XDG_CACHE_HOME or ORVANE_TEMP_DIR, and the user has no "
                "home folder): templates are kept in memory for this run only");
        return dir;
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
