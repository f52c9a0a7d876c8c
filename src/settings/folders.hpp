#pragma once
// The program's two folders.

#include <filesystem>

namespace settings {

// The template cache folder: the system temp folder on Windows; the user's
// own cache folder elsewhere (an absolute XDG_CACHE_HOME, else ~/.cache from
// HOME or the password database). ORVANE_TEMP_DIR overrides it (tests).
// Created when missing. Empty when there is nowhere to put it: the program
// then runs without a cache (said once on standard error).
std::filesystem::path temp_dir();
// The folder of the executable. ORVANE_PROGRAM_DIR overrides it (tests).
std::filesystem::path program_dir();

}  // namespace settings
