// The layering check: the real tree passes it, and a small fixture tree shows
// each fault it reports (an undeclared include, a declared module never
// included, a cycle, a file in no module, a listed file that is gone).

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
             "module high\ndir src/high\nsrc high.cpp\nsrc sneaky.cpp\nsrc gone.cpp\ndep mid\ndep low\ndep lower\nend\n",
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

}  // namespace
