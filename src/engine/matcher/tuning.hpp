#pragma once
// The matcher's tuning constants, each with the reason for its value (the
// measurements behind them are in README.md). Read by both of its units.

#include "engine/matcher/targets.hpp"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <limits>

namespace engine {

namespace {

// Sides of the square blocks whose sums bound a position's score: the
// small ones fit masks and small icons, the large ones make the bound four
// times cheaper on large opaque templates, and the odd ones fit opaque
// templates whose sides the small ones do not divide (as the bar anchor).
constexpr int BLOCK = 4;
constexpr int LARGE_BLOCK = 8;
constexpr int ODD_BLOCK = 3;
// And the sizes that cover the pixels a mask's blocks leave: pairs of
// pixels in both directions, then single pixels.
constexpr int PAIR_BLOCK = 2;
constexpr int PIXEL_BLOCK = 1;
// Words of packed 16-bit sums per block position (Tiles::packed): the
// channels' block sums and the root, two to a word.
constexpr int packed_words(int C) { return (C + 2) / 2; }
// The cover's whole blocks whose 16-bit products a 32-bit sum can take: a
// block adds less than 5 * 4096^2 to it (four channels' sums and the root,
// each below 4096).
constexpr size_t PACKED_RUN = 16;
// Thresholds below this leave so many positions to rule out that finer
// bounds pay for themselves.
constexpr double FINE_BELOW = 0.7;
// Side of the square tiles of positions that one group bound covers.
constexpr int TILE = 4;  // the tile-minimum loop is written out for 4
// Where the tiles' pools take a block at dx (or dy) of a template: its own
// place on the tiles' grid, or for an overlapping last block of a template
// whose side the block size does not divide, the next place on the grid.
// There the block reaches past the template; the pixels it holds are the
// same (those its neighbour before does not), and the others weigh nothing
// either way, so its weights' mean and root are its own. The positions of
// a tile then meet its box positions in one tile, as every other block's,
// but at the last positions of a row or column, where they pass the box
// planes (see Scan::tiles_whole).
constexpr int on_tile_grid(int d) { return (d + TILE - 1) / TILE * TILE; }

// Rows of positions where the bound of overlapping blocks leaves fewer than
// so many have exact scores without the test of the pixels those leave.
constexpr int EDGE_MIN_LEFT = 16;
// Blocks whose terms of the group bound are added up in float before double.
constexpr int TILE_CHUNK = 16;
// Templates of at least so many blocks, whose tile bound costs much, bound
// groups of four tiles first with a positive cutoff: one group bound costs
// as much as one tile bound and rules out most of a screen that the
// template is not on.
constexpr size_t MIN_GROUP_BLOCKS = 128;
// The guide to where the best score lies: the side of the blocks it
// averages, the padding of its rows (the positions of a row go 64 at a
// time), and how many of its best positions get exact scores.
constexpr int COARSE = 4;
constexpr int COARSE_PAD = 64;
constexpr int COARSE_PICKS = 32;
// The largest templates (in averaged values) that a threshold test guides:
// up to 23 x 23 pixels of 3 channels: beyond, the guide costs more than it
// saves of a test of an absent icon (README.md, measurement log).
constexpr int64_t MAX_FIRST_GUIDE_TERMS = 75;
constexpr double NO_CUTOFF = -std::numeric_limits<double>::infinity();
// A score this close to 1, the largest there is, is a perfect match: a later
// position could pass it by the roundings alone.
constexpr double PERFECT = 1 - 1e-12;
// Unit roundoff of float, for the error margins of the float block sums.
constexpr double FLOAT_EPS = 1.2e-7;
constexpr int64_t MAX_TEMPLATE_PIXELS = 4'000'000;
// The cover's bound goes through bands of so many rows of positions, a
// strip of so many positions at a time.
constexpr int COVER_ROWS = 32;
constexpr int COVER_STRIP = 128;
// Where the whole blocks leave at most one position in so many of a strip,
// the exact scores of those cost less than the other parts of the cover,
// which are then not summed there (README.md, measurement log).
constexpr int COVER_SPARSE = 32;
// The least whole blocks of a cover for which they bound pairs of rows
// before single rows: fewer lose by it (README.md, measurement log).
constexpr size_t MIN_PAIR_BLOCKS = 32;
// The most whole blocks of a cover's band, whose energy (below 4 * 16 *
// 255^2 a block) then stays below 2^31; and the fewest whose energy is
// taken at once (Tiles::energies) rather than block by block: below that,
// the running sums would cost about what they save (measured).
constexpr size_t MAX_BAND_BLOCKS = 512;
constexpr size_t MIN_ENERGY_BAND = 5;

// The float nearest above v (or v itself): for bounds that rounding to
// float must not lower.
inline float float_above(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}
// Chunks of 16 values of a template's rows whose products a 32-bit lane of
// two accumulators can sum (each chunk adds at most 2 * 255^2 to a lane).
constexpr size_t MAX_DOT_CHUNKS = 16384;
// Rows of a mask with the same run that its sums take as one rectangle.
constexpr int MIN_RECT_ROWS = 8;
// The widest run whose sum per channel fits 16 bits (257 * 255 = 65535).
constexpr int MAX_RUN16 = 257;
// The most strips whose sums the block bound takes one by one, and the
// smallest share of a mask's pixels outside the blocks (one in so many)
// for which it does.
constexpr size_t MAX_REST_STRIPS = 4;
constexpr int64_t MIN_REST_SHARE = 6;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The hot loops are built for plain x86-64 and for AVX2 with FMA, and chosen
// by the one instruction set of the process (targets.hpp).
using matcher::has_avx2;
#endif

}  // namespace

}  // namespace engine
