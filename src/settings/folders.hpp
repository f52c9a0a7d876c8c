#pragma once
// The program's two folders.

#include <filesystem>

namespace settings {

// The system temp folder on Windows; the user's own cache folder elsewhere.
// ORVANE_TEMP_DIR overrides it (tests). Created when missing.
std::filesystem::path temp_dir();
// The folder of the executable. ORVANE_PROGRAM_DIR overrides it (tests).
std::filesystem::path program_dir();

}  // namespace settings
