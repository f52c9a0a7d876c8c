#pragma once
// The per-template plan (Prepared): what the exact score and each bound need
// of one template. Made by prepare.cpp, read by every bound and the scan.

#include "engine/matcher/haystack_cache.hpp"
#include "engine/matcher/matcher.hpp"
#include "engine/matcher/tuning.hpp"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

namespace {
using Boxes = Haystack::Cache::Boxes;
}  // namespace

namespace matcher {

// A template made ready for one matching: its pixels as integers for the
// exact score, and what the bound needs.
//
// The bound splits the counted pixels into parts: square blocks that the
// mask covers wholly, and the rest as one part (or, for small round masks,
// the rest in each strip of the mask's rows as a part). With w the
// template's weights (T centred per channel for TM_CCOEFF_NORMED, T under
// the mask for TM_CCORR_NORMED), part means m and window sums S over each part,
//   sum w*I = sum_parts m*S + sum_parts sum (w - m)(I - S/size)
//          <= sum_parts m*S + sqrt(spread of w about m * spread of I about its part means)
// by Cauchy-Schwarz. The block sums come from the haystack's shared box
// images, the rest from window sums (no mask) or mask runs (mask).
struct Prepared {
    MatchMethod method = MatchMethod::CcoeffNormed;
    int channels = 0, w = 0, h = 0;
    int64_t n = 0;  // pixels per channel
    bool masked = false;
    std::vector<uint8_t> t;  // h rows of w*channels values: T, or T*M when masked
    std::vector<uint8_t> m;  // the same layout, 1 where the mask counts (masked only)
    // t widened to 16 bits, and m as all-ones 16-bit lanes, for the SIMD sums.
    std::vector<int16_t> t16, m16;
    int64_t sumsq = 0;  // sum of t^2
    int64_t sum[4] = {0, 0, 0, 0};
    double nvar = 0;  // n * sum of (T - mean)^2 over all channels (exact)

    int block = BLOCK;  // side of the blocks
    struct Block {
        int dx, dy;
    };
    // Whether the last column or row of blocks overlaps the ones before
    // (unmasked TM_CCOEFF_NORMED templates whose sides the block size does
    // not divide): a pixel weighs only in the first block holding it, and
    // the bound takes the spread term block by block, from the roots.
    bool overlapped = false;
    // Overlapping blocks: the positions their bound leaves in are tested
    // again before their exact scores, from the blocks on the template's
    // grid (bounded as the blocks are) and the pixels that those leave in
    // the last columns and rows, which weigh exactly. Per part, where its
    // box lies from a window's first box (dy * stride + dx: in the box
    // planes of the block size, then in the pixels'), and T's weights'
    // means over it per channel (rounded to float); the blocks' roots of
    // the weights' spread about those, rounded up. For the allowance of
    // the test's float sums: the largest |mean|, the root of the sum of
    // the squared roots, and the relative allowance per unit of their terms.
    struct EdgeTest {
        std::vector<ptrdiff_t> at[2];
        std::vector<float> mean[2];  // (part * channels + c)
        std::vector<float> root;
        double max_mean = 0, spread_root = 0, slack = 0;
    };
    std::optional<EdgeTest> edges;
    // The block bound, which every other bound builds on; absent where
    // exact scores alone serve (TM_SQDIFF_NORMED, a mask whose channels
    // differ, a haystack smaller than a block): the whole blocks, the
    // weights' means over them and the roots of their spreads, and the
    // counted pixels they leave, as one part.
    struct BlockBound {
        std::vector<Block> blocks;      // whole blocks inside the mask
        std::vector<float> block_mean;  // (block * channels + c)
        // Per block, the square root of the weights' spread about block_mean
        // (all channels), rounded up to float.
        std::vector<float> block_root;
        int64_t rest_n = 0;  // counted pixels outside the whole blocks
        double rest_mean[4] = {0, 0, 0, 0};
        double spread = 0;    // squared deviations of the weights from their part means
        double max_mean = 0;  // largest |block mean|
        double margin = 0;    // relative rounding allowance of the float sums
    };
    std::optional<BlockBound> bound;
    struct Run {
        int dy, x0, x1;  // mask pixels [x0, x1) of template row dy
    };
    std::vector<Run> runs;  // masked only
    // The runs for the sums under the mask: a run that the next rows repeat
    // is taken once with them, as a rectangle of the integral images.
    struct Span {
        int dy0, dy1, x0, x1;  // mask pixels [x0, x1) of template rows [dy0, dy1)
    };
    std::vector<Span> spans;
    size_t single_spans = 0;  // the first spans, one row each
    int64_t counted = 0;      // pixels per channel that count (n without a mask)

    // The group bound over tiles of positions (TM_CCOEFF_NORMED whose blocks
    // cover the whole template): the weights' block means, the weights'
    // energy and an absolute allowance for the rounding of the bound's sums
    // and of the means to float.
    struct TilePlan {
        std::vector<float> mean;   // (block * channels + c), rounded to float for the vector sums
        double weight_energy = 0;  // sum of the weights squared: nvar / n
        double slack = 0;
        // Per block, the square root of the weights' spread about the block's
        // exact means (all channels), rounded up to float: Cauchy-Schwarz block
        // by block is much tighter than over all blocks at once, where the
        // detail of the window and of the template lies in different blocks.
        std::vector<float> root;
    };
    std::optional<TilePlan> tiles;
    // For the per-position bound by 16-bit multiply-adds (tiled templates
    // of blocks of BLOCK, with the roots): per block, where its packed sums
    // (Tiles::packed) lie from a position's, and T's words as those pair
    // them: T's block sums rounded to integers, then 4 times its root
    // rounded up. And what the rounding takes away: per channel the sum
    // over the blocks of T's exact block sums less the rounded ones
    // (times the window's channel mean, added back per position), and the
    // factor of the root of a window's n times variance that bounds the
    // rest (see packed_bound_span).
    struct Packed {
        std::vector<ptrdiff_t> at;
        std::vector<uint32_t> words;
        double shift[4] = {0, 0, 0, 0};
        double rest = 0;
        // Overlapping blocks (Prepared::edges): the blocks on the grid come
        // first in `at`, so many of them, and the same two for their sums
        // alone, which the test of the edges takes for its blocks.
        size_t grid = 0;
        double grid_shift[4] = {0, 0, 0, 0};
        double grid_rest = 0;
    };
    std::optional<Packed> packed;

    // Masked: the spread of T under the mask about its channel means, for the
    // bound from the window's sums under the mask alone.
    double mask_spread = 0;
    // Masked, with runs: the spans in strips, neighbouring single rows of
    // at most MAX_RUN16 pixels together (a rectangle is a strip of its own),
    // for the bound from the window's sums under the mask strip by strip:
    // where each strip's spans end, T's channel means over each strip, and
    // one over its pixels.
    std::vector<size_t> strip_end;
    std::vector<double> strip_mean;  // (strip * channels + c)
    std::vector<double> strip_inv_n;
    std::vector<float> strip_mean_f, strip_inv_n_f;  // the same, rounded to float
    // The strip bound, where its float sums are close enough to serve: T's
    // spread about its strip means, and the relative rounding allowance of
    // the bound's float sums.
    struct StripBound {
        double spread = 0;
        double slack = 0;
    };
    std::optional<StripBound> strip_bound;
    // Masked, with runs, where each block lies in one strip and the
    // blocks leave a rest: the rest split by the strips, each strip's rest
    // a part of its own. The blocks go strip by strip, up to block_end;
    // T's channel means over each strip's rest, and one over its pixels (0
    // where the blocks take the whole strip), in float as the bound takes
    // them.
    struct StripRests {
        std::vector<size_t> block_end;
        std::vector<float> mean;  // (strip * channels + c)
        std::vector<float> inv_n;
    };
    std::optional<StripRests> strip_rests;

    // For the SIMD sums of rows of at least 16 values, per template row whose
    // length is not a multiple of 16: the row's last 16 values of t16 and m16,
    // zero on the lanes that the row's whole 16-value chunks take already. And
    // per channel, 1 on the lanes of a row that belong to it: the whole
    // chunks' lanes, then the last chunk's (whole + 16 values a channel;
    // unmasked only).
    std::vector<int16_t> t16_tail, m16_tail, channel16;

    // The sum of t*I alone, as chunks of 16 values over each row's stretch
    // of non-zero weights: the chunk's byte offset from the window's first
    // pixel in the haystack, and its 16 weights (zero on the lanes that an
    // earlier chunk of the row takes). Made for rows of at least 16 values,
    // where it takes fewer chunks than whole rows; empty otherwise.
    std::vector<int32_t> dot_at;
    std::vector<int16_t> dot_weights;

    // A cover's whole blocks go row by row: each band of them side by side on
    // one row of the template, parts [begin, end), the first one at dx.
    struct CoverBand {
        int dy, dx;
        size_t begin, end;
        // Whether its energy is taken at once (Tiles::energies).
        bool at_once() const { return end - begin >= MIN_ENERGY_BAND; }
    };
    // Masked, with runs: every counted pixel in one part of a cover, for the
    // bound from the haystack's box sums alone (see cover_terms): the whole
    // blocks above (Cover::Whole), then blocks of PAIR_BLOCK packed into what
    // they leave (Cover::Pairs), then the pixels left (Cover::Pixels). Per
    // part, where its box lies from a window's first box in the box planes
    // of its size (dy * stride + dx); for the pairs and pixels, T's channel
    // means over it (exact in float: sums over 4 or 1 pixels) and, for the
    // pairs, the root of T's spread about them, rounded up to float (the
    // whole blocks' go in `words`). And T's energy outside the whole
    // blocks (an integer, exact).
    struct CoverPlan {
        std::vector<ptrdiff_t> at[3];
        std::vector<float> mean[3];  // (part * channels + c); none for Cover::Whole
        std::vector<float> root[2];  // Cover::Pairs only
        // The whole blocks' T as the packed sums take it (Tiles::packed): per
        // block, packed_words(channels) words of T's block sums and 4 times its
        // root rounded up.
        std::vector<uint32_t> words;
        // The whole blocks' places in rows of pair_row values, as the
        // larger sums of pairs of rows lie (cover_by_pairs), and how far past a
        // strip's last position they reach.
        std::vector<ptrdiff_t> pair_at;
        size_t pair_row = 0;
        int pair_reach = 0;
        double loose_energy = 0;
        double pixel_energy = 0;  // and in the single pixels
        std::vector<CoverBand> bands;
    };
    std::optional<CoverPlan> cover;
};

// The parts of a cover, in the order the bound takes them.

}  // namespace matcher

namespace {

using matcher::Prepared;

namespace Cover {
constexpr int Whole = 0, Pairs = 1, Pixels = 2;
constexpr int SIZE[3] = {BLOCK, PAIR_BLOCK, PIXEL_BLOCK};
}  // namespace Cover

}  // namespace

}  // namespace engine
