#pragma once
// The scan's rows of positions: the bounds that rule positions out (the
// mask bound, the block bound and the test of the edges), then the exact
// scores of the positions left.
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

// The sums of the tile row's r-th row.
inline Stripe::RowSums Stripe::sums_of_row(int r) const {
    RowSums s;
    for (int c = 0; c < C; ++c) s.win[c] = wslot(r, runs ? MASK + c : c);
    s.win_sq = wslot(r, runs ? MASK_SQ : SQ);
    s.nvar_win = wslot(r, NVAR);
    s.mask_sq = wslot(r, MASK_SQ);
    for (int c = 0; c < C; ++c) {
        s.mask_sum[c] = wslot(r, MASK + c);
        s.mask_sum_or_window[c] = runs ? s.mask_sum[c] : s.win[c];
    }
    s.zero_when = p.method == MatchMethod::CcoeffNormed ? s.nvar_win : p.masked ? s.win_sq : nullptr;
    return s;
}

// Positions [from, to) need their exact score (verdict 1), or score 0
// (verdict 2) where their denominator is 0.
inline void Stripe::needed(int from, int to, const double* zero_when) {
    if (zero_when)
        for (int x = from; x < to; ++x) verdict[x] = zero_when[x] == 0 ? 2 : 1;
    else
        std::fill(verdict + from, verdict + to, 1);
}

// The groups that bound row r's positions: the tiles, the columns, or
// (masked) runs of eight positions from the window's sums under the mask
// (the mask bound, or with runs the strip bound); none otherwise.
inline Stripe::Groups Stripe::row_groups(int r, const RowSums& s, double cutoff, bool by_columns) {
    Groups g;
    if (use_tiles && cutoff > 0) {
        g.bounds = tbound;
        g.size = TILE;
        g.count = tcount;
    } else if (by_columns) {
        g.bounds = group_bound;
        g.size = 8;
        g.count = (nx + g.size - 1) / g.size;
    } else if (p.masked) {
        if (runs && p.strip_bound)
            strip_bound_row(p, nx, wslot(r, MASK_SQ + 1), wslot(r, MASK_SQ + 2), s.mask_sq, whole_bound);
        else
            mask_bound_row(p, nx, s.mask_sum_or_window, s.mask_sq, whole_bound);
        g.size = 8;
        g.count = (nx + g.size - 1) / g.size;
        runs_of_eight();
        g.bounds = group_bound;
    }
    return g;
}

// The runs of groups left in, [first, end) in groups. The tiles' and the
// columns' bounds serve all rows of the tile row: their runs are found once
// for it, and again where the cutoff has risen. The masked ones are the
// row's own.
inline const std::vector<std::pair<int, int>>& Stripe::runs_left(const Groups& g, double cutoff, GroupRuns& found) {
    std::vector<std::pair<int, int>>& left = work.group_runs;
    const double* groups = g.bounds;
    const int group_count = g.count;
    if (!groups) {
        left.assign(1, {0, 1});
    } else if (groups != found.of || cutoff != found.cutoff || p.masked) {
        left.clear();
        const double below = cutoff - 1e-9;
        for (int j = 0; j < group_count;) {
            while (j + 4 <= group_count && groups[j] < below && groups[j + 1] < below && groups[j + 2] < below &&
                   groups[j + 3] < below)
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
        found.of = groups;
        found.cutoff = cutoff;
    }
    return left;
}

// The per-position bound of positions [from, to) of row y: leaves in
// bound[x] a score that the position cannot pass.
inline void Stripe::bound_positions(int y, int from, int to, double* const* win, const double* win_sq,
                                    const double* nvar_win, const double* const* mask_sum, const double* mask_sq,
                                    const float* strips) {
    // The blocks of row y's positions lie in box rows [y, y + h - B].
    if (by_block) roots_for(y, y + p.h - p.block + 1);
    if (packed) {
        packed_terms(p, *root_tiles, boxes->bstride, y, from, to, nx, bound, packed_edges ? grid_terms : nullptr);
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
    float* part[4] = {};
    for (int c = 0; c < C; ++c) part[c] = fslot(3 + c);
    block_row(p, *boxes, y, from, to, nx, dot, sq, part, energy, strips, roots);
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
}

// Positions [from, to) of row y, the tile row's r-th, a run that its groups
// leave in: needed, unless their bound is below the cutoff.
inline void Stripe::bound_run(int y, int r, const RowSums& s, int from, int to, double cutoff) {
    needed(from, to, s.zero_when);
    bound_positions(y, from, to, s.win, s.win_sq, s.nvar_win, s.mask_sum, s.mask_sq,
                    strip_sums ? strip_sums + strip_block * r : nullptr);
    if (p.masked)
        for (int x = from; x < to; ++x) bound[x] = std::min(bound[x], whole_bound[x]);
    // Needed (1) becomes ruled out (0) below the cutoff; scores 0 (2)
    // stays. (Without branches, so that it vectorises.)
    const double below = cutoff - 1e-9;
    for (int x = from; x < to; ++x) verdict[x] &= static_cast<uint8_t>(~static_cast<unsigned>(bound[x] < below));
}

// (A verdict of 1 is the only one with its lowest bit set: eight at a time.)
constexpr uint64_t LOW_BITS = 0x0101010101010101ull;

// Whether the bound left in enough positions of the row for the test of
// the edges: where it left in few, their exact scores cost less than the
// test (and the pixels' planes, if no template has made them yet).
inline bool Stripe::edges_worth_testing() const {
    // (32 at a time: four words' low bits to the four lowest bits of
    // each byte, then one count.)
    int left = 0, seen = 0;
    for (; seen + 32 <= nx && left < EDGE_MIN_LEFT; seen += 32) {
        uint64_t words[4];
        std::memcpy(words, verdict + seen, sizeof words);
        left += std::popcount((words[0] & LOW_BITS) | (words[1] & LOW_BITS) << 1 | (words[2] & LOW_BITS) << 2 |
                              (words[3] & LOW_BITS) << 3);
    }
    for (; seen < nx && left < EDGE_MIN_LEFT; seen += 8)
        left += std::popcount(eight_bytes(verdict, seen, nx) & LOW_BITS);
    return left >= EDGE_MIN_LEFT;
}

// The test of the edges of positions [j, to), CC channels: a position
// left in (1) and out of reach becomes ruled out (0); one that scores 0
// (2) stays. (One loop per channel count, without branches.) With the
// packed sums (WithGrid), the blocks' terms are those sums with what the
// rounding of T's block sums took away, as the bound takes them
// (packed_numerator).
template <int CC, bool WithGrid>
inline void Stripe::test_edges(int j, int to, const double* const* win, const double* win_sq, const double* nvar_win,
                               double k) {
    const double* w[CC];
    for (int c = 0; c < CC; ++c) w[c] = win[c];
    // The packed sums' part (with the grid only).
    double shift[CC] = {}, rest = 0;
    if constexpr (WithGrid) {
        for (int c = 0; c < CC; ++c) shift[c] = p.packed->grid_shift[c];
        rest = p.packed->grid_rest;
    }
    const double inv_n = 1.0 / n;
    const double slack = p.edges->slack, max_mean = p.edges->max_mean, spread = p.edges->spread_root;
    // The numerators into bound (the row's bounds are spent), then the
    // verdicts: two loops of one width each, which vectorise.
    for (int x = j; x < to; ++x) {
        double sum = 0, blocks = 0;
        for (int c = 0; c < CC; ++c) sum += w[c][x];
        if constexpr (WithGrid)
            blocks = packed_numerator<CC>(grid_terms[x], shift, rest, w, std::sqrt(nvar_win[x]), x, inv_n);
        bound[x] =
            n * (static_cast<double>(dot[x]) + blocks + slack * (max_mean * sum + spread * std::sqrt(win_sq[x])));
    }
    for (int x = j; x < to; ++x) {
        const double top = bound[x];
        const bool out_of_reach = !(top > 0) | (top * top < k * nvar_win[x]);
        verdict[x] &= static_cast<uint8_t>(~static_cast<unsigned>(out_of_reach));
    }
}

// test_edges for the template's channel count.
template <bool WithGrid>
inline void Stripe::test_edges_with(int j, int to, const double* const* win, const double* win_sq,
                                    const double* nvar_win, double k) {
    switch (C) {
        case 1:
            return test_edges<1, WithGrid>(j, to, win, win_sq, nvar_win, k);
        case 2:
            return test_edges<2, WithGrid>(j, to, win, win_sq, nvar_win, k);
        case 3:
            return test_edges<3, WithGrid>(j, to, win, win_sq, nvar_win, k);
        default:
            return test_edges<4, WithGrid>(j, to, win, win_sq, nvar_win, k);
    }
}

// Overlapping blocks: the positions of row y that their bound left in
// (verdict 1), tested again from the blocks on the grid and the pixels
// they leave (Prepared::edges), runs of eight positions at a time.
// A position is left in unless n * (A + allowance) is below cutoff *
// sqrt(nvar_T * nvar_W), A the parts' float sum and nvar_W n times the
// window's variance (exact). The allowance covers A's roundings: its mean
// terms are at most the largest |mean| times the window's sums, and its
// roots' terms sum to at most sqrt(the sum of T's squared roots * the
// window's energy) by Cauchy-Schwarz, the parts being apart.
// (Bounding the pixels the blocks leave as one part, from their own
// spread, instead of summing them, rules out under a tenth of the
// positions that this test does: measured on a 25 px icon.)
inline void Stripe::check_edges(int y, const double* const* win, const double* win_sq, const double* nvar_win,
                                double cutoff) {
    if (!edges_worth_testing()) return;
    if (!pixels) pixels = &hc.boxes_of(img, PIXEL_BLOCK);
    pixels->ready(y, y + p.h, false);
    roots_for(y, y + p.h - p.block + 1);
    const double least = cutoff - 1e-9;
    const double k = least * least * p.nvar * (1 - 1e-12);
    auto left_in = [&](int at) __attribute__((always_inline)) {
        return (eight_bytes(verdict, at, nx) & LOW_BITS) != 0;
    };
    for (int j = 0; j < nx; j += 8) {
        if (!left_in(j)) continue;
        int to = std::min(nx, j + 8);
        while (to < nx && left_in(to)) to = std::min(nx, to + 8);
        std::fill(dot + j, dot + to, 0.0f);
        edge_terms(p, packed_edges ? nullptr : boxes, roots, *pixels, y, j, to, dot);
        if (packed_edges)
            test_edges_with<true>(j, to, win, win_sq, nvar_win, k);
        else
            test_edges_with<false>(j, to, win, win_sq, nvar_win, k);
        j = to - 8;
    }
}

// The exact score at (x, y), given the window's own sums: cross, the
// template's channel sums against the window's; nvar_w, n times the
// window's variance; win_sq, its sum of squares; mask_energy, its sum of
// squares under the mask when the runs or the window give it.
inline double Stripe::exact_at(int x, int y, double cross, double nvar_w, double win_sq_x, double mask_energy) {
    int64_t d = 0, masked_sq = static_cast<int64_t>(mask_energy);
    exact_sums(p, img, x, y, d, p.masked && !runs && !opaque ? &masked_sq : nullptr);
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
}

// The exact scores of row y's positions that the bounds left in.
inline void Stripe::exact_scores(int y, const RowSums& s) {
    for (int x = next_flagged(verdict, 0, nx); x < nx; x = next_flagged(verdict, x + 1, nx)) {
        if (req.goal == Goal::First && scan.stop.load(std::memory_order_relaxed)) break;
        if (req.goal == Goal::Best && maximise && out.any && out.score >= PERFECT)
            break;  // the rest of the row comes after it
        if (verdict[x] == 2) {
            // A flat window under TM_CCOEFF_NORMED scores 0 in OpenCV; a window
            // black under the mask gives NaN there, which counts as 0.
            consider(0.0, x, y);
            continue;
        }
        // (win: the window's sums, or those under the mask with runs.)
        double cross = 0;
        if (p.method == MatchMethod::CcoeffNormed)
            for (int c = 0; c < C; ++c) cross += static_cast<double>(p.sum[c]) * s.win[c][x];
        const double mask_energy = runs ? s.mask_sq[x] : opaque ? s.win_sq[x] : 0.0;
        consider(exact_at(x, y, cross, s.nvar_win[x], s.win_sq[x], mask_energy), x, y);
    }
}

}  // namespace

}  // namespace engine
