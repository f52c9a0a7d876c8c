// The search and the entry points of matcher.hpp: the plan, the starting
// cutoff, then the scan in stripes of rows (scan.hpp).
#include "engine/matcher/matcher.hpp"
#include "engine/matcher/haystack_cache.hpp"
#include "engine/matcher/plan.hpp"
#include "engine/matcher/prepare.hpp"
#include "engine/matcher/scan.hpp"
#include "engine/matcher/tuning.hpp"
#include "engine/matcher/unit.hpp"

// The stages that the search takes itself: the exact scores of the starting
// cutoff and the coarse guide.
#include "engine/matcher/exact-inl.hpp"
#include "engine/matcher/coarse-inl.hpp"

namespace engine {

namespace {

// What OpenCV scores every position under TM_CCOEFF_NORMED with a flat
// template (every channel the same everywhere). It takes 1 everywhere when
// the template's norm, the sum over the channels of the squared standard
// deviations that it computes in double from the sums times 1 / n, comes
// out below DBL_EPSILON: exactly 0, or so for most values and sizes. Where
// the rounding leaves it above, each numerator is 0 but for OpenCV's own
// rounding, and a score 0 is its answer (its map holds values near 0, and
// rarely a stray one).
double flat_template_score(const Prepared& p) {
    const double n = static_cast<double>(p.n);
    double norm = 0;
    for (int c = 0; c < p.channels; ++c) {
        // The channel's sums, integers exact in double: n times its value,
        // and n times its square.
        const double sum = static_cast<double>(p.sum[c]);
        const double value = static_cast<double>(p.sum[c] / p.n);
        const double squares = value * value * n;
        const double scale = 1.0 / n;
        const double mean = sum * scale;
        const double deviation = std::sqrt(std::max(squares * scale - mean * mean, 0.0));
        norm += deviation * deviation;
    }
    return norm < std::numeric_limits<double>::epsilon() ? 1.0 : 0.0;
}

// The answer for templates whose score is the same everywhere (none for the others).
std::optional<Found> constant_answer(const Prepared& p, MatchMethod method, const Request& req, int nx, int ny) {
    double constant = std::numeric_limits<double>::quiet_NaN();
    if (method == MatchMethod::CcoeffNormed && p.nvar == 0) constant = flat_template_score(p);
    if (p.masked && p.sumsq == 0) constant = 0.0;  // black under the mask: NaN in OpenCV, 0 here
    if (std::isnan(constant)) return std::nullopt;
    Found f;
    const bool counts = req.goal == Goal::All ? static_cast<float>(constant) >= static_cast<float>(req.threshold)
                                              : constant >= req.threshold;
    if (!counts) return f;
    f.any = true;
    f.score = constant;
    if (req.goal == Goal::All)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) f.all.push_back({constant, {x, y}});
    return f;
}

// Raises `seed` to the best exact score at a coarse grid of positions, for
// the searches it serves; the answer where a threshold test passes there.
std::optional<Found> grid_seed(const Prepared& p, const cv::Mat& img, MatchMethod method, const Request& req, int nx,
                               int ny, double& seed) {
    // A coarse grid of exact scores first: the best of the grid makes the
    // bound cut sooner. At most 16 x 16 scores, fewer for large templates:
    // no more work than 256 scores of a 40 x 40 icon (3 channels). A search
    // with a threshold cuts at the threshold already, and a grid's score
    // above it is rare: 4 x 4 scores (measured: fewer cost less, whether or
    // not the template is there). A threshold test ends there where a
    // position passes: 4 x 4 scores, where the threshold lets through many
    // (as under masks), and few are wasted where it lets through none.
    if (req.goal != Goal::All && method != MatchMethod::SqdiffNormed) {
        constexpr double BUDGET = 256.0 * 40 * 40 * 3;  // template values times scores
        const double values = static_cast<double>(p.n) * p.channels;
        const int GRID = req.goal == Goal::First || req.threshold > NO_CUTOFF
                             ? 4
                             : std::clamp(static_cast<int>(std::sqrt(BUDGET / values)), 4, 16);
        for (int j = 0; j < std::min(GRID, ny); ++j)
            for (int i = 0; i < std::min(GRID, nx); ++i) {
                const int x = static_cast<int>(static_cast<int64_t>(nx) * (2 * i + 1) / (2 * std::min(GRID, nx)));
                const int y = static_cast<int>(static_cast<int64_t>(ny) * (2 * j + 1) / (2 * std::min(GRID, ny)));
                const double s = exact_score(p, img, x, y);
                if (req.goal == Goal::First && s >= req.threshold) {
                    Found f;
                    f.any = true;
                    f.score = s;
                    f.loc = {x, y};
                    return f;
                }
                seed = std::max(seed, s);
            }
    }
    return std::nullopt;
}

// Raises `seed` to the best exact score where the coarse guide points, for
// the searches it serves; the answer where a threshold test passes there.
std::optional<Found> guided_seed(const Prepared& p, const Haystack::Cache& hc, const cv::Mat& img, MatchMethod method,
                                 const Request& req, int nx, int ny, double& seed) {
    // A search for the best score under a mask then looks where the coarse
    // guide points: there the bound is loose, and the higher its cutoff the
    // more it rules out. (Without a mask the group bound does well from the
    // grid's best, and the guide did not pay for itself: measured.) So does
    // a threshold test of a small template, which ends there when a
    // position passes: the bounds of small templates are loose, and their
    // scans long, while their guide is cheap (larger ones' scans cost less
    // than the guide: measured; see MAX_FIRST_GUIDE_TERMS).
    const int64_t guide_terms = static_cast<int64_t>(p.w / COARSE) * (p.h / COARSE) * p.channels;
    if ((req.goal == Goal::Best && p.masked && method == MatchMethod::CcorrNormed) ||
        (req.goal == Goal::First && method != MatchMethod::SqdiffNormed && guide_terms <= MAX_FIRST_GUIDE_TERMS)) {
        const std::vector<CoarsePick> picks = coarse_picks(p, hc, img, nx, ny);
        std::atomic<double> best(seed);
        // A threshold test stops at the first position that passes.
        std::atomic<bool> passed{false};
        auto take = [&](double s) {
            raise_to(best, s);
            if (req.goal == Goal::First && s >= req.threshold) passed.store(true, std::memory_order_relaxed);
            return passed.load(std::memory_order_relaxed);
        };
        // (Unmasked TM_CCOEFF_NORMED: the neighbours share their window sums.)
        const bool by_neighbours = !p.masked && method == MatchMethod::CcoeffNormed;
        if (!picks.empty())
            cv::parallel_for_(cv::Range(0, static_cast<int>(picks.size())), [&](const cv::Range& range) {
                for (int i = range.start; i < range.end && !passed.load(std::memory_order_relaxed); ++i) {
                    const int x0 = picks[i].x * COARSE, x1 = std::min(nx, x0 + COARSE);
                    const int y0 = picks[i].y * COARSE, y1 = std::min(ny, y0 + COARSE);
                    if (by_neighbours) {
                        exact_scores_near(p, img, x0, x1, y0, y1, take);
                        continue;
                    }
                    [&] {
                        for (int y = y0; y < y1; ++y)
                            for (int x = x0; x < x1; ++x)
                                if (take(exact_score(p, img, x, y))) return;
                    }();
                }
            });
        seed = best.load();
        if (req.goal == Goal::First && seed >= req.threshold) {
            Found f;
            f.any = true;
            f.score = seed;
            return f;
        }
    }
    return std::nullopt;
}

// The answer from the stripes' answers, in row order.
Found merged(std::vector<Found>& parts, MatchMethod method, const Request& req) {
    Found result;
    for (Found& part : parts) {
        if (req.goal == Goal::All) {
            result.all.insert(result.all.end(), part.all.begin(), part.all.end());
            continue;
        }
        // The stripes come in row order: the first perfect match stands, as
        // it does on one thread.
        if (result.any && method != MatchMethod::SqdiffNormed && result.score >= PERFECT) break;
        if (part.any && (!result.any || better(method, part.score, part.loc, result.score, result.loc))) {
            result.any = true;
            result.score = part.score;
            result.loc = part.loc;
        }
    }
    result.any = result.any || !result.all.empty();
    return result;
}

// For tile_row: where each block's pooled sums (at the largest or the
// smallest, by the sign of its mean) start in tile row 0, per block and
// channel, then where each block's roots do. A tile row lies tw further
// on. `grouped`: the same in the pools over groups of four tiles, where a
// group's block d tiles to the right pools tiles [4g + d, 4g + d + 4):
// phase d % 4, place g + d / 4; a tile row lies 4 gw() further on.
std::vector<const float*> tile_pointers(const Prepared& p, const Haystack::Cache::Tiles& t, bool grouped) {
    const int C = p.channels;
    const size_t nb = p.bound->blocks.size();
    std::vector<const float*> at(nb * (C + 1));
    for (size_t i = 0; i < nb; ++i) {
        const int row = on_tile_grid(p.bound->blocks[i].dy) / TILE, d = on_tile_grid(p.bound->blocks[i].dx) / TILE;
        const size_t from =
            grouped ? (static_cast<size_t>(row) * 4 + d % 4) * t.gw() + d / 4 : static_cast<size_t>(row) * t.tw + d;
        for (int c = 0; c < C; ++c) {
            const bool high = p.tiles->mean[i * C + c] >= 0;
            const float* pools =
                grouped ? (high ? t.group_hi[c] : t.group_lo[c]).data() : (high ? t.hi[c] : t.lo[c]).data();
            at[i * C + c] = pools + from;
        }
        at[nb * C + i] = (grouped ? t.group_root : t.root).data() + from;
    }
    return at;
}

// The tiles of a scan (Scan::tile_at) and how far they reach.
void take_tiles(Scan& scan, const Haystack::Cache::Tiles& t) {
    const Prepared& p = scan.p;
    scan.tile_at = tile_pointers(p, t, false);
    int reach_x = 0;
    for (const Prepared::Block& b : p.bound->blocks) {
        reach_x = std::max(reach_x, on_tile_grid(b.dx));
        scan.reach_y = std::max(scan.reach_y, on_tile_grid(b.dy));
    }
    const int tcount = (scan.nx + TILE - 1) / TILE;
    while (scan.tiles_whole < tcount &&
           std::min((scan.tiles_whole + 1) * TILE, scan.nx) - 1 + reach_x <= scan.img.cols - p.block)
        ++scan.tiles_whole;
}

// The positions of rows [y0, y1), by the build of the chosen instruction set.
Found scan_rows(Scan& scan, int y0, int y1) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return scan.cover ? matcher::scan_cover_avx2(scan, y0, y1) : matcher::scan_rows_avx2(scan, y0, y1);
#endif
    return scan.cover ? matcher::scan_cover_portable(scan, y0, y1) : matcher::scan_rows_portable(scan, y0, y1);
}

Found run(const Haystack& hay, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask, Request req) {
    // A threshold test that low leaves much to rule out: icons take the
    // smaller blocks then, whose bounds are much tighter.
    const Prepared p =
        prepare(hay, templ, method, mask,
                req.goal == Goal::First && req.threshold < FINE_BELOW && std::max(templ.cols, templ.rows) <= 64);
    const cv::Mat& img = hay.image();
    const int nx = img.cols - p.w + 1, ny = img.rows - p.h + 1;

    // Templates whose score is the same everywhere.
    if (std::optional<Found> f = constant_answer(p, method, req, nx, ny)) return *f;

    double seed = NO_CUTOFF;
    if (std::optional<Found> f = grid_seed(p, img, method, req, nx, ny, seed)) return *f;

    // A masked template with a cover whose cutoff is positive from the
    // start (it only rises) is bounded from the box sums alone: it never
    // needs the sums under its mask.
    const double start_cutoff = req.goal == Goal::Best ? std::max(req.least(), seed) : req.least();
    const bool cover = p.cover && start_cutoff > 0;
    const Haystack::Cache& hc = hay.cache(!p.runs.empty() && !cover);
    // Then where the coarse guide points, for the searches it serves.
    if (std::optional<Found> f = guided_seed(p, hc, img, method, req, nx, ny, seed)) return *f;
    // (The tiles' spread sums are exact up to 2^27 pixels.)
    const bool tiled = p.tiles && p.bound && static_cast<int64_t>(img.cols) * img.rows < (int64_t{1} << 27);
    // The integral images serve while a window's sum of squares fits 32 bits.
    const bool integral = p.runs.empty() && p.n * p.channels * 255 * 255 < (int64_t{1} << 32);
    // Above this threshold the tiles leave few positions to bound one by
    // one, and the roots would cost more than they save.
    // Overlapping blocks are bounded by the roots alone.
    const bool by_block = (tiled && req.threshold < FINE_BELOW) || (p.bound && p.overlapped);
    // With the tiles, the scan makes the box rows it needs as it goes.
    // A threshold test that bounds from the packed sums needs them nearly
    // everywhere: the pooling packs the rows it pools. (Elsewhere the scan
    // packs the rows that it bounds position by position, a few.)
    if (tiled && req.threshold < FINE_BELOW && p.packed) hc.pack_when_pooled(img, p.block);
    const Haystack::Cache::Tiles* tiles = tiled ? &hc.tiles_of(img, p.block, by_block) : nullptr;
    const Boxes* boxes = p.bound ? &hc.boxes_of(img, p.block) : nullptr;
    Scan scan{p, img, hc, boxes, tiles, integral ? &hc.integral_of(img) : nullptr, req, nx, ny};
    scan.shared_best.store(seed);
    if (cover) {
        scan.cover = true;
        for (int part : {Cover::Whole, Cover::Pairs, Cover::Pixels})
            scan.cover_boxes[part] = &hc.boxes_of(img, Cover::SIZE[part]);
        scan.cover_roots[0] = &hc.packed_of(img, BLOCK);
        scan.cover_roots[1] = &hc.roots_of(img, PAIR_BLOCK);
    }
    scan.by_block = by_block;
    if (tiles) {
        take_tiles(scan, *tiles);
        // (Groups of four tiles take blocks on the grid alone.)
        if (p.bound->blocks.size() >= MIN_GROUP_BLOCKS && !p.overlapped)
            scan.group_at = tile_pointers(p, hc.groups_of(p.block), true);
    }
    // Stripes of whole tile rows, so that a tile's positions are one stripe's.
    const int tile_rows = (ny + TILE - 1) / TILE;
    const int stripes = std::min(tile_rows, std::max(1, cv::getNumThreads() * 4));
    std::vector<Found> parts(stripes);
    auto body = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            parts[i] =
                scan_rows(scan, std::min(ny, static_cast<int>(static_cast<int64_t>(tile_rows) * i / stripes) * TILE),
                          std::min(ny, static_cast<int>(static_cast<int64_t>(tile_rows) * (i + 1) / stripes) * TILE));
    };
    if (stripes == 1)
        body(cv::Range(0, 1));
    else
        cv::parallel_for_(cv::Range(0, stripes), body, stripes);

    return merged(parts, method, req);
}

void require_maximising(MatchMethod method) {
    if (method == MatchMethod::SqdiffNormed)
        throw std::invalid_argument("threshold tests are for TM_CCOEFF_NORMED and TM_CCORR_NORMED");
}

}  // namespace

Work& matcher::thread_work() {
    thread_local Work work;
    return work;
}

MatchResult best_match(const Haystack& haystack, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask) {
    const Found f = run(haystack, templ, method, mask, {Goal::Best, NO_CUTOFF});
    return {f.score, f.loc};
}

std::optional<MatchResult> best_match_at_least(const Haystack& haystack, const cv::Mat& templ, MatchMethod method,
                                               double threshold, const cv::Mat& mask) {
    require_maximising(method);
    const Found f = run(haystack, templ, method, mask, {Goal::Best, threshold});
    if (!f.any) return std::nullopt;
    return MatchResult{f.score, f.loc};
}

bool matches_at_least(const Haystack& haystack, const cv::Mat& templ, MatchMethod method, double threshold,
                      const cv::Mat& mask) {
    require_maximising(method);
    return run(haystack, templ, method, mask, {Goal::First, threshold}).any;
}

std::vector<MatchResult> all_matches_at_least(const Haystack& haystack, const cv::Mat& templ, MatchMethod method,
                                              double threshold, const cv::Mat& mask) {
    require_maximising(method);
    return run(haystack, templ, method, mask, {Goal::All, threshold}).all;
}

}  // namespace engine
