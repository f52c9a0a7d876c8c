// The scan's tile rows built for plain x86-64, or for any other processor.
#include "engine/matcher/scan_unit.hpp"

namespace engine::matcher {

Found scan_rows_portable(Scan& scan, int y0, int y1) { return scan_stripe<false>(scan, y0, y1); }

}  // namespace engine::matcher
