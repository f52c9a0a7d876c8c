#pragma once
// The block bound (bound_blocks.cpp): each position's bound from its own
// block sums, row by row; and the tile bound's last step, which it shares.

#include "engine/matcher/plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace engine {

namespace matcher {

// The block sums that rows of positions share (templates with block_rows
// of at least 2: unmasked TM_CCORR_NORMED ones with a rest): row y's blocks
// of block row j lie in box row y + j * B, which is also row y + B's box
// row of block row j - 1.
// Per box row, over one row of blocks: the unweighted sums (squared block
// sums, block sums of squares and per channel) and the weighted sums with
// the means of each block row but the last (the last one's are wanted only
// when the box row is new). Kept for the last (block_rows - 1) * B + 1 box
// rows that a thread's stripe has made, at positions [0, nx). The float sums
// come in another order than block_row_vec's, which the bound's allowance
// covers (it holds for any order of their terms).
struct SharedBlockRows {
    int kept = 0;
    size_t stride = 0;           // floats per sum of one box row
    size_t per_row = 0;          // floats per kept row
    std::vector<float> sums;     // per kept row: the weighted ones, squared, energy, then each channel's
    std::vector<int> row_of;     // the box row that each keeps (-1: none)
    std::vector<float> squares;  // the squared block sums of the box row being made

    void reset(int block_rows, int B, int C, int nx, int width) {
        kept = (block_rows - 1) * B + 1;
        stride = static_cast<size_t>(nx);
        per_row = static_cast<size_t>(block_rows + 1 + C) * stride;
        if (sums.size() < per_row * kept) sums.resize(per_row * kept);
        row_of.assign(static_cast<size_t>(kept), -1);
        if (squares.size() < static_cast<size_t>(nx + width)) squares.resize(static_cast<size_t>(nx + width));
    }
    float* of(int r) { return sums.data() + static_cast<size_t>(r % kept) * per_row; }
};

// Positions [from, to) of row y, whose work arrays hold `limit` positions
// (see bound_blocks.cpp).
void block_row(const Prepared& p, const Boxes& hc, int y, int from, int to, int limit, float* dot, float* sq,
               float* const* part, float* energy, const float* strips, const float* roots, SharedBlockRows* share);

}  // namespace matcher

namespace {

using matcher::block_row;
using matcher::SharedBlockRows;

// The bound of a tile's scores from the bound of their numerators (top) and
// the tile's smallest window variance (n times the centred energy; 0 when
// every window is flat). Flat windows score 0; a tile of nothing else
// scores 0. Below zero, the score is below zero whatever the denominator.
// (Written without branches, so that tile rows vectorise.)
inline double tile_bound(const Prepared& p, double top, double min_nvar) {
    const double least = std::max(min_nvar, std::numeric_limits<double>::min());
    const double over = top / std::sqrt(p.weight_energy * least / static_cast<double>(p.n));
    return ((min_nvar > 0) & (top > 0)) ? over * (1 + 1e-9) : 0.0;
}

}  // namespace

}  // namespace engine
