#pragma once
// The block bound (bound_blocks.cpp): each position's bound from its own
// block sums, row by row; and the tile bound's last step, which it shares.

#include "engine/matcher/plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace matcher {

// Positions [from, to) of row y, whose work arrays hold `limit` positions
// (see bound_blocks.cpp).
void block_row(const Prepared& p, const Boxes& hc, int y, int from, int to, int limit, float* dot, float* sq,
               float* const* part, float* energy, const float* strips, const float* roots);

}  // namespace matcher

namespace {

using matcher::block_row;

// The bound of a tile's scores from the bound of their numerators (top) and
// the tile's smallest window variance (n times the centred energy; 0 when
// every window is flat). Flat windows score 0; a tile of nothing else
// scores 0. Below zero, the score is below zero whatever the denominator.
// (Written without branches, so that tile rows vectorise.)
inline double tile_bound(const Prepared& p, double top, double min_nvar) {
    const double least = std::max(min_nvar, std::numeric_limits<double>::min());
    const double over = top / std::sqrt(p.tiles->weight_energy * least / static_cast<double>(p.n));
    return ((min_nvar > 0) & (top > 0)) ? over * (1 + 1e-9) : 0.0;
}

}  // namespace

}  // namespace engine
