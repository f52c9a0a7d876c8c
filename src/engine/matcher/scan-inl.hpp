#pragma once
// The scan: the rows of positions, each through the cascade of bounds to the exact scores.
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

// The scan of one stripe, rows [y0, y1) of positions, by one thread: what it
// knows of the template's bounds and its work arrays, made at its start,
// and the stages of the cascade. Every stage is inlined, so that each
// instruction-set build of the scan (scan_stripe) builds them all for
// its set. Its members are the scan's own: what functions apart from it
// take by address lives in Owned, so that no store through the work arrays
// can change them (and the loops over those arrays keep them in registers).
struct Stripe {
    // What the stripe owns that functions apart from it take by address.
    struct Owned {
        Found out;
        // The running window sums, where the integral images do not serve.
        std::optional<WindowSums> sums;
        std::vector<int> column_dy;     // the blocks' distinct rows
        std::vector<size_t> column_at;  // per block: its root's pool, then per channel its sum's
    };

    Scan& scan;
    const Prepared& p;
    const cv::Mat& img;
    const Haystack::Cache& hc;
    const Boxes* const boxes;
    const Haystack::Cache::Tiles* const tiles;
    const Haystack::Cache::Integral* const integral;
    const Request& req;
    const int nx, y0, y1;
    Work& work;
    Found& out;
    std::optional<WindowSums>& sums;
    std::vector<int>& column_dy;
    std::vector<size_t>& column_at;

    bool maximise, use_bound, use_tiles;
    int C;
    double n;
    bool runs;

    // Per-row work arrays, one value per position of the row.
    float* fbuf;
    float *dot, *sq, *energy;
    // The exact sums of a tile row's TILE rows, made before the tile
    // bound that needs their smallest variance. Per row: C window sums,
    // the sum of squares, n times the variance, and (masked) the sums
    // under the mask: C channels, the energy, then the strip bound's two
    // sums (with runs).
    int SQ, NVAR, MASK, MASK_SQ, SLOTS;
    double* wbuf;
    double* bound;
    double* whole_bound;  // masked: the bound from the sums under the mask
    double* group_bound;
    double* grid_terms;  // the packed sums of the blocks on the grid (Prepared::edges)
    // Per tile of the tile row: smallest variance, work sums and bound.
    int tcount;
    // And per group of four tiles, the same.
    int gcount;
    bool by_groups;
    double *tmin, *tnum, *tspr, *tbound;
    double *gmin, *gnum, *gtop, *gbound;
    // 0: ruled out, 1: exact score needed, 2: scores 0 (and eight bytes
    // to spare for eight_bytes).
    uint8_t* verdict;
    // The sums per strip and channel of the tile row's rows, where the
    // block bound splits its rest by the strips.
    size_t strip_block;
    float* strip_sums;

    // Whether the per-position bound takes the spread term block by block
    // (Scan::by_block).
    bool by_block;
    // The roots (by_block), and the box rows of them this stripe has
    // made sure of.
    const Haystack::Cache::Tiles* root_tiles = nullptr;
    const float* roots = nullptr;
    int roots_from = 0, roots_to = 0;
    // Templates with the packed words bound positions from the packed
    // sums, made with the roots under them.
    bool packed;
    // Overlapping blocks with the packed sums: the test of the edges
    // takes its blocks' terms from those of the bound.
    bool packed_edges;
    // Overlapping blocks without the tiles (blocks of 3, as the bar
    // anchor's), with a positive cutoff, first bound the columns of a
    // tile row's positions, each as a whole: from the roots
    // and block sums pooled down the box rows that a column's blocks
    // take (the largest root, and per channel the largest or smallest
    // sum as the block's weight is positive or not), and the column's
    // smallest window variance. On a screen that the template is not on
    // they rule out most columns, at a fraction of the cost of bounding
    // their positions.
    bool columns;
    // Whether the scan reads the box planes of the block size and the
    // roots itself: else only through the tiles and the packed sums,
    // which make sure of what they are made from (the pooling may make
    // box rows apart, and their roots, which the planes then lack).
    // Without the packed sums; with the columns; or where the test of
    // the edges takes its blocks from the planes.
    bool reads_planes;
    bool reads_boxes;
    int column_planes;  // pooled per block row: roots, then per channel largest, smallest
    size_t pool_stride;
    // The allowance for the float sums of the columns' numerators: the
    // per-position bound's, with each pooled block sum taken at its
    // largest, B^2 * 255 (the pools come from different windows, whose
    // sums no one window's bounds).
    double column_allowance;
    // The pixels' box planes, for the test of the edges.
    const Boxes* pixels = nullptr;
    bool opaque;         // every pixel counts
    int dense_rows = 0;  // tile rows in a row where the tiles left in many positions

    // The sums of one row of positions that its bounds and exact scores read.
    struct RowSums {
        double* win[4] = {};  // the window's sums, or those under the mask with runs
        const double* win_sq;
        const double* nvar_win;  // TM_CCOEFF_NORMED only
        const double* mask_sq;
        const double* mask_sum[4] = {};
        const double* mask_sum_or_window[4] = {};  // the sums under the mask, whatever gives them
        // Positions whose denominator is 0 score 0 outright.
        const double* zero_when;
    };
    // Groups of positions bounded as one: bounds[j], of positions
    // [j * size, (j + 1) * size); none: the row is one group.
    struct Groups {
        const double* bounds = nullptr;
        int size = 1, count = 1;
    };
    // The groups whose runs the rows of a tile row have found, and at what cutoff.
    struct GroupRuns {
        const double* of = nullptr;
        double cutoff = NO_CUTOFF;
    };

    [[gnu::always_inline]] inline Stripe(Scan& scan, Work& work, Owned& owned, int y0, int y1);

    // The cascade (this file).
    [[gnu::always_inline]] inline void scan_tile_rows();
    [[gnu::always_inline]] inline void scan_tile_row(int ty);
    [[gnu::always_inline]] inline void scan_row(int y, int r, bool by_columns, GroupRuns& found);
    [[gnu::always_inline]] inline void prune_row(int y, int r, const RowSums& s, double cutoff, bool by_columns,
                                                 GroupRuns& found);
    [[gnu::always_inline]] inline bool stopped(int y) const;
    [[gnu::always_inline]] inline double current_cutoff() const;
    [[gnu::always_inline]] inline void consider(double s, int x, int y);
    [[gnu::always_inline]] inline float* fslot(size_t i) const { return fbuf + i * nx; }
    [[gnu::always_inline]] inline double* wslot(int r, int i) const {
        return wbuf + (static_cast<size_t>(r) * SLOTS + i) * nx;
    }

    // A tile row's sums and tile bounds (scan_tiles-inl.hpp).
    [[gnu::always_inline]] inline void ready_sums(int ty, int rows);
    [[gnu::always_inline]] inline void window_sums(int ty, int rows);
    [[gnu::always_inline]] inline void mask_run_sums(int ty, int rows);
    [[gnu::always_inline]] inline void window_rows(int ty, int rows, int from, int to);
    [[gnu::always_inline]] inline void column_least(int from, int to, int rows);
    [[gnu::always_inline]] inline void least_variances(int j0, int j1, int rows);
    [[gnu::always_inline]] inline void bound_tiles(int ty);
    [[gnu::always_inline]] inline void bound_groups(int ti, double cutoff);
    [[gnu::always_inline]] inline void sparse_tile_bounds(int ty, int rows);
    [[gnu::always_inline]] inline void roots_for(int first, int last);
    [[gnu::always_inline]] inline void runs_of_eight();
    [[gnu::always_inline]] inline void take_columns();
    [[gnu::always_inline]] inline void pool_columns(int ty, int rows);
    [[gnu::always_inline]] inline void column_numerators();
    [[gnu::always_inline]] inline void column_bounds(int ty, int rows);

    // A row's positions (scan_positions-inl.hpp).
    [[gnu::always_inline]] inline RowSums sums_of_row(int r) const;
    [[gnu::always_inline]] inline void needed(int from, int to, const double* zero_when);
    [[gnu::always_inline]] inline Groups row_groups(int r, const RowSums& s, double cutoff, bool by_columns);
    [[gnu::always_inline]] inline const std::vector<std::pair<int, int>>& runs_left(const Groups& g, double cutoff,
                                                                                    GroupRuns& found);
    [[gnu::always_inline]] inline void bound_positions(int y, int from, int to, double* const* win,
                                                       const double* win_sq, const double* nvar_win,
                                                       const double* const* mask_sum, const double* mask_sq,
                                                       const float* strips);
    [[gnu::always_inline]] inline void bound_run(int y, int r, const RowSums& s, int from, int to, double cutoff);
    [[gnu::always_inline]] inline bool edges_worth_testing() const;
    template <int CC, bool WithGrid>
    [[gnu::always_inline]] inline void test_edges(int j, int to, const double* const* win, const double* win_sq,
                                                  const double* nvar_win, double k);
    template <bool WithGrid>
    [[gnu::always_inline]] inline void test_edges_with(int j, int to, const double* const* win, const double* win_sq,
                                                       const double* nvar_win, double k);
    [[gnu::always_inline]] inline void check_edges(int y, const double* const* win, const double* win_sq,
                                                   const double* nvar_win, double cutoff);
    [[gnu::always_inline]] inline double exact_at(int x, int y, double cross, double nvar_w, double win_sq_x,
                                                  double mask_energy);
    [[gnu::always_inline]] inline void exact_scores(int y, const RowSums& s);

    // The cover's bands of rows (scan_cover-inl.hpp).
    [[gnu::always_inline]] inline void cover_rows();
    [[gnu::always_inline]] inline void cover_band(int y0, int y1);
    template <typename Each>
    [[gnu::always_inline]] static inline void runs_of_eights(const uint8_t* keep, int a, int b, Each&& each);
    [[gnu::always_inline]] inline void cover_whole_blocks(const CoverTest& first, bool by_pairs, int y0, int y1,
                                                          int from, int to, float* num, float* den, float* both,
                                                          uint8_t* keep);
    [[gnu::always_inline]] inline void cover_other_parts(const CoverTest& paired, const CoverTest& all,
                                                         bool& others_ready, int y0, int y1, int r, int from, int to,
                                                         float* n_r, float* d_r, uint8_t* k_r);
    [[gnu::always_inline]] inline void cover_exact(int y0, int rows, const uint8_t* keep);
};

inline Stripe::Stripe(Scan& scan, Work& work, Owned& owned, int y0, int y1)
    : scan(scan),
      p(scan.p),
      img(scan.img),
      hc(scan.hc),
      boxes(scan.boxes),
      tiles(scan.tiles),
      integral(scan.integral),
      req(scan.req),
      nx(scan.nx),
      y0(y0),
      y1(y1),
      work(work),
      out(owned.out),
      sums(owned.sums),
      column_dy(owned.column_dy),
      column_at(owned.column_at) {
    maximise = p.method != MatchMethod::SqdiffNormed;
    use_bound = p.bound && maximise;
    use_tiles = use_bound && tiles != nullptr;
    C = p.channels;
    n = static_cast<double>(p.n);
    runs = use_bound && !p.runs.empty();

    const size_t fcount = use_bound ? static_cast<size_t>(C + 3) : 0;
    fbuf = at_least(work.f, fcount * nx);
    dot = use_bound ? fslot(0) : nullptr;
    sq = use_bound ? fslot(1) : nullptr;
    energy = use_bound ? fslot(2) : nullptr;
    SQ = C, NVAR = C + 1, MASK = C + 2, MASK_SQ = 2 * C + 2, SLOTS = 2 * C + 5;
    wbuf = at_least(work.w, static_cast<size_t>(nx) * SLOTS * TILE);
    bound = at_least(work.d, static_cast<size_t>(nx) * 4);
    whole_bound = bound + nx;
    group_bound = whole_bound + nx;
    grid_terms = group_bound + nx;
    tcount = (nx + TILE - 1) / TILE;
    gcount = (tcount + 3) / 4;
    by_groups = use_tiles && !scan.group_at.empty();
    tmin = at_least(work.t, use_tiles ? static_cast<size_t>(tcount + gcount) * 4 : 0);
    tnum = tmin + tcount;
    tspr = tnum + tcount;
    tbound = tspr + tcount;
    gmin = tbound + tcount;
    gnum = gmin + gcount;
    gtop = gnum + gcount;
    gbound = gtop + gcount;
    verdict = at_least(work.verdict, static_cast<size_t>(nx) + 8);
    strip_block = runs && p.strip_rests ? p.strip_end.size() * C * static_cast<size_t>(nx) : 0;
    strip_sums = strip_block ? at_least(work.s, strip_block * TILE) : nullptr;
    if (!integral && !runs) sums.emplace(img, p.w, p.h);

    by_block = scan.by_block;
    packed = by_block && p.packed;
    packed_edges = packed && p.edges && p.packed->grid > 0;
    columns = use_bound && by_block && p.overlapped && tiles == nullptr;
    reads_planes = !packed || columns || (p.edges && !packed_edges);
    reads_boxes = boxes && reads_planes;
    column_planes = 1 + 2 * C;
    pool_stride = boxes ? static_cast<size_t>(boxes->bstride) + 32 : 0;
    if (columns) take_columns();
    column_allowance = p.bound ? p.bound->margin * p.bound->max_mean * static_cast<double>(p.bound->blocks.size()) * C *
                                     p.block * p.block * 255.0
                               : 0.0;
    opaque = p.bound && p.counted == p.n;
}

// The positions of rows [y0, y1), through the tile rows or (Cover) the
// cover's bands: each instruction set's build of the scan (scan_unit.hpp)
// is this, inlined with every stage.
template <bool Cover>
[[gnu::always_inline]] inline Found scan_stripe(Scan& scan, int y0, int y1) {
    // The work arrays stay with the thread for its next stripes: fresh
    // ones, zeroed, cost more than a stripe of a few rows. Every value is
    // written before it is read.
    Work& work = matcher::thread_work();
    Stripe::Owned owned;
    Stripe stripe(scan, work, owned, y0, y1);
    if constexpr (Cover)
        stripe.cover_rows();
    else
        stripe.scan_tile_rows();
    return std::move(owned.out);
}

// The tile rows of the stripe, TILE rows of positions at a time.
inline void Stripe::scan_tile_rows() {
    for (int ty = y0; ty < y1; ty += TILE) {
        if (stopped(ty)) break;
        scan_tile_row(ty);
    }
}

// One tile row: the sums of its rows, the bounds of its tiles (or of its
// columns), then its rows of positions.
inline void Stripe::scan_tile_row(int ty) {
    const int rows_here = std::min(TILE, y1 - ty);
    ready_sums(ty, rows_here);
    // With a positive cutoff, the tiles may rule out most of the
    // row's positions: their window sums are then made only where
    // the tiles leave positions (the cutoff only rises during the
    // scan). After tile rows where they left in many, only every
    // eighth tile row tries.
    const bool sparse =
        use_tiles && integral && !runs && current_cutoff() > 0 && (dense_rows < 2 || (ty / TILE) % 8 == 0);
    if (!runs && !sparse) window_sums(ty, rows_here);
    if (runs) mask_run_sums(ty, rows_here);
    if (sparse) {
        sparse_tile_bounds(ty, rows_here);
    } else if (use_tiles) {
        least_variances(0, tcount, rows_here);
        bound_tiles(ty);
    }
    const bool by_columns = columns && current_cutoff() > 0;
    if (by_columns) column_bounds(ty, rows_here);
    GroupRuns found;
    for (int r = 0; r < rows_here; ++r) {
        const int y = ty + r;
        if (stopped(y)) break;
        scan_row(y, r, by_columns, found);
    }
}

// Row y, the tile row's r-th: the bounds rule positions out, and the
// positions left get their exact scores.
inline void Stripe::scan_row(int y, int r, bool by_columns, GroupRuns& found) {
    const RowSums s = sums_of_row(r);
    const double cutoff = current_cutoff();
    const bool prune = use_bound && cutoff > NO_CUTOFF && (p.method == MatchMethod::CcoeffNormed || cutoff > 0);
    if (!prune)
        needed(0, nx, s.zero_when);
    else
        prune_row(y, r, s, cutoff, by_columns, found);
    exact_scores(y, s);
}

// Groups of positions that cannot reach a positive cutoff are ruled out
// whole (their windows that score 0 outright do not count); the others get
// the per-position bound, in runs of neighbouring groups. The groups are
// the tiles, or (masked) runs of positions bounded one by one from the
// window's sums under the mask, strip by strip.
inline void Stripe::prune_row(int y, int r, const RowSums& s, double cutoff, bool by_columns, GroupRuns& found) {
    const Groups groups = row_groups(r, s, cutoff, by_columns);
    const std::vector<std::pair<int, int>>& left = runs_left(groups, cutoff, found);
    if (groups.bounds) std::fill(verdict, verdict + nx, 0);
    // (Each run whole: ruling out first the positions whose own
    // variance puts their tile's numerator below the cutoff, a
    // fifth of those the tiles leave in, and bounding the rest
    // in the shorter runs between, measured 3-7 % slower.)
    for (const auto& [j, k] : left)
        bound_run(y, r, s, j * groups.size, groups.bounds ? std::min(nx, k * groups.size) : nx, cutoff);
    if (p.edges && cutoff > 0) check_edges(y, s.win, s.win_sq, s.nvar_win, cutoff);
}

// Whether the scan stops before row y: told to, or past a perfect match.
inline bool Stripe::stopped(int y) const {
    return scan.stop.load(std::memory_order_relaxed) || y > scan.perfect_row.load(std::memory_order_relaxed);
}

// The score a position must reach to matter now.
inline double Stripe::current_cutoff() const {
    const double cutoff = req.least();
    if (req.goal != Goal::Best) return cutoff;
    return std::max({cutoff, out.any ? out.score : NO_CUTOFF, scan.shared_best.load(std::memory_order_relaxed)});
}

// Takes score s at (x, y) into the answer.
inline void Stripe::consider(double s, int x, int y) {
    if (!(s >= req.least()) && maximise) return;
    if (req.goal == Goal::All) {
        if (static_cast<float>(s) >= static_cast<float>(req.threshold))
            out.all.push_back({static_cast<double>(static_cast<float>(s)), {x, y}});
        return;
    }
    if (!out.any || better(p.method, s, {x, y}, out.score, out.loc)) {
        out.any = true;
        out.score = s;
        out.loc = {x, y};
        if (maximise) raise_to(scan.shared_best, s);
        if (maximise && s >= PERFECT) {
            int row = scan.perfect_row.load(std::memory_order_relaxed);
            while (y < row && !scan.perfect_row.compare_exchange_weak(row, y, std::memory_order_relaxed)) {
            }
        }
    }
    if (req.goal == Goal::First) scan.stop.store(true, std::memory_order_relaxed);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Four positions' window sums from x, from their planes' four-corner
// differences d (32-bit lanes), as integral_window_row_c makes them. Every
// value is an integer below 2^53 (see integral_window_row_c), so the
// results are the same, bit for bit. The sum of squares is unsigned: its
// low 31 bits, and 2^31 where the top bit is set (the lane's sign, -1 or
// 0, times -2^31).
template <int C>
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) void window_four(const __m128i* d, double n,
                                                                                   double* const* win, double* win_sq,
                                                                                   double* nvar, int x) {
    const __m256d sq = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(d[C], 31)), _mm256_set1_pd(2147483648.0),
                                        _mm256_cvtepi32_pd(_mm_and_si128(d[C], _mm_set1_epi32(0x7fffffff))));
    _mm256_storeu_pd(win_sq + x, sq);
    __m256d v = _mm256_mul_pd(_mm256_set1_pd(n), sq);
    for (int c = 0; c < C; ++c) {
        const __m256d s = _mm256_cvtepi32_pd(d[c]);
        _mm256_storeu_pd(win[c] + x, s);
        v = _mm256_fnmadd_pd(s, s, v);
    }
    _mm256_storeu_pd(nvar + x, v);
}

// integral_window_row_c eight positions at a time, then four (runs of a
// tile or three are common): each plane's four corners as 32-bit
// differences, then to double four at a time.
template <int C>
__attribute__((target("avx2,fma"))) void integral_window_row_avx2(const Haystack::Cache::Integral& ii, int rows, int y,
                                                                  int w, int h, int from, int to, double n,
                                                                  double* const* win, double* win_sq, double* nvar) {
    const size_t down = static_cast<size_t>(h) * ii.stride;
    const uint32_t* top[C + 1];
    for (int c = 0; c <= C; ++c) top[c] = ii.plane(c, rows) + static_cast<size_t>(y) * ii.stride;
    auto load = [](const uint32_t* at) __attribute__((always_inline, target("avx2"))) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    };
    auto load4 = [](const uint32_t* at) __attribute__((always_inline, target("avx2"))) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // (The rows' pointers as locals, which the stores cannot change.)
    double* out[C];
    for (int c = 0; c < C; ++c) out[c] = win[c];
    int x = from;
    for (; x + 8 <= to; x += 8) {
        __m128i low[C + 1], high[C + 1];
        for (int c = 0; c <= C; ++c) {
            const uint32_t* t = top[c] + x;
            const __m256i d = _mm256_sub_epi32(_mm256_sub_epi32(load(t + down + w), load(t + down)),
                                               _mm256_sub_epi32(load(t + w), load(t)));
            low[c] = _mm256_castsi256_si128(d);
            high[c] = _mm256_extracti128_si256(d, 1);
        }
        window_four<C>(low, n, out, win_sq, nvar, x);
        window_four<C>(high, n, out, win_sq, nvar, x + 4);
    }
    if (x + 4 <= to) {
        __m128i d[C + 1];
        for (int c = 0; c <= C; ++c) {
            const uint32_t* t = top[c] + x;
            d[c] = _mm_sub_epi32(_mm_sub_epi32(load4(t + down + w), load4(t + down)),
                                 _mm_sub_epi32(load4(t + w), load4(t)));
        }
        window_four<C>(d, n, out, win_sq, nvar, x);
        x += 4;
    }
    if (x < to) integral_window_row_c<C>(ii, rows, y, w, h, x, to, n, win, win_sq, nvar);
}
#endif

template <int C>
void integral_window_row_any(const Haystack::Cache::Integral& ii, int rows, int y, int w, int h, int from, int to,
                             double n, double* const* win, double* win_sq, double* nvar) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return integral_window_row_avx2<C>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
#endif
    integral_window_row_c<C>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
}

void integral_window_row(const Haystack::Cache::Integral& ii, int rows, int C, int y, int w, int h, int from, int to,
                         double n, double* const* win, double* win_sq, double* nvar) {
    switch (C) {
        case 1:
            return integral_window_row_any<1>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
        case 2:
            return integral_window_row_any<2>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
        case 3:
            return integral_window_row_any<3>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
        default:
            return integral_window_row_any<4>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
    }
}

}  // namespace

}  // namespace engine
