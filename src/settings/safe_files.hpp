#pragma once
// Reading and replacing files in folders that other programs can write to
// (the template cache, the program folder): a reader never blocks on a FIFO
// or a device that sits under a file's name, and a writer never writes
// through a name that already exists, so a symbolic link planted under a
// cache name cannot redirect a download onto the file it points to.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// The whole file when it is a regular file (a link to one counts) of at most
// max_bytes; none otherwise (missing, a FIFO, a device, a folder, too large,
// unreadable), with the reason in *error when given. Never blocks on the open.
std::optional<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_bytes,
                                             std::string* error = nullptr);

// Puts bytes under the file's name in one step: they go to a fresh temporary
// file created exclusively in the same folder (never through an existing
// name), which is then renamed over the name. A link under the name is
// replaced by the new file; what it pointed to is left alone. False with the
// reason in *error when the folder cannot be written; the name is then as
// it was and no temporary file remains.
bool replace_file(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr);

}  // namespace settings
