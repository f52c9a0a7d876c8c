// The scan's bands of rows under a cover, built for plain x86-64, or for any other processor.
#include "engine/matcher/scan_unit.hpp"

namespace engine::matcher {

Found scan_cover_portable(Scan& scan, int y0, int y1) { return scan_stripe<true>(scan, y0, y1); }

}  // namespace engine::matcher
