#pragma once
// What each instruction set's build of the scan includes (scan_portable.cpp,
// scan_avx2.cpp): the stages, in the order that each needs the ones before
// it (README.md), every one inlined into the build that includes it. The
// haystack's sums, the plan's making, the block bound and the mask sums are
// units of their own.

#include "engine/matcher/bound_blocks.hpp"
#include "engine/matcher/haystack_cache.hpp"
#include "engine/matcher/mask_sums.hpp"
#include "engine/matcher/plan.hpp"
#include "engine/matcher/scan.hpp"
#include "engine/matcher/tuning.hpp"
#include "engine/matcher/window_sums.hpp"
#include "engine/matcher/unit.hpp"

#include "engine/matcher/bound_tiles-inl.hpp"
#include "engine/matcher/exact-inl.hpp"
#include "engine/matcher/bound_masks-inl.hpp"
#include "engine/matcher/bound_cover-inl.hpp"
#include "engine/matcher/scan_work-inl.hpp"
#include "engine/matcher/scan-inl.hpp"
#include "engine/matcher/scan_tiles-inl.hpp"
#include "engine/matcher/scan_positions-inl.hpp"
#include "engine/matcher/scan_cover-inl.hpp"
