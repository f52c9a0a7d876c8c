// The scan's bands of rows under a cover, built for AVX2 (without FMA: the same roundings as the plain build).
#include "engine/matcher/scan_unit.hpp"

namespace engine::matcher {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) Found scan_cover_avx2(Scan& scan, int y0, int y1) {
    return scan_stripe<true>(scan, y0, y1);
}
#endif

}  // namespace engine::matcher
