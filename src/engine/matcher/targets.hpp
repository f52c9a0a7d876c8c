#pragma once
// The target attributes of the matcher's builds per instruction set, and the
// helpers that pick a build by the process's one choice (isa.hpp).
//
// Each hot loop is an always-inlined function without a target, wrapped in
// one small function per instruction set that carries the target (and, on
// processors other than x86, in none): the wrapper is the build, and the
// dispatch below calls the one that the choice allows.

#include "engine/matcher/isa.hpp"

namespace engine::matcher {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Whether the chosen set allows the AVX2 builds (with FMA).
[[gnu::always_inline]] inline bool has_avx2() { return isa_at_least(Isa::Avx2); }
#endif

}  // namespace engine::matcher
