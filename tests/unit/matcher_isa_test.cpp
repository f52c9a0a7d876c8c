// The matcher's one choice of instruction set: names and the processor's cap.
#include "engine/matcher/isa.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace engine::matcher;

TEST(MatcherIsa, NamesReadBackAndOthersAreRefused) {
    for (Isa each : {Isa::Portable, Isa::Avx2}) {
        Isa read = Isa::Portable;
        ASSERT_TRUE(parse_isa(isa_name(each), read)) << isa_name(each);
        EXPECT_EQ(read, each);
    }
    for (const char* other : {"", "AVX2", "avx", "avx512", "sse2"}) {
        Isa read = Isa::Avx2;
        EXPECT_FALSE(parse_isa(other, read)) << other;
        EXPECT_EQ(read, Isa::Avx2) << other;
    }
}

TEST(MatcherIsa, TheChoiceIsCappedByTheProcessor) {
    const Isa before = isa();
    EXPECT_LE(before, cpu_isa());
    for (Isa wanted : {Isa::Avx2, Isa::Portable}) {
        EXPECT_EQ(set_isa(wanted), std::min(wanted, cpu_isa()));
        EXPECT_EQ(isa(), std::min(wanted, cpu_isa()));
    }
    set_isa(before);
    EXPECT_EQ(isa(), before);
}

}  // namespace
