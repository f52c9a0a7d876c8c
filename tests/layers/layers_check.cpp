#include "layers_check.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace layers {
namespace {

std::string generic(const fs::path& p) { return p.lexically_normal().generic_string(); }

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".hpp"; }

// The quoted includes of a file, in order.
std::vector<std::string> quoted_includes(const fs::path& file) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, include_line)) out.push_back(m[1]);
    return out;
}

// Depth-first from `at`; true with the closing path in `path` when it meets
// a node that is still on the path.
bool walk(const std::string& at, const Graph& graph, std::map<std::string, int>& state,
          std::vector<std::string>& path) {
    state[at] = 1;
    path.push_back(at);
    for (const std::string& next : graph.at(at)) {
        if (!graph.count(next)) continue;
        if (state[next] == 1) {
            path.erase(path.begin(), std::find(path.begin(), path.end(), next));
            path.push_back(next);
            return true;
        }
        if (state[next] == 0 && walk(next, graph, state, path)) return true;
    }
    path.pop_back();
    state[at] = 2;
    return false;
}

}  // namespace

std::vector<std::string> find_cycle(const Graph& graph) {
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    for (const auto& entry : graph) {
        if (state[entry.first] != 0) continue;
        std::vector<std::string> path;
        if (walk(entry.first, graph, state, path)) return path;
    }
    return {};
}

std::string cycle_text(const std::vector<std::string>& cycle) {
    std::string text = "cycle: ";
    for (std::size_t i = 0; i < cycle.size(); ++i) text += (i ? " -> " : "") + cycle[i];
    return text;
}

Graph read_graphviz(std::istream& dot, const std::string& prefix) {
    // The two kinds of line that matter:  "node3" [ label = "orvane_a", ... ];
    // and  "node3" -> "node5" ...  (the legend's nodes are not quoted).
    static const std::regex node_line(R"re(^\s*"([^"]+)"\s*\[\s*label\s*=\s*"([^"]*)")re");
    static const std::regex edge_line(R"re(^\s*"([^"]+)"\s*->\s*"([^"]+)")re");
    std::map<std::string, std::string> label;
    std::vector<std::pair<std::string, std::string>> edges;
    std::string line;
    std::smatch m;
    while (std::getline(dot, line)) {
        if (std::regex_search(line, m, edge_line))
            edges.emplace_back(m[1], m[2]);
        else if (std::regex_search(line, m, node_line))
            label[m[1]] = m[2];
    }
    auto ours = [&](const std::string& name) { return name.rfind(prefix, 0) == 0; };
    Graph graph;
    for (const auto& [id, name] : label)
        if (ours(name)) graph[name];
    for (const auto& [from, to] : edges) {
        auto f = label.find(from);
        auto t = label.find(to);
        if (f == label.end() || t == label.end())
            throw std::runtime_error("graphviz: an edge " + from + " -> " + to + " between nodes it does not name");
        if (ours(f->second) && ours(t->second)) graph[f->second].insert(t->second);
    }
    return graph;
}

std::vector<Module> read_manifest(std::istream& in) {
    std::vector<Module> out;
    Module current;
    bool open = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "module" || key == "absent") {
            if (open) throw std::runtime_error("manifest: \"" + line + "\" inside a module");
            current = Module{};
            current.name = value;
            current.absent = key == "absent";
            open = true;
        } else if (open && key == "dir") {
            current.dir = value;
        } else if (open && key == "src") {
            current.sources.push_back(value);
        } else if (open && key == "dep") {
            current.deps.insert(value);
        } else if (open && key == "end") {
            out.push_back(std::move(current));
            open = false;
        } else {
            throw std::runtime_error("manifest: cannot read \"" + line + "\"");
        }
    }
    if (open) throw std::runtime_error("manifest: the last module has no end");
    return out;
}

std::vector<std::string> check(const fs::path& root, const fs::path& include_dir, const std::vector<Module>& modules) {
    std::vector<std::string> problems;
    std::map<std::string, const Module*> by_name;
    std::map<std::string, const Module*> owner;  // a file (relative to the root) and its module
    std::vector<std::string> absent_dirs;
    for (const Module& m : modules) {
        by_name[m.name] = &m;
        if (m.absent) absent_dirs.push_back(generic(m.dir) + "/");
        for (const std::string& s : m.sources) {
            const std::string file = generic(m.dir / s);
            if (!owner.emplace(file, &m).second)
                problems.push_back(file + ": listed by " + owner[file]->name + " and by " + m.name);
        }
    }
    auto in_absent = [&](const std::string& file) {
        return std::any_of(absent_dirs.begin(), absent_dirs.end(),
                           [&](const std::string& d) { return file.rfind(d, 0) == 0; });
    };

    // Every source file under the include folder is some module's.
    std::vector<std::string> unlisted;
    for (const auto& entry : fs::recursive_directory_iterator(root / include_dir)) {
        if (!entry.is_regular_file() || !is_source(entry.path())) continue;
        const std::string file = generic(fs::relative(entry.path(), root));
        if (!owner.count(file) && !in_absent(file)) unlisted.push_back(file + ": in no module's SOURCES");
    }
    std::sort(unlisted.begin(), unlisted.end());
    problems.insert(problems.end(), unlisted.begin(), unlisted.end());

    // Each module's includes against its DEPS.
    for (const Module& m : modules) {
        if (m.absent) continue;
        std::set<std::string> used;
        for (const std::string& s : m.sources) {
            const std::string file = generic(m.dir / s);
            if (!fs::exists(root / file)) {
                problems.push_back(m.name + ": lists " + file + ", which does not exist");
                continue;
            }
            for (const std::string& inc : quoted_includes(root / file)) {
                const std::string target = generic(include_dir / inc);
                auto it = owner.find(target);
                if (it == owner.end()) {
                    if (in_absent(target)) continue;
                    problems.push_back(file + ": includes \"" + inc + "\", which no module lists");
                    continue;
                }
                const Module* of = it->second;
                if (of == &m) continue;
                used.insert(of->name);
                if (!m.deps.count(of->name))
                    problems.push_back(file + ": includes \"" + inc + "\" of " + of->name + ", which the DEPS of " +
                                       m.name + " do not name");
            }
        }
        for (const std::string& dep : m.deps) {
            auto it = by_name.find(dep);
            if (it == by_name.end())
                problems.push_back(m.name + ": DEPS name " + dep + ", which is no module");
            else if (!used.count(dep))
                problems.push_back(m.name + ": DEPS name " + dep + ", whose headers it does not include");
        }
    }

    // The declared graph among the modules built here (find_cycle passes
    // over the others).
    Graph graph;
    for (const auto& [name, m] : by_name)
        if (!m->absent) graph[name] = m->deps;
    if (const auto cycle = find_cycle(graph); !cycle.empty()) problems.push_back(cycle_text(cycle));
    return problems;
}

}  // namespace layers
