#pragma once
#include <atomic>
// The instruction set the matcher's hot loops run with, chosen once per
// process: the most the processor has, or less where ORVANE_MATCHER_ISA
// (portable or avx2) asks for less. Tests set it with set_isa.
// The table of what each set builds is in README.md.

namespace engine::matcher {

enum class Isa {
    Portable,  // the compiler's own vector code for plain x86-64 (or any other processor)
    Avx2,      // AVX2 with FMA
};

// The most this processor runs.
Isa cpu_isa();

namespace detail {
// The chosen set, -1 until the first call of isa() reads the environment.
extern std::atomic<int> chosen_isa;
Isa choose_isa();
}  // namespace detail

// The chosen set: ORVANE_MATCHER_ISA (read once) or set_isa, capped by
// cpu_isa(). Read at every call site that picks a build: a load and a test.
inline Isa isa() {
    const int chosen = detail::chosen_isa.load(std::memory_order_relaxed);
    return chosen >= 0 ? static_cast<Isa>(chosen) : detail::choose_isa();
}

// Chooses `wanted`, capped by the processor; says what was chosen. Meant for
// tests, between matches (not while another thread matches).
Isa set_isa(Isa wanted);

// "portable", "avx2"; and back (false for any other text).
const char* isa_name(Isa isa);
bool parse_isa(const char* text, Isa& out);

// The chosen set is at least `level`.
inline bool isa_at_least(Isa level) { return isa() >= level; }

}  // namespace engine::matcher
