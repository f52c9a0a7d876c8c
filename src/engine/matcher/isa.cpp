#include "engine/matcher/isa.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

namespace engine::matcher {

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
constexpr bool X86 = true;
#else
constexpr bool X86 = false;
#endif

Isa detect() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))) return Isa::Portable;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq"))
        return Isa::Avx512;
    return Isa::Avx2;
#else
    return Isa::Portable;
#endif
}

// (From CPUID leaf 7, sub-leaf 1, EAX bit 4: clang 14 does not know the
// feature's name. Only asked where AVX2 is usable, so the system saves the
// registers it uses.)
bool has_avx_vnni() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && (eax & (1u << 4)) != 0;
#else
    return false;
#endif
}

bool has_avx512_vnni() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

Isa capped(Isa wanted) { return wanted < cpu_isa() ? wanted : cpu_isa(); }

Isa from_environment() {
    Isa wanted = Isa::Avx512;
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

ByteDot byte_dot() {
    static const bool avx_vnni = has_avx_vnni(), avx512_vnni = has_avx512_vnni();
    const Isa now = isa();
    if (now >= Isa::Avx2 && avx_vnni) return ByteDot::AvxVnni;
    if (now >= Isa::Avx512 && avx512_vnni) return ByteDot::Avx512Vnni;
    return ByteDot::None;
}

const char* isa_name(Isa isa) {
    switch (isa) {
        case Isa::Portable:
            return "portable";
        case Isa::Avx2:
            return "avx2";
        case Isa::Avx512:
            return "avx512";
    }
    return "portable";
}

bool parse_isa(const char* text, Isa& out) {
    for (Isa each : {Isa::Portable, Isa::Avx2, Isa::Avx512})
        if (std::strcmp(text, isa_name(each)) == 0) {
            out = each;
            return true;
        }
    return false;
}

}  // namespace engine::matcher
