#include "settings/safe_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace settings {
namespace {

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string path_text(const std::filesystem::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// A name no other writer picks: the target's name, the process and a random tag.
std::filesystem::path temporary_name(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 rng{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    char tag[48];
    std::snprintf(tag, sizeof tag, ".tmp-%llx-%x", static_cast<unsigned long long>(rng()), counter.fetch_add(1));
    std::filesystem::path name = file.filename();
    name += tag;
    return file.parent_path() / (std::filesystem::path(".") += name);
}

}  // namespace

#if defined(_WIN32)

std::optional<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_bytes,
                                             std::string* error) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        set_error(error, path_text(file) + " is not a regular file");
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > max_bytes) {
        set_error(error, path_text(file) + " is larger than " + std::to_string(max_bytes) + " bytes");
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        set_error(error, "cannot read " + path_text(file));
        return std::nullopt;
    }
    return bytes;
}

bool replace_file(const std::filesystem::path& file, std::string_view bytes, std::string* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path temp = temporary_name(file);
        // "x": created exclusively, never through an existing name.
        std::FILE* out = _wfopen(temp.c_str(), L"wbx");
        if (!out) {
            if (errno == EEXIST) continue;
            set_error(error, "cannot create a file in " + path_text(file.parent_path()) + ": " + std::strerror(errno));
            return false;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        const bool closed = std::fclose(out) == 0;
        std::error_code ec;
        if (!written || !closed) {
            std::filesystem::remove(temp, ec);
            set_error(error, "cannot write in " + path_text(file.parent_path()));
            return false;
        }
        std::filesystem::rename(temp, file, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            set_error(error, "cannot replace " + path_text(file) + ": " + ec.message());
            return false;
        }
        return true;
    }
    set_error(error, "no free temporary name in " + path_text(file.parent_path()));
    return false;
}

#else

std::optional<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_bytes,
                                             std::string* error) {
    // Non-blocking, so that opening a FIFO returns at once; the descriptor
    // itself then says what the name holds.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        set_error(error, "cannot open " + path_text(file) + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        set_error(error, path_text(file) + " is not a regular file");
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        ::close(fd);
        set_error(error, path_text(file) + " is larger than " + std::to_string(max_bytes) + " bytes");
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            set_error(error, "cannot read " + path_text(file) + ": " + std::strerror(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            set_error(error, path_text(file) + " is larger than " + std::to_string(max_bytes) + " bytes");
            return std::nullopt;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool replace_file(const std::filesystem::path& file, std::string_view bytes, std::string* error) {
    const std::string folder = path_text(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path temp = temporary_name(file);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            set_error(error, "cannot create a file in " + folder + ": " + std::strerror(errno));
            return false;
        }
        std::size_t done = 0;
        int write_errno = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                write_errno = n < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 && write_errno == 0) write_errno = errno;
        if (write_errno != 0) {
            ::unlink(temp.c_str());
            set_error(error, "cannot write in " + folder + ": " + std::strerror(write_errno));
            return false;
        }
        // rename() replaces the name itself: a link there is replaced, its target untouched.
        if (::rename(temp.c_str(), file.c_str()) != 0) {
            const int e = errno;
            ::unlink(temp.c_str());
            set_error(error, "cannot replace " + path_text(file) + ": " + std::strerror(e));
            return false;
        }
        return true;
    }
    set_error(error, "no free temporary name in " + folder);
    return false;
}

#endif

}  // namespace settings
