// The layering check: the real tree passes it, and a small fixture tree shows
// each fault it reports (an undeclared include, a declared module never
// included, a cycle, a file in no module, a listed file that is gone). The
// target graph that `cmake --graphviz` reports for the build has no cycle
// among the orvane_* targets either.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers_check.hpp"

namespace {

std::vector<layers::Module> parse(const std::string& text) {
    std::istringstream in(text);
    return layers::read_manifest(in);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(Layers, TheModulesIncludeExactlyWhatTheirDepsDeclareAndFormNoCycle) {
    std::ifstream in(ORVANE_MODULES_MANIFEST);
    ASSERT_TRUE(in) << ORVANE_MODULES_MANIFEST;
    const auto modules = layers::read_manifest(in);
    ASSERT_GT(modules.size(), 10u);
    const auto problems = layers::check(ORVANE_SOURCE_DIR, "src", modules);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

const char* const LOW = "module low\ndir src/low\nsrc low.hpp\nsrc low.cpp\nend\n";
const char* const MID = "module mid\ndir src/mid\nsrc mid.hpp\ndep low\nend\n";
const char* const HIGH = "module high\ndir src/high\nsrc high.cpp\nsrc sneaky.cpp\ndep mid\ndep low\nend\n";

struct Case {
    const char* what;
    std::string manifest;
    std::vector<std::string> problems;
};

TEST(Layers, TheFixtureShowsEachFault) {
    const std::vector<Case> cases = {
        {"layered", std::string(LOW) + MID + HIGH, {}},
        {"an include the DEPS do not name",
         std::string(LOW) + MID + "module high\ndir src/high\nsrc high.cpp\nsrc sneaky.cpp\ndep mid\nend\n",
         {"src/high/sneaky.cpp: includes \"low/low.hpp\" of low, which the DEPS of high do not name"}},
        {"a module declared but never included, closing a cycle",
         "module low\ndir src/low\nsrc low.hpp\nsrc low.cpp\ndep mid\nend\n" + std::string(MID) + HIGH,
         {"low: DEPS name mid, whose headers it does not include", "cycle: low -> mid -> low"}},
        {"a file in no module",
         std::string(LOW) + MID + "module high\ndir src/high\nsrc high.cpp\ndep mid\ndep low\nend\n",
         {"src/high/sneaky.cpp: in no module's SOURCES", "high: DEPS name low, whose headers it does not include"}},
        {"a listed file that is gone, a DEPS entry that is no module",
         std::string(LOW) + MID +
             "module high\ndir src/high\nsrc high.cpp\nsrc sneaky.cpp\nsrc gone.cpp\ndep mid\ndep low\ndep "
             "lower\nend\n",
         {"high: lists src/high/gone.cpp, which does not exist", "high: DEPS name lower, which is no module"}},
        {"a module not built here: its folder is skipped, its headers may be included",
         std::string(LOW) + "absent mid\ndir src/mid\nend\n" +
             "module high\ndir src/high\nsrc high.cpp\nsrc sneaky.cpp\ndep low\nend\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(layers::check(LAYERS_FIXTURE_DIR, "src", parse(c.manifest)), c.problems);
    }
}

TEST(Layers, AManifestLineItDoesNotKnowIsAnError) {
    EXPECT_THROW(parse("module a\ndir src/a\nsource a.cpp\nend\n"), std::runtime_error);
    EXPECT_THROW(parse("module a\ndir src/a\n"), std::runtime_error);
    EXPECT_THROW(parse("src a.cpp\n"), std::runtime_error);
}

// A graph as `cmake --graphviz` writes it: a legend, then the targets (a
// label each) and their links.
std::string dot(const std::string& body) {
    return "digraph \"Orvane\" {\nnode [\n  fontsize = \"12\"\n];\nsubgraph clusterLegend {\n"
           "  legendNode0 [ label = \"Executable\", shape = egg ];\n"
           "  legendNode1 [ label = \"Static Library\", shape = octagon ];\n"
           "  legendNode0 -> legendNode1 [ style = solid ];\n}\n" +
           body + "}\n";
}

const char* const NODES =
    "    \"node0\" [ label = \"orvane_a\", shape = octagon ];\n"
    "    \"node1\" [ label = \"orvane_b\", shape = octagon ];\n"
    "    \"node2\" [ label = \"Qt5::Widgets\", shape = doubleoctagon ];\n"
    "    \"node3\" [ label = \"orvane_c\", shape = octagon ];\n"
    "    \"node4\" [ label = \"unit_a_test\", shape = egg ];\n";

TEST(Graphviz, TheCycleFinderReadsTheTargetGraphCMakeWrites) {
    struct DotCase {
        const char* what;
        std::string edges;
        std::string problem;  // empty: no cycle
    };
    const std::vector<DotCase> cases = {
        {"layered, with outside libraries and a test",
         "    \"node0\" -> \"node1\"  // orvane_a -> orvane_b\n"
         "    \"node1\" -> \"node3\" [ style = dotted ] // orvane_b -> orvane_c\n"
         "    \"node0\" -> \"node2\"  // orvane_a -> Qt5::Widgets\n"
         "    \"node4\" -> \"node0\"  // unit_a_test -> orvane_a\n",
         ""},
        {"a cycle among the modules, through an interface link",
         "    \"node0\" -> \"node1\"  // orvane_a -> orvane_b\n"
         "    \"node1\" -> \"node3\" [ style = dotted ] // orvane_b -> orvane_c\n"
         "    \"node3\" -> \"node0\" [ style = dashed ] // orvane_c -> orvane_a\n",
         "cycle: orvane_a -> orvane_b -> orvane_c -> orvane_a"},
        {"a module that links itself", "    \"node1\" -> \"node1\"  // orvane_b -> orvane_b\n",
         "cycle: orvane_b -> orvane_b"},
        {"a loop through targets that are not ours is not the modules' business",
         "    \"node2\" -> \"node4\"  // Qt5::Widgets -> unit_a_test\n"
         "    \"node4\" -> \"node2\"  // unit_a_test -> Qt5::Widgets\n"
         "    \"node0\" -> \"node2\"  // orvane_a -> Qt5::Widgets\n",
         ""},
    };
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(dot(NODES + c.edges));
        const layers::Graph graph = layers::read_graphviz(in, "orvane_");
        EXPECT_EQ(graph.size(), 3u) << "orvane_a, orvane_b and orvane_c";
        const auto cycle = layers::find_cycle(graph);
        EXPECT_EQ(cycle.empty() ? std::string() : layers::cycle_text(cycle), c.problem);
    }
    std::istringstream unnamed(dot(std::string(NODES) + "    \"node0\" -> \"node9\"  // orvane_a -> ?\n"));
    EXPECT_THROW(layers::read_graphviz(unnamed, "orvane_"), std::runtime_error);
}

// The graph comes from a fresh `cmake --graphviz` of this source tree, which
// ctest runs first (tests/layers/graphviz.cmake) and names in ORVANE_GRAPHVIZ_DOT.
TEST(Graphviz, TheBuildsTargetGraphHasNoCycleAmongTheOrvaneTargets) {
    const char* path = std::getenv("ORVANE_GRAPHVIZ_DOT");
    ASSERT_NE(path, nullptr) << "ORVANE_GRAPHVIZ_DOT is not set: run this test through ctest";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    const layers::Graph graph = layers::read_graphviz(in, "orvane_");
    ASSERT_GT(graph.size(), 10u) << "the graph names the modules";
    std::size_t links = 0;
    for (const auto& entry : graph) links += entry.second.size();
    EXPECT_GT(links, graph.size()) << "and their links";
    ASSERT_TRUE(graph.count("orvane_a") && graph.count("orvane_platform"));
    EXPECT_TRUE(graph.at("orvane_a").count("orvane_engine")) << "the main window links the engine";
    const auto cycle = layers::find_cycle(graph);
    EXPECT_TRUE(cycle.empty()) << layers::cycle_text(cycle);
}

}  // namespace
