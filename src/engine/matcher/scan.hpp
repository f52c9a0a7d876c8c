#pragma once
// The scan's face to the search (matcher.cpp): what a search asks and what
// it finds, the scan of one template over one haystack, and its rows scanned
// by the build of each instruction set, a unit of its own each
// (scan_portable.cpp, scan_avx2.cpp: scan_unit.hpp).

#include "engine/matcher/haystack_cache.hpp"
#include "engine/matcher/matcher.hpp"
#include "engine/matcher/plan.hpp"
#include "engine/matcher/tuning.hpp"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace engine::matcher {

enum class Goal { Best, First, All };

struct Request {
    Goal goal = Goal::Best;
    double threshold = NO_CUTOFF;  // scores below it do not count
    // The least score that may count: a listing compares scores rounded to
    // float with the threshold rounded to float, so it takes scores this
    // much below the threshold too.
    double least() const { return goal == Goal::All ? threshold - 1e-6 : threshold; }
};

struct Found {
    bool any = false;
    double score = 0;
    cv::Point loc;
    std::vector<MatchResult> all;
};

// Whether a is a better answer than b for the method (ties go to the first in row-major order).
inline bool better(MatchMethod method, double a, cv::Point la, double b, cv::Point lb) {
    if (a != b) return method == MatchMethod::SqdiffNormed ? a < b : a > b;
    return la.y != lb.y ? la.y < lb.y : la.x < lb.x;
}

inline void raise_to(std::atomic<double>& value, double candidate) {
    double seen = value.load(std::memory_order_relaxed);
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
    }
}

// One template's scan of one haystack, which its stripes of rows share.
struct Scan {
    const Prepared& p;
    const cv::Mat& img;
    const Haystack::Cache& hc;
    const Haystack::Cache::Boxes* boxes;        // of the template's block size, when it is bounded
    const Haystack::Cache::Tiles* tiles;        // their tiles, when the group bound applies
    const Haystack::Cache::Integral* integral;  // when the window sums fit its 32 bits
    Request req;
    int nx, ny;
    // Whether the per-position bound takes the spread term block by block,
    // from the tiles' roots of the block spreads (tiled templates asked
    // with a low threshold). The roots are made when a position first
    // needs them: a scan that ends early may never.
    bool by_block = false;
    // tile_pointers of the tiles, and (templates of many blocks) of their
    // groups (empty: the scan bounds no groups).
    std::vector<const float*> tile_at = {}, group_at = {};
    // The tiles take an overlapping last block at the next place on the
    // grid (on_tile_grid), whose box positions pass the edge of the box
    // planes at the last positions of a row (or column): the tiles holding
    // those get no bound, and their positions are bounded one by one. Of
    // each tile row, the first tiles_whole tiles have one; of the tile rows,
    // those whose last row of positions reaches at most the last box row
    // from reach_y, the lowest place the tiles take a block at.
    int tiles_whole = 0, reach_y = 0;
    // Masked templates with a cover (Prepared::cover), whose cutoff is
    // positive from the start: the box planes of the cover's three sizes
    // and the roots of the two block sizes' spreads (with the packed sums of
    // the whole blocks).
    bool cover = false;
    const Haystack::Cache::Boxes* cover_boxes[3] = {};
    const Haystack::Cache::Tiles* cover_roots[2] = {};
    std::atomic<bool> stop{false};
    std::atomic<double> shared_best{NO_CUTOFF};  // best score any stripe has found (maximising methods)
    // The first row where a stripe found a perfect match: no position after
    // it can be the best, so the stripes stop there.
    std::atomic<int> perfect_row{std::numeric_limits<int>::max()};
};

// A scan's work arrays, which a thread keeps for its next stripes.
struct Work {
    std::vector<float> f, s;
    std::vector<double> w, d, t;
    std::vector<uint8_t> verdict;
    // The cover's sums for a strip of a band of rows, and its verdicts for
    // the band.
    std::vector<float> cover;
    std::vector<uint8_t> keep;
    // The larger packed sums of pairs of rows, and which of their rows the
    // pairs read.
    std::vector<uint32_t> cover_larger;
    std::vector<uint8_t> cover_rows;
    // The pooled roots and block sums of the column bound.
    std::vector<float> pool;
    // The runs of groups of positions that their bounds leave in: [first, end).
    std::vector<std::pair<int, int>> group_runs;
};

// The calling thread's work arrays, one set for every build of the scan
// (matcher.cpp).
Work& thread_work();

// The positions of rows [y0, y1): one stripe, by the calling thread, through
// its tile rows (scan_rows_*) or, for a scan with a cover (Scan::cover), its
// bands of rows (scan_cover_*). Each is built for plain x86-64 (or any other
// processor) and for AVX2 without FMA (the same roundings as the plain
// build), in a unit of its own.
Found scan_rows_portable(Scan& scan, int y0, int y1);
Found scan_cover_portable(Scan& scan, int y0, int y1);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
Found scan_rows_avx2(Scan& scan, int y0, int y1);
Found scan_cover_avx2(Scan& scan, int y0, int y1);
#endif

}  // namespace engine::matcher

namespace engine {
namespace {
using matcher::better;
using matcher::Found;
using matcher::Goal;
using matcher::raise_to;
using matcher::Request;
using matcher::Scan;
using matcher::Work;
}  // namespace
}  // namespace engine
