#pragma once
// The scan: the rows of positions, each through the cascade of bounds to the exact scores.
// Part of the matcher's one unit (matcher.cpp), included there after the
// stages it builds on; not a header of its own.

namespace engine {

namespace {

struct Scan {
    const Prepared& p;
    const cv::Mat& img;
    const Haystack::Cache& hc;
    const Boxes* boxes;                         // of the template's block size, when it is bounded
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
    void take_tiles(const Haystack::Cache::Tiles& t) {
        tile_at = tile_pointers(p, t, false);
        int reach_x = 0;
        for (const Prepared::Block& b : p.blocks) {
            reach_x = std::max(reach_x, on_tile_grid(b.dx));
            reach_y = std::max(reach_y, on_tile_grid(b.dy));
        }
        const int tcount = (nx + TILE - 1) / TILE;
        while (tiles_whole < tcount && std::min((tiles_whole + 1) * TILE, nx) - 1 + reach_x <= img.cols - p.block)
            ++tiles_whole;
    }
    // Masked templates with a cover (Prepared::covered), whose cutoff is
    // positive from the start: the box planes of the cover's three sizes
    // and the roots of the two block sizes' spreads (with the packed sums of
    // the whole blocks).
    bool cover = false;
    const Boxes* cover_boxes[3] = {};
    const Haystack::Cache::Tiles* cover_roots[2] = {};
    std::atomic<bool> stop{false};
    std::atomic<double> shared_best{NO_CUTOFF};  // best score any stripe has found (maximising methods)
    // The first row where a stripe found a perfect match: no position after
    // it can be the best, so the stripes stop there.
    std::atomic<int> perfect_row{std::numeric_limits<int>::max()};

    // The positions of rows [y0, y1), built for plain x86-64, for AVX2 and
    // for AVX-512. The AVX-512 build serves scans that bound every position
    // of whole rows (no tiles, no mask runs): their bound loops run over
    // whole rows, and the wider vectors pay there
    // (measured); over the short stretches that tiles and runs leave, their
    // remainders cost more than they save (measured).
    Found rows(int y0, int y1) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        if (has_avx512() && tiles == nullptr && p.runs.empty()) return rows_avx512(y0, y1);
        if (has_avx2()) return rows_avx2(y0, y1);
#endif
        return rows_impl(y0, y1);
    }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // AVX2 without FMA: the same roundings as the plain build.
    __attribute__((target("avx2"))) Found rows_avx2(int y0, int y1) { return rows_impl(y0, y1); }
    // AVX-512 has FMA: the products and sums are kept apart, for the same
    // roundings again.
    __attribute__((target("avx512f,avx512dq,avx512vl,avx2" MATCHER_PREFER_512) MATCHER_NO_FP_CONTRACT)) Found
    rows_avx512(int y0, int y1) {
        return rows_impl(y0, y1);
    }
#endif

    [[gnu::always_inline]] inline Found rows_impl(int y0, int y1) {
        Found out;
        const bool maximise = p.method != MatchMethod::SqdiffNormed;
        const bool use_bound = p.bounded && maximise;
        const bool use_tiles = use_bound && tiles != nullptr;
        const int C = p.channels;
        const double n = static_cast<double>(p.n);
        const bool runs = use_bound && !p.runs.empty();

        // The work arrays stay with the thread for its next stripes: fresh
        // ones, zeroed, cost more than a stripe of a few rows. Every value is
        // written before it is read.
        thread_local Work work;
        // Per-row work arrays, one value per position of the row.
        const size_t fcount = use_bound ? static_cast<size_t>(C + 3) : 0;
        float* const fbuf = at_least(work.f, fcount * nx);
        auto fslot = [&](size_t i) { return fbuf + i * nx; };
        float* dot = use_bound ? fslot(0) : nullptr;
        float* sq = use_bound ? fslot(1) : nullptr;
        float* energy = use_bound ? fslot(2) : nullptr;
        float* part[4] = {};
        for (int c = 0; c < C && use_bound; ++c) part[c] = fslot(3 + c);
        // The block sums that the stripe's rows share, none kept at its
        // start: what the thread kept may be another scan's.
        SharedBlockRows* share = nullptr;
        if (use_bound && p.block_rows >= 2) {
            work.share.reset(p.block_rows, p.block, C, nx, p.w);
            share = &work.share;
        }
        // The exact sums of a tile row's TILE rows, made before the tile
        // bound that needs their smallest variance. Per row: C window sums,
        // the sum of squares, n times the variance, and (masked) the sums
        // under the mask: C channels, the energy, then the strip bound's two
        // sums (with runs).
        const int SQ = C, NVAR = C + 1, MASK = C + 2, MASK_SQ = 2 * C + 2, SLOTS = 2 * C + 5;
        double* const wbuf = at_least(work.w, static_cast<size_t>(nx) * SLOTS * TILE);
        auto wslot = [&](int r, int i) { return wbuf + (static_cast<size_t>(r) * SLOTS + i) * nx; };
        double* bound = at_least(work.d, static_cast<size_t>(nx) * 4);
        double* whole_bound = bound + nx;  // masked: the bound from the sums under the mask
        double* group_bound = whole_bound + nx;
        double* grid_terms = group_bound + nx;  // the packed sums of the blocks on the grid (edge_checked)
        // Per tile of the tile row: smallest variance, work sums and bound.
        const int tcount = (nx + TILE - 1) / TILE;
        // And per group of four tiles, the same.
        const int gcount = (tcount + 3) / 4;
        const bool by_groups = use_tiles && !group_at.empty();
        double* tmin = at_least(work.t, use_tiles ? static_cast<size_t>(tcount + gcount) * 4 : 0);
        double* tnum = tmin + tcount;
        double* tspr = tnum + tcount;
        double* tbound = tspr + tcount;
        double* gmin = tbound + tcount;
        double* gnum = gmin + gcount;
        double* gtop = gnum + gcount;
        double* gbound = gtop + gcount;
        // 0: ruled out, 1: exact score needed, 2: scores 0 (and eight bytes
        // to spare for eight_bytes).
        uint8_t* const verdict = at_least(work.verdict, static_cast<size_t>(nx) + 8);
        // The sums per strip and channel of the tile row's rows, where the
        // block bound splits its rest by the strips.
        const size_t strip_block = runs && p.strip_rest ? p.strip_end.size() * C * static_cast<size_t>(nx) : 0;
        float* const strip_sums = strip_block ? at_least(work.s, strip_block * TILE) : nullptr;
        // The running window sums, where the integral images do not serve.
        std::optional<WindowSums> sums;
        if (!integral && !runs) sums.emplace(img, p.w, p.h);

        auto consider = [&](double s, int x, int y) {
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
                if (maximise) raise_to(shared_best, s);
                if (maximise && s >= PERFECT) {
                    int row = perfect_row.load(std::memory_order_relaxed);
                    while (y < row && !perfect_row.compare_exchange_weak(row, y, std::memory_order_relaxed)) {
                    }
                }
            }
            if (req.goal == Goal::First) stop.store(true, std::memory_order_relaxed);
        };

        // The per-position bound of positions [from, to) of row y: leaves in
        // bound[x] a score that the position cannot pass.
        // (Inlined, so that the AVX2 build of the scan builds it for AVX2 too.)
        // The roots (by_block), and the box rows of them this stripe has
        // made sure of.
        const Haystack::Cache::Tiles* root_tiles = nullptr;
        const float* roots = nullptr;
        int roots_from = 0, roots_to = 0;
        // Templates with the packed words bound positions from the packed
        // sums, made with the roots under them.
        const bool packed = by_block && !p.packed_at.empty();
        // Overlapping blocks with the packed sums: the test of the edges
        // takes its blocks' terms from those of the bound.
        const bool packed_edges = packed && p.edge_checked && p.packed_grid > 0;
        // Overlapping blocks without the tiles (blocks of 3, as the bar
        // anchor's), with a positive cutoff, first bound the columns of a
        // tile row's positions, each as a whole: from the roots
        // and block sums pooled down the box rows that a column's blocks
        // take (the largest root, and per channel the largest or smallest
        // sum as the block's weight is positive or not), and the column's
        // smallest window variance. On a screen that the template is not on
        // they rule out most columns, at a fraction of the cost of bounding
        // their positions.
        const bool columns = use_bound && by_block && p.overlapped && tiles == nullptr;
        // Whether the scan reads the box planes of the block size and the
        // roots itself: else only through the tiles and the packed sums,
        // which make sure of what they are made from (the pooling may make
        // box rows apart, and their roots, which the planes then lack).
        // Without the packed sums; with the columns; or where the test of
        // the edges takes its blocks from the planes.
        const bool reads_planes = !packed || columns || (p.edge_checked && !packed_edges);
        const bool reads_boxes = boxes && reads_planes;
        // Makes sure of box rows [first, last) of the roots and of the
        // packed sums (of those the scan reads).
        auto roots_for = [&](int first, int last) __attribute__((always_inline)) {
            if (!root_tiles) {
                root_tiles = packed ? &hc.packed_of(img, p.block) : &hc.roots_of(img, p.block);
                roots = root_tiles->roots.get();
            }
            if (first < roots_from || last > roots_to) {
                if (packed) root_tiles->make_packed(*boxes, first, last);
                if (reads_planes) root_tiles->make_roots(*boxes, first, last);
                roots_from = first;
                roots_to = last;
            }
        };

        std::vector<int> column_dy;           // the blocks' distinct rows
        std::vector<size_t> column_at;        // per block: its root's pool, then per channel its sum's
        const int column_planes = 1 + 2 * C;  // pooled per block row: roots, then per channel largest, smallest
        const size_t pool_stride = boxes ? static_cast<size_t>(boxes->bstride) + 32 : 0;
        if (columns) {
            for (const Prepared::Block& b : p.blocks)
                if (std::find(column_dy.begin(), column_dy.end(), b.dy) == column_dy.end()) column_dy.push_back(b.dy);
            for (size_t i = 0; i < p.blocks.size(); ++i) {
                const size_t k = static_cast<size_t>(std::find(column_dy.begin(), column_dy.end(), p.blocks[i].dy) -
                                                     column_dy.begin());
                const size_t base = k * column_planes * pool_stride + p.blocks[i].dx;
                column_at.push_back(base);
                for (int c = 0; c < C; ++c)
                    column_at.push_back(base + (1 + (p.block_mean[i * C + c] > 0 ? c : C + c)) * pool_stride);
            }
        }
        // The allowance for the float sums of the columns' numerators: the
        // per-position bound's, with each pooled block sum taken at its
        // largest, B^2 * 255 (the pools come from different windows, whose
        // sums no one window's bounds).
        const double column_allowance =
            p.margin * p.max_mean * static_cast<double>(p.blocks.size()) * C * p.block * p.block * 255.0;
        // Each column's smallest variance of positions [from, to) over the
        // windows of a tile row's `rows` rows that are not flat (inf where
        // all are), into bound (free until the positions are bounded).
        auto column_least = [&](int from, int to, int rows) __attribute__((always_inline)) {
            constexpr double none = std::numeric_limits<double>::infinity();
            std::fill(bound + from, bound + to, none);
            for (int r = 0; r < rows; ++r) {
                const double* nv = wslot(r, NVAR);
                for (int x = from; x < to; ++x) bound[x] = std::min(bound[x], nv[x] > 0 ? nv[x] : none);
            }
        };
        // The largest of whole_bound per run of eight positions, into
        // group_bound: whole runs by a tree of maxima, whose branches do not
        // wait on one another.
        auto runs_of_eight = [&]() __attribute__((always_inline)) {
            const int whole = nx / 8;
            for (int j = 0; j < whole; ++j) {
                const double* w = whole_bound + j * 8;
                const double a = std::max(w[0], w[1]), b = std::max(w[2], w[3]);
                const double c = std::max(w[4], w[5]), d = std::max(w[6], w[7]);
                group_bound[j] = std::max(std::max(a, b), std::max(c, d));
            }
            if (whole * 8 < nx) group_bound[whole] = *std::max_element(whole_bound + whole * 8, whole_bound + nx);
        };
        auto column_bounds = [&](int ty, int rows) __attribute__((always_inline)) {
            const int bw = boxes->bstride;
            roots_for(ty, ty + rows + p.h - p.block);
            float* const pool = at_least(work.pool, column_dy.size() * column_planes * pool_stride);
            for (size_t k = 0; k < column_dy.size(); ++k) {
                const size_t first = static_cast<size_t>(ty + column_dy[k]) * bw;
                float* const out = pool + k * column_planes * pool_stride;
                // The largest (and smallest) of the column's rows, four of
                // them (fewer rows repeat their last).
                auto down = [&](const float* src, float* hi, float* lo) __attribute__((always_inline)) {
                    const float* r[TILE];
                    for (int j = 0; j < TILE; ++j) r[j] = src + first + static_cast<size_t>(std::min(j, rows - 1)) * bw;
                    if (!lo)
                        for (int x = 0; x < bw; ++x)
                            hi[x] = std::max(std::max(r[0][x], r[1][x]), std::max(r[2][x], r[3][x]));
                    else
                        for (int x = 0; x < bw; ++x) {
                            const float a = r[0][x], b = r[1][x], c = r[2][x], d = r[3][x];
                            hi[x] = std::max(std::max(a, b), std::max(c, d));
                            lo[x] = std::min(std::min(a, b), std::min(c, d));
                        }
                };
                down(roots, out, nullptr);
                for (int c = 0; c < C; ++c)
                    down(boxes->box[c], out + (1 + c) * pool_stride, out + (1 + C + c) * pool_stride);
                for (int j = 0; j < column_planes; ++j)
                    std::fill(out + j * pool_stride + bw, out + (j + 1) * pool_stride, 0.0f);
            }
            // The numerators' two sums, into dot and energy (free until
            // the positions are bounded), 32 columns at a time: each weight
            // read once for four vectors.
            for (int x0 = 0; x0 < nx; x0 += 32) {
                float dots[32] = {}, energies[32] = {};
#if defined(__GNUC__)
                vf8 d[4] = {}, e[4] = {};
                const size_t* at = column_at.data();
                for (size_t i = 0; i < p.blocks.size(); ++i, at += C + 1) {
                    const float r = p.block_root[i];
                    for (int v = 0; v < 4; ++v) e[v] += r * load_floats<vf8>(pool + at[0] + x0 + 8 * v);
                    for (int c = 0; c < C; ++c) {
                        const float m = p.block_mean[i * C + c];
                        for (int v = 0; v < 4; ++v) d[v] += m * load_floats<vf8>(pool + at[1 + c] + x0 + 8 * v);
                    }
                }
                for (int v = 0; v < 4; ++v) {
                    store_floats(dots + 8 * v, d[v]);
                    store_floats(energies + 8 * v, e[v]);
                }
#else
                const size_t* at = column_at.data();
                for (size_t i = 0; i < p.blocks.size(); ++i, at += C + 1)
                    for (int k = 0; k < 32; ++k) {
                        energies[k] += p.block_root[i] * pool[at[0] + x0 + k];
                        for (int c = 0; c < C; ++c) dots[k] += p.block_mean[i * C + c] * pool[at[1 + c] + x0 + k];
                    }
#endif
                const int len = std::min(32, nx - x0);
                std::copy(dots, dots + len, dot + x0);
                std::copy(energies, energies + len, energy + x0);
            }
            column_least(0, nx, rows);
            // All windows flat (their scores 0) or a numerator of at most 0:
            // at most 0. (Without branches, so that it vectorises.)
            const double up = 1 + 2.0 * static_cast<double>(p.blocks.size() + 2) * FLOAT_EPS;
            const double n = static_cast<double>(p.n), nvar = p.nvar;
            for (int x = 0; x < nx; ++x) {
                const double top = static_cast<double>(dot[x]) + column_allowance + static_cast<double>(energy[x]) * up;
                const double over = n * top / std::sqrt(nvar * bound[x]);
                whole_bound[x] = top > 0 ? over * (1 + 1e-9) : 0.0;
            }
            // And their largest per run of eight columns.
            runs_of_eight();
        };
        auto bound_positions = [&](int y, int from, int to, double* const* win, const double* win_sq,
                                   const double* nvar_win, const double* const* mask_sum, const double* mask_sq,
                                   const float* strips) __attribute__((always_inline)) {
            // The blocks of row y's positions lie in box rows [y, y + h - B].
            if (by_block) roots_for(y, y + p.h - p.block + 1);
            if (packed) {
                packed_terms(p, *root_tiles, boxes->bstride, y, from, to, nx, bound,
                             packed_edges ? grid_terms : nullptr);
                switch (C) {
                    case 1:
                        return packed_bound_span<1>(p, from, to, win, nvar_win, bound);
                    case 2:
                        return packed_bound_span<2>(p, from, to, win, nvar_win, bound);
                    case 3:
                        return packed_bound_span<3>(p, from, to, win, nvar_win, bound);
                    default:
                        return packed_bound_span<4>(p, from, to, win, nvar_win, bound);
                }
            }
            block_row(p, *boxes, y, from, to, nx, dot, sq, part, energy, strips, roots, share);
            // Sums over all counted pixels: the window, or the mask's runs.
            const double* const* all = runs ? mask_sum : win;
            const double* all_sq = runs ? mask_sq : win_sq;
            switch (C) {
                case 1:
                    return bound_span_c<1>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound,
                                           roots != nullptr);
                case 2:
                    return bound_span_c<2>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound,
                                           roots != nullptr);
                case 3:
                    return bound_span_c<3>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound,
                                           roots != nullptr);
                default:
                    return bound_span_c<4>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound,
                                           roots != nullptr);
            }
        };

        // Overlapping blocks: the positions of row y that their bound left in
        // (verdict 1), tested again from the blocks on the grid and the
        // pixels they leave (Prepared::edge_checked), runs of eight
        // positions at a time. A position is left in unless
        // n * (A + allowance) is below cutoff * sqrt(nvar_T * nvar_W), A the
        // parts' float sum and nvar_W n times the window's variance (exact).
        // The allowance covers A's roundings: its mean terms are at most the
        // largest |mean| times the window's sums, and its roots' terms sum to
        // at most sqrt(the sum of T's squared roots * the window's energy)
        // by Cauchy-Schwarz, the parts being apart.
        // (Bounding the pixels the blocks leave as one part, from their own
        // spread, instead of summing them, rules out under a tenth of the
        // positions that this test does: measured on a 25 px icon.)
        const Boxes* pixels = nullptr;
        auto check_edges = [&](int y, const double* const* win, const double* win_sq, const double* nvar_win,
                               double cutoff) __attribute__((always_inline)) {
            // Where the bound left in few, their exact scores cost less
            // than the test (and the pixels' planes, if no template has
            // made them yet).
            // (Eight at a time: a verdict of 1 is the only one with its
            // lowest bit set.)
            constexpr uint64_t LOW_BITS = 0x0101010101010101ull;
            auto ones = [&](int at) { return eight_bytes(verdict, at, nx) & LOW_BITS; };
            auto left_in = [&](int at) { return ones(at) != 0; };
            // (32 at a time: four words' low bits to the four lowest bits of
            // each byte, then one count.)
            int left = 0, seen = 0;
            for (; seen + 32 <= nx && left < EDGE_MIN_LEFT; seen += 32) {
                uint64_t words[4];
                std::memcpy(words, verdict + seen, sizeof words);
                left += std::popcount((words[0] & LOW_BITS) | (words[1] & LOW_BITS) << 1 | (words[2] & LOW_BITS) << 2 |
                                      (words[3] & LOW_BITS) << 3);
            }
            for (; seen < nx && left < EDGE_MIN_LEFT; seen += 8) left += std::popcount(ones(seen));
            if (left < EDGE_MIN_LEFT) return;
            if (!pixels) pixels = &hc.boxes_of(img, PIXEL_BLOCK);
            pixels->ready(y, y + p.h, false);
            roots_for(y, y + p.h - p.block + 1);
            const double least = cutoff - 1e-9;
            const double k = least * least * p.nvar * (1 - 1e-12);
            for (int j = 0; j < nx; j += 8) {
                if (!left_in(j)) continue;
                int to = std::min(nx, j + 8);
                while (to < nx && left_in(to)) to = std::min(nx, to + 8);
                std::fill(dot + j, dot + to, 0.0f);
                edge_terms(p, packed_edges ? nullptr : boxes, roots, *pixels, y, j, to, dot);
                // A position left in (1) and out of reach becomes ruled out
                // (0); one that scores 0 (2) stays. (One loop per channel
                // count, without branches.)
                // With the packed sums, the blocks' terms are those sums with
                // what the rounding of T's block sums took away, as the
                // bound takes them (packed_numerator).
                auto test = [&](auto channels, auto with_grid) __attribute__((always_inline)) {
                    constexpr int CC = decltype(channels)::value;
                    const double* w[CC];
                    double shift[CC];
                    for (int c = 0; c < CC; ++c) {
                        w[c] = win[c];
                        shift[c] = p.packed_grid_shift[c];
                    }
                    const double inv_n = 1.0 / n, rest = p.packed_grid_rest;
                    const double slack = p.edge_slack, max_mean = p.edge_max_mean, spread = p.edge_spread_root;
                    // The numerators into bound (the row's bounds are
                    // spent), then the verdicts: two loops of one width
                    // each, which vectorise.
                    for (int x = j; x < to; ++x) {
                        double sum = 0, blocks = 0;
                        for (int c = 0; c < CC; ++c) sum += w[c][x];
                        if constexpr (decltype(with_grid)::value)
                            blocks =
                                packed_numerator<CC>(grid_terms[x], shift, rest, w, std::sqrt(nvar_win[x]), x, inv_n);
                        bound[x] = n * (static_cast<double>(dot[x]) + blocks +
                                        slack * (max_mean * sum + spread * std::sqrt(win_sq[x])));
                    }
                    for (int x = j; x < to; ++x) {
                        const double top = bound[x];
                        const bool out_of_reach = !(top > 0) | (top * top < k * nvar_win[x]);
                        verdict[x] &= static_cast<uint8_t>(~static_cast<unsigned>(out_of_reach));
                    }
                };
                auto test_with = [&](auto with_grid) __attribute__((always_inline)) {
                    switch (C) {
                        case 1:
                            return test(std::integral_constant<int, 1>(), with_grid);
                        case 2:
                            return test(std::integral_constant<int, 2>(), with_grid);
                        case 3:
                            return test(std::integral_constant<int, 3>(), with_grid);
                        default:
                            return test(std::integral_constant<int, 4>(), with_grid);
                    }
                };
                if (packed_edges)
                    test_with(std::true_type());
                else
                    test_with(std::false_type());
                j = to - 8;
            }
        };

        // The exact score at (x, y), given the window's own sums: cross, the
        // template's channel sums against the window's; nvar_w, n times the
        // window's variance; win_sq, its sum of squares; mask_energy, its
        // sum of squares under the mask when the runs or the window give it;
        // counted_sum, its sum over the counted values when they do.
        const bool opaque = p.bounded && p.counted == p.n;  // every pixel counts
        auto exact_at = [&](int x, int y, double cross, double nvar_w, double win_sq_x, double mask_energy,
                            double counted_sum) {
            int64_t d = 0, masked_sq = static_cast<int64_t>(mask_energy);
            exact_sums(p, img, x, y, d, p.masked && !runs && !opaque ? &masked_sq : nullptr,
                       static_cast<int64_t>(counted_sum));
            switch (p.method) {
                case MatchMethod::CcoeffNormed: {
                    const double num = n * static_cast<double>(d) - cross;
                    const double t = std::sqrt(p.nvar * nvar_w);
                    // Exact sums keep |num| <= t; equality is a perfect (anti-)match.
                    return std::abs(num) < t ? num / t : (std::abs(num) < t * 1.125 ? (num > 0 ? 1.0 : -1.0) : 0.0);
                }
                case MatchMethod::CcorrNormed: {
                    const double denom = std::sqrt(static_cast<double>(p.sumsq) * static_cast<double>(masked_sq));
                    return denom > 0 ? static_cast<double>(d) / denom : 0.0;
                }
                case MatchMethod::SqdiffNormed: {
                    const double num = static_cast<double>(p.sumsq) + win_sq_x - 2.0 * static_cast<double>(d);
                    const double t = std::sqrt(static_cast<double>(p.sumsq) * win_sq_x);
                    return num < t ? num / t : 1.0;
                }
            }
            return 0.0;
        };

        // The score a position must reach to matter now.
        auto current_cutoff = [&] {
            const double cutoff = req.least();
            if (req.goal != Goal::Best) return cutoff;
            return std::max({cutoff, out.any ? out.score : NO_CUTOFF, shared_best.load(std::memory_order_relaxed)});
        };

        // Rows [y0, y1) (at most COVER_ROWS) bounded by the cover: the whole
        // blocks bound every position; the other parts, runs of eight
        // positions that those leave some in; exact scores, in row order, the
        // positions that all parts leave in. The bounds go a strip of
        // COVER_STRIP positions at a time, and the whole blocks box row by box
        // row, each row's bands of blocks added to the sums of the position
        // rows they serve: every box row is read once a strip, while it is
        // in the processor's first cache; or, where they are many, pairs of
        // rows first (cover_by_pairs). (Inlined, so that the AVX2 build of
        // the scan builds its loops for AVX2 too.)
        auto cover_band = [&](int y0, int y1) __attribute__((always_inline)) {
            const int rows = y1 - y0;
            const Boxes& whole = *cover_boxes[Cover::Whole];
            whole.ready(y0, y1 + p.h - BLOCK);
            cover_roots[0]->make_packed(whole, y0, y1 + p.h - BLOCK);
            if (std::any_of(p.cover_bands.begin(), p.cover_bands.end(),
                            [](const Prepared::CoverBand& band) { return band.at_once(); }))
                cover_roots[0]->make_energies(whole, y0, y1 + p.h - BLOCK);
            bool others_ready = false;
            const size_t strip = COVER_STRIP, row_size = static_cast<size_t>(nx);
            float* const num = at_least(work.cover, (2 * COVER_ROWS + 1) * strip);
            float* const den = num + COVER_ROWS * strip;
            float* const both = den + COVER_ROWS * strip;  // the whole blocks' bound of a pair of rows
            // Whether the whole blocks bound pairs of rows first: where they
            // are many.
            const bool by_pairs = p.cover_at[Cover::Whole].size() >= MIN_PAIR_BLOCKS && rows >= 2;
            uint8_t* const keep = at_least(work.keep, COVER_ROWS * row_size + 8);  // (8 to spare for eight_bytes)
            const size_t whole_parts = p.cover_at[Cover::Whole].size();
            const size_t pairs = p.cover_at[Cover::Pairs].size(), pixels = p.cover_at[Cover::Pixels].size();
            const size_t parts = whole_parts + pairs + pixels;
            const double cutoff = current_cutoff() - 1e-9;
            const CoverTest first(p, cutoff, whole_parts * (C + 1), whole_parts, p.loose_energy);
            const CoverTest paired(p, cutoff, (whole_parts + pairs) * (C + 1), whole_parts + pairs, p.pixel_energy);
            const CoverTest all(p, cutoff, parts * (C + 1), parts, 0.0);
            for (int from = 0; from < nx; from += COVER_STRIP) {
                const int to = std::min(nx, from + COVER_STRIP);
                std::fill(num, num + rows * strip, 0.0f);
                std::fill(den, den + rows * strip, 0.0f);
                for (int r = 0; r < rows; ++r) std::fill(keep + r * row_size + from, keep + r * row_size + to, 1);
                if (whole_parts > 0 && !(by_pairs && first.any)) {
                    const int top = p.cover_bands.front().dy, bottom = p.cover_bands.back().dy;
                    for (int box_row = y0 + top; box_row < y1 + bottom; ++box_row)
                        for (const Prepared::CoverBand& band : p.cover_bands) {
                            const int y = box_row - band.dy;
                            if (y < y0 || y >= y1) continue;
                            const size_t r = static_cast<size_t>(y - y0);
                            band_terms(p, band, *cover_roots[0], whole, y, from, to, num + r * strip, den + r * strip);
                        }
                    for (int r = 0; r < rows; ++r)
                        first.apply(num + r * strip, den + r * strip, 0, to - from, keep + r * row_size + from);
                } else if (whole_parts > 0) {
                    cover_by_pairs(p, *cover_roots[0], whole, first, y0, rows, from, to, num, den, both, keep, row_size,
                                   work);
                }
                // Where the whole blocks leave few positions, their exact
                // scores cost less than the other parts' sums (and their box
                // planes, if no template has made them yet).
                int left = 0;
                for (int r = 0; r < rows; ++r)
                    for (int x = from; x < to; ++x) left += keep[r * row_size + x];
                if (left * COVER_SPARSE <= rows * (to - from)) continue;
                for (int r = 0; r < rows; ++r) {
                    float* const n_r = num + r * strip - from;  // (indexed by position)
                    float* const d_r = den + r * strip - from;
                    uint8_t* const k_r = keep + r * row_size;
                    // Runs of eights of [a, b) that leave some in, across
                    // gaps of one or two (fewer, longer runs cost less).
                    auto runs = [&](int a, int b, auto&& each) {
                        auto left_in = [&](int at) { return eight_bytes(k_r, at, b) != 0; };
                        for (int j = a; j < b; j += 8) {
                            if (!left_in(j)) continue;
                            int k = j + 8;
                            for (int next = k; next < b && next <= k + 16; next += 8)
                                if (left_in(next)) k = next + 8;
                            each(j, std::min(b, k));
                            j = k - 8;
                        }
                    };
                    // The pairs, with what the single pixels may add; then
                    // the single pixels where those leave some in.
                    runs(from, to, [&](int j, int end) {
                        if (!others_ready) {
                            for (int part : {Cover::Pairs, Cover::Pixels})
                                cover_boxes[part]->ready(y0, y1 + p.h - Cover::SIZE[part]);
                            cover_roots[1]->make_roots(*cover_boxes[Cover::Pairs], y0, y1 + p.h - PAIR_BLOCK);
                            others_ready = true;
                        }
                        cover_terms(p, Cover::Pairs, 0, pairs, *cover_boxes[Cover::Pairs], cover_roots[1]->roots.get(),
                                    y0 + r, j, end, n_r + j, d_r + j);
                        paired.apply(n_r, d_r, j, end, k_r);
                        runs(j, end, [&](int i, int last) {
                            cover_terms(p, Cover::Pixels, 0, pixels, *cover_boxes[Cover::Pixels], nullptr, y0 + r, i,
                                        last, n_r + i, d_r + i);
                            all.apply(n_r, d_r, i, last, k_r);
                        });
                    });
                }
            }
            for (int r = 0; r < rows; ++r) {
                const int y = y0 + r;
                if (stop.load(std::memory_order_relaxed) || y > perfect_row.load(std::memory_order_relaxed)) break;
                const uint8_t* const k_r = keep + r * row_size;
                for (int x = next_flagged(k_r, 0, nx); x < nx; x = next_flagged(k_r, x + 1, nx)) {
                    if (req.goal == Goal::First && stop.load(std::memory_order_relaxed)) break;
                    if (req.goal == Goal::Best && out.any && out.score >= PERFECT)
                        break;  // the rest of the row comes after it
                    consider(exact_score(p, img, x, y), x, y);
                }
            }
        };
        if (cover) {
            for (int y = y0; y < y1; y += COVER_ROWS) {
                if (stop.load(std::memory_order_relaxed) || y > perfect_row.load(std::memory_order_relaxed)) break;
                cover_band(y, std::min(y1, y + COVER_ROWS));
            }
            return out;
        }

        int dense_rows = 0;  // tile rows in a row where the tiles left in many positions
        // The tile bounds of tile row ty (its tiles' smallest variances in
        // tmin): those that pass the box planes are left in (see tiles_whole).
        auto bound_tiles = [&](int ty) {
            const int whole = std::min(ty + TILE, ny) - 1 + reach_y <= img.rows - p.block ? tiles_whole : 0;
            if (whole > 0)
                tile_row(p, tile_at.data(), static_cast<size_t>(ty / TILE) * tiles->tw, 0, whole, tmin, tnum, tspr,
                         tbound);
            for (int j = whole; j < tcount; ++j)
                tnum[j] = tspr[j] = tbound[j] = std::numeric_limits<double>::infinity();
        };
        for (int ty = y0; ty < y1; ty += TILE) {
            if (stop.load(std::memory_order_relaxed) || ty > perfect_row.load(std::memory_order_relaxed)) break;
            const int rows_here = std::min(TILE, y1 - ty);
            // The tile rows the tile row's bounds read: its own and those of
            // the template's blocks below, with the box rows under them.
            if (tiles) {
                const int first = ty / TILE, last = first + (p.h - p.block + TILE - 1) / TILE + 1;
                hc.tile_rows(p.block, first, last);
            }
            // With a positive cutoff, the tiles may rule out most of the
            // row's positions: their window sums are then made only where
            // the tiles leave positions (the cutoff only rises during the
            // scan). After tile rows where they left in many, only every
            // eighth tile row tries.
            // The integral image rows that the tile row's windows read, and
            // the box rows that its blocks do.
            if (integral || runs) hc.integral.ready(ty + rows_here - 1 + p.h);
            if (reads_boxes) boxes->ready(ty, ty + rows_here + p.h - p.block);
            const bool sparse =
                use_tiles && integral && !runs && current_cutoff() > 0 && (dense_rows < 2 || (ty / TILE) % 8 == 0);
            // Window sums of the tile row's rows, exact: every term is an
            // integer below 2^53. Masked scans with runs take the sums under
            // the mask instead.
            for (int r = 0; r < rows_here && !runs && !sparse; ++r) {
                double* win[4] = {};
                for (int c = 0; c < C; ++c) win[c] = wslot(r, c);
                double* win_sq = wslot(r, SQ);
                double* nvar_win = wslot(r, NVAR);
                if (integral) {
                    integral_window_row(*integral, img.rows + 1, C, ty + r, p.w, p.h, 0, nx, n, win, win_sq, nvar_win);
                } else {
                    if (ty + r == y0)
                        sums->start(y0);
                    else
                        sums->next();
                    sums->row(nx, win, win_sq);
                    for (int x = 0; x < nx; ++x) nvar_win[x] = n * win_sq[x];
                    for (int c = 0; c < C; ++c)
                        for (int x = 0; x < nx; ++x) nvar_win[x] -= win[c][x] * win[c][x];
                }
                if (p.masked && !runs) {
                    std::copy(win_sq, win_sq + nx, wslot(r, MASK_SQ));
                }
            }
            if (runs) {
                double* under[TILE][7] = {};
                for (int r = 0; r < rows_here; ++r)
                    for (int c = 0; c <= C + 2; ++c) under[r][c] = wslot(r, MASK + c);
                run_sums(p, hc, ty, rows_here, nx, under, strip_sums);
            }
            // The window sums of positions [from, to) of the tile row's rows,
            // from the integral images.
            auto window_rows = [&](int from, int to) {
                for (int r = 0; r < rows_here; ++r) {
                    double* win[4] = {};
                    for (int c = 0; c < C; ++c) win[c] = wslot(r, c);
                    integral_window_row(*integral, img.rows + 1, C, ty + r, p.w, p.h, from, to, n, win, wslot(r, SQ),
                                        wslot(r, NVAR));
                }
            };
            // The smallest variance over the windows that are not flat, of
            // each of tiles [j0, j1) (0 where all are): down the rows first,
            // then across each tile.
            auto least_variances = [&](int j0, int j1) {
                const int from = j0 * TILE, to = std::min(nx, j1 * TILE);
                column_least(from, to, rows_here);
                const double* column_min = bound;
                for (int j = j0; j < j1; ++j) {
                    const double* m = column_min + j * TILE;
                    const double least = (j + 1) * TILE <= nx
                                             ? std::min(std::min(m[0], m[1]), std::min(m[2], m[3]))
                                             : *std::min_element(column_min + j * TILE, column_min + nx);
                    tmin[j] = std::isinf(least) ? 0.0 : least;
                }
            };
            if (sparse) {
                // First from a lower bound of each tile's window variances;
                // where that leaves the tile in, again from its windows' own.
                common_nvar_row(*integral, img.rows + 1, C, ty, rows_here, nx, p.w, p.h, n, tmin);
                const double cutoff = current_cutoff();
                const int ti = ty / TILE;
                if (by_groups) {
                    // The groups of four tiles first. A group that its bound
                    // rules out leaves its tiles that bound (its pools hold
                    // theirs, its least variance is theirs at most); the
                    // others get their own, in runs.
                    hc.group_rows(p.block, ti, ti + (p.h - p.block + TILE - 1) / TILE + 1);
                    for (int g = 0; g < gcount; ++g)
                        gmin[g] = *std::min_element(tmin + 4 * g, tmin + std::min(tcount, 4 * g + 4));
                    tile_row(p, group_at.data(), static_cast<size_t>(ti) * 4 * tiles->gw(), 0, gcount, gmin, gnum, gtop,
                             gbound);
                    auto out = [&](int g) { return !(gmin[g] == 0 && gtop[g] > 0) && gbound[g] < cutoff - 1e-9; };
                    for (int g = 0; g < gcount;) {
                        if (out(g)) {
                            for (int j = 4 * g; j < std::min(tcount, 4 * g + 4); ++j) {
                                tspr[j] = gtop[g];
                                tbound[j] = gbound[g];
                            }
                            ++g;
                            continue;
                        }
                        int k = g + 1;
                        while (k < gcount && !out(k)) ++k;
                        tile_row(p, tile_at.data(), static_cast<size_t>(ti) * tiles->tw, 4 * g, std::min(tcount, 4 * k),
                                 tmin, tnum, tspr, tbound);
                        g = k;
                    }
                } else {
                    bound_tiles(ty);
                }
                uint8_t* const left_in = verdict;  // free until the rows are scanned
                int count = 0;
                for (int j = 0; j < tcount; ++j) {
                    // A lower bound of 0 bounds nothing where the numerators may be positive.
                    left_in[j] = (tmin[j] == 0 && tspr[j] > 0) || !(tbound[j] < cutoff - 1e-9);
                    count += left_in[j];
                }
                // Where more than a quarter are left in, whole rows cost less.
                const bool dense = 4 * count > tcount;
                dense_rows = dense ? dense_rows + 1 : 0;
                if (dense) {
                    window_rows(0, nx);
                    least_variances(0, tcount);
                    for (int j = 0; j < tcount; ++j) tbound[j] = tile_bound(p, tspr[j], tmin[j]);
                } else {
                    // In runs of the tiles left in, across gaps of a tile
                    // or two (fewer, longer runs cost less).
                    for (int j = 0; j < tcount;) {
                        if (!left_in[j]) {
                            tbound[j] = 0.0;
                            ++j;
                            continue;
                        }
                        int k = j + 1;
                        for (int next = k; next < tcount && next <= k + 2; ++next)
                            if (left_in[next]) k = next + 1;
                        window_rows(j * TILE, std::min(nx, k * TILE));
                        least_variances(j, k);
                        for (; j < k; ++j) tbound[j] = left_in[j] ? tile_bound(p, tspr[j], tmin[j]) : 0.0;
                    }
                }
            } else if (use_tiles) {
                least_variances(0, tcount);
                bound_tiles(ty);
            }
            const bool by_columns = columns && current_cutoff() > 0;
            if (by_columns) column_bounds(ty, rows_here);
            // The groups whose runs the rows have found, and at what cutoff.
            const double* runs_of = nullptr;
            double runs_cutoff = NO_CUTOFF;

            for (int r = 0; r < rows_here; ++r) {
                const int y = ty + r;
                if (stop.load(std::memory_order_relaxed) || y > perfect_row.load(std::memory_order_relaxed)) break;
                double* win[4] = {};
                for (int c = 0; c < C; ++c) win[c] = wslot(r, runs ? MASK + c : c);
                const double* win_sq = wslot(r, runs ? MASK_SQ : SQ);
                const double* nvar_win = wslot(r, NVAR);  // TM_CCOEFF_NORMED only
                const double* mask_sq = wslot(r, MASK_SQ);
                const double* mask_sum[4] = {};
                const double* mask_sum_or_window[4] = {};  // the sums under the mask, whatever gives them
                for (int c = 0; c < C; ++c) {
                    mask_sum[c] = wslot(r, MASK + c);
                    mask_sum_or_window[c] = runs ? mask_sum[c] : win[c];
                }
                // Positions whose denominator is 0 score 0 outright.
                const double* zero_when = p.method == MatchMethod::CcoeffNormed ? nvar_win
                                          : p.masked                            ? win_sq
                                                                                : nullptr;
                auto needed = [&](int from, int to) {
                    if (zero_when)
                        for (int x = from; x < to; ++x) verdict[x] = zero_when[x] == 0 ? 2 : 1;
                    else
                        std::fill(verdict + from, verdict + to, 1);
                };

                const double cutoff = current_cutoff();
                const bool prune =
                    use_bound && cutoff > NO_CUTOFF && (p.method == MatchMethod::CcoeffNormed || cutoff > 0);
                if (!prune) {
                    needed(0, nx);
                } else {
                    // Groups of positions that cannot reach a positive cutoff
                    // are ruled out whole (their windows that score 0 outright
                    // do not count); the others get the per-position bound, in
                    // runs of neighbouring groups. The groups are the tiles,
                    // or (masked) runs of positions bounded one by one from
                    // the window's sums under the mask, strip by strip.
                    const double* groups = nullptr;
                    int group = 1, group_count = 1;
                    if (use_tiles && cutoff > 0) {
                        groups = tbound;
                        group = TILE;
                        group_count = tcount;
                    } else if (by_columns) {
                        groups = group_bound;
                        group = 8;
                        group_count = (nx + group - 1) / group;
                    } else if (p.masked) {
                        if (runs && p.strip_bound)
                            strip_bound_row(p, nx, wslot(r, MASK_SQ + 1), wslot(r, MASK_SQ + 2), mask_sq, whole_bound);
                        else
                            mask_bound_row(p, nx, mask_sum_or_window, mask_sq, whole_bound);
                        group = 8;
                        group_count = (nx + group - 1) / group;
                        runs_of_eight();
                        groups = group_bound;
                    }
                    // The runs of groups left in. The tiles' and the columns'
                    // bounds serve all rows of the tile row: their runs are
                    // found once for it, and again where the cutoff has
                    // risen. The masked ones are the row's own.
                    std::vector<std::pair<int, int>>& left = work.group_runs;
                    if (!groups) {
                        left.assign(1, {0, 1});
                    } else if (groups != runs_of || cutoff != runs_cutoff || p.masked) {
                        left.clear();
                        const double below = cutoff - 1e-9;
                        for (int j = 0; j < group_count;) {
                            while (j + 4 <= group_count && groups[j] < below && groups[j + 1] < below &&
                                   groups[j + 2] < below && groups[j + 3] < below)
                                j += 4;
                            if (j < group_count && groups[j] < below) {
                                ++j;
                                continue;
                            }
                            if (j >= group_count) break;
                            int k = j + 1;
                            while (k < group_count && !(groups[k] < below)) ++k;
                            left.push_back({j, k});
                            j = k;
                        }
                        runs_of = groups;
                        runs_cutoff = cutoff;
                    }
                    if (groups) std::fill(verdict, verdict + nx, 0);
                    // (Each run whole: ruling out first the positions whose own
                    // variance puts their tile's numerator below the cutoff, a
                    // fifth of those the tiles leave in, and bounding the rest
                    // in the shorter runs between, measured 3-7 % slower.)
                    for (const auto& [j, k] : left) {
                        const int from = j * group;
                        const int to = groups ? std::min(nx, k * group) : nx;
                        needed(from, to);
                        bound_positions(y, from, to, win, win_sq, nvar_win, mask_sum, mask_sq,
                                        strip_sums ? strip_sums + strip_block * r : nullptr);
                        if (p.masked)
                            for (int x = from; x < to; ++x) bound[x] = std::min(bound[x], whole_bound[x]);
                        // Needed (1) becomes ruled out (0) below the cutoff;
                        // scores 0 (2) stays. (Without branches, so that it
                        // vectorises.)
                        const double below = cutoff - 1e-9;
                        for (int x = from; x < to; ++x)
                            verdict[x] &= static_cast<uint8_t>(~static_cast<unsigned>(bound[x] < below));
                    }
                    if (p.edge_checked && cutoff > 0) check_edges(y, win, win_sq, nvar_win, cutoff);
                }

                for (int x = next_flagged(verdict, 0, nx); x < nx; x = next_flagged(verdict, x + 1, nx)) {
                    if (req.goal == Goal::First && stop.load(std::memory_order_relaxed)) break;
                    if (req.goal == Goal::Best && maximise && out.any && out.score >= PERFECT)
                        break;  // the rest of the row comes after it
                    if (verdict[x] == 2) {
                        // A flat window under TM_CCOEFF_NORMED scores 0 in OpenCV; a window
                        // black under the mask gives NaN there, which counts as 0.
                        consider(0.0, x, y);
                        continue;
                    }
                    // (win: the window's sums, or those under the mask with runs.)
                    double cross = 0, counted_sum = 0;
                    for (int c = 0; c < C; ++c) counted_sum += win[c][x];
                    if (p.method == MatchMethod::CcoeffNormed)
                        for (int c = 0; c < C; ++c) cross += static_cast<double>(p.sum[c]) * win[c][x];
                    const double mask_energy = runs ? mask_sq[x] : opaque ? win_sq[x] : 0.0;
                    consider(exact_at(x, y, cross, nvar_win[x], win_sq[x], mask_energy, counted_sum), x, y);
                }
            }
        }
        return out;
    }
};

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
