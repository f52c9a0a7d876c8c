#include "engine/matcher/isa.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace engine::matcher {

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
constexpr bool X86 = true;
#else
constexpr bool X86 = false;
#endif

Isa detect() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Isa::Avx2;
#endif
    return Isa::Portable;
}

Isa capped(Isa wanted) { return wanted < cpu_isa() ? wanted : cpu_isa(); }

Isa from_environment() {
    Isa wanted = Isa::Avx2;
    const char* text = std::getenv("ORVANE_MATCHER_ISA");
    if (text && *text) parse_isa(text, wanted);  // an unknown name leaves the processor's best
    return capped(wanted);
}

}  // namespace

// Relaxed: the value is set before matching starts, and any value is a valid one.
std::atomic<int> detail::chosen_isa{-1};

Isa detail::choose_isa() {
    int expected = -1;
    chosen_isa.compare_exchange_strong(expected, static_cast<int>(from_environment()), std::memory_order_relaxed);
    return static_cast<Isa>(chosen_isa.load(std::memory_order_relaxed));
}

Isa cpu_isa() {
    static const Isa best = X86 ? detect() : Isa::Portable;
    return best;
}

Isa set_isa(Isa wanted) {
    const Isa set = capped(wanted);
    detail::chosen_isa.store(static_cast<int>(set), std::memory_order_relaxed);
    return set;
}

const char* isa_name(Isa isa) {
    switch (isa) {
        case Isa::Portable:
            return "portable";
        case Isa::Avx2:
            return "avx2";
    }
    return "portable";
}

bool parse_isa(const char* text, Isa& out) {
    for (Isa each : {Isa::Portable, Isa::Avx2})
        if (std::strcmp(text, isa_name(each)) == 0) {
            out = each;
            return true;
        }
    return false;
}

}  // namespace engine::matcher
