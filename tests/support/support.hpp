#pragma once
// Helpers shared by the tests.

#include <chrono>
#include <filesystem>
#include <functional>

namespace testsupport {

// A fresh, empty folder under the build tree, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Polls cond every few milliseconds (processing Qt events when a
// QCoreApplication exists) until it holds or the timeout passes.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

}  // namespace testsupport
