#pragma once
// The build's layering, checked: every module's #include "x/..." lines name
// exactly the modules its DEPS declare, the declared graph has no cycle, and
// every source file under the include folder belongs to a module.
//
// The modules come from the manifest CMake writes (orvane_write_manifest):
//   module <target> | absent <target>
//   dir <folder, relative to the tree's root>
//   src <file, relative to dir>      (any number)
//   dep <target>                     (any number)
//   end

#include <filesystem>
#include <istream>
#include <set>
#include <string>
#include <vector>

namespace layers {

struct Module {
    std::string name;
    std::filesystem::path dir;  // relative to the root
    std::vector<std::string> sources;
    std::set<std::string> deps;
    // Not built for this system (the other backend): its folder is skipped
    // and its headers may be included.
    bool absent = false;
};

// Throws std::runtime_error on a line it does not understand.
std::vector<Module> read_manifest(std::istream& in);

// The problems, one line each, in a stable order; empty when the tree is
// layered. Quoted includes are resolved in root/include_dir.
std::vector<std::string> check(const std::filesystem::path& root, const std::filesystem::path& include_dir,
                               const std::vector<Module>& modules);

}  // namespace layers
