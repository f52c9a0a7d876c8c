#pragma once
// The matcher's vector types and helpers: the only home of compiler-specific
// vector code. GCC's and clang's vector extensions (vector_size types, their
// arithmetic, comparisons and ?:, __builtin_convertvector and
// __builtin_shufflevector) are the one form both compilers build; the hot
// loops are written on these types and built per instruction set by the
// target attributes around them (targets.hpp).
//
// A vector passed by value between functions of different targets would
// change the ABI (-Wpsabi): every helper here is always inlined, and the
// warning is off for the units that use them.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

// (Left off for the rest of the unit: templates instantiated at its end
// would warn again.)
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace engine::matcher::vec {

typedef float vf4 __attribute__((vector_size(16)));
typedef float vf8 __attribute__((vector_size(32)));   // eight floats: one AVX register, two SSE ones
typedef double vd4 __attribute__((vector_size(32)));
typedef int32_t vi4 __attribute__((vector_size(16)));
typedef int32_t vi8 __attribute__((vector_size(32)));
typedef uint32_t vu8 __attribute__((vector_size(32)));
typedef uint16_t vw8 __attribute__((vector_size(16)));
typedef uint16_t vw16 __attribute__((vector_size(32)));

// A vector read from `at` and one written there, at any alignment.
template <typename V>
[[gnu::always_inline]] inline V load(const void* at) {
    V v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store(void* at, V v) {
    std::memcpy(at, &v, sizeof v);
}

// The same for floats (vf8).
template <typename V>
[[gnu::always_inline]] inline V load_floats(const float* at) {
    return load<V>(at);
}

template <typename V>
[[gnu::always_inline]] inline void store_floats(float* at, V v) {
    store<V>(at, v);
}

// Eight lanes with each pair swapped (1 0 3 2 ...), and with the halves of
// each four swapped (2 3 0 1 ...): two steps of a maximum within fours.
template <typename V>
[[gnu::always_inline]] inline V swap_pairs(V v) {
    return __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}

template <typename V>
[[gnu::always_inline]] inline V swap_halves(V v) {
    return __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
}

}  // namespace engine::matcher::vec
