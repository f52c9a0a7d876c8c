#pragma once
// The target attributes of the matcher's builds per instruction set, and the
// helpers that pick a build by the process's one choice (isa.hpp).
//
// Each hot loop is an always-inlined function without a target, wrapped in
// one small function per instruction set that carries the target (and, on
// processors other than x86, in none): the wrapper is the build, and the
// dispatch below calls the one that the choice allows.

#include "engine/matcher/isa.hpp"

// GCC's choice of vector width within an AVX-512 build. Clang takes it from
// its command line only: there the builds use its default width.
#if defined(__clang__)
#define MATCHER_PREFER_256 ""
#define MATCHER_PREFER_512 ""
// (Clang contracts no multiply-add here: the matcher's units are built with
// -ffp-contract=off.)
#define MATCHER_NO_FP_CONTRACT
#else
#define MATCHER_PREFER_256 ",prefer-vector-width=256"
#define MATCHER_PREFER_512 ",prefer-vector-width=512"
// A bound that must round as written: no multiply-add contracted.
#define MATCHER_NO_FP_CONTRACT , optimize("fp-contract=off")
#endif

namespace engine::matcher {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Whether the chosen set allows the AVX2 builds (with FMA), and the AVX-512 ones.
[[gnu::always_inline]] inline bool has_avx2() { return isa_at_least(Isa::Avx2); }
[[gnu::always_inline]] inline bool has_avx512() { return isa_at_least(Isa::Avx512); }
#endif

}  // namespace engine::matcher
