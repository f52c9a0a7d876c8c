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
#include <map>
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

// A directed graph: each node and the nodes it points to.
using Graph = std::map<std::string, std::set<std::string>>;

// The first cycle a depth-first walk in name order meets, as the path that
// closes it ("a", "b", "a"); empty when the graph has none. Edges to nodes
// that are not keys of the graph are passed over.
std::vector<std::string> find_cycle(const Graph& graph);
// "cycle: a -> b -> a"
std::string cycle_text(const std::vector<std::string>& cycle);

// The targets of a graph that `cmake --graphviz` wrote whose names begin with
// `prefix`, with the links among them. Throws std::runtime_error on an edge
// between nodes the file never names.
Graph read_graphviz(std::istream& dot, const std::string& prefix);

// The problems, one line each, in a stable order; empty when the tree is
// layered. Quoted includes are resolved in root/include_dir.
std::vector<std::string> check(const std::filesystem::path& root, const std::filesystem::path& include_dir,
                               const std::vector<Module>& modules);

}  // namespace layers
