#pragma once
// What the scan shares: the request and its answer, the variance rows, the per-thread work arrays.
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

// The window sums of positions [from, to) of row y from the integral images
// (planes of `rows` rows): per channel (win[c]), of the squares (win_sq),
// and n times the window's variance (nvar, n being the window's pixels).
template <int C>
[[gnu::always_inline]] inline void integral_window_row_c(const Haystack::Cache::Integral& ii, int rows, int y, int w,
                                                         int h, int from, int to, double n, double* const* win,
                                                         double* win_sq, double* nvar) {
    const uint32_t* top[C + 1];
    const uint32_t* bottom[C + 1];
    for (int c = 0; c <= C; ++c) {
        const uint32_t* plane = ii.plane(c, rows);
        top[c] = plane + static_cast<size_t>(y) * ii.stride;
        bottom[c] = plane + static_cast<size_t>(y + h) * ii.stride;
    }
    double* out[C];
    for (int c = 0; c < C; ++c) out[c] = win[c];
    for (int x = from; x < to; ++x) {
        // The sum of squares fits 32 bits unsigned; below 2^31 it converts as signed.
        const uint32_t q = (bottom[C][x + w] - bottom[C][x]) - (top[C][x + w] - top[C][x]);
        const double sq =
            static_cast<double>(static_cast<int32_t>(q & 0x7fffffffu)) + (q & 0x80000000u ? 2147483648.0 : 0.0);
        double v = n * sq;
        for (int c = 0; c < C; ++c) {
            const double s = static_cast<double>(
                static_cast<int32_t>((bottom[c][x + w] - bottom[c][x]) - (top[c][x + w] - top[c][x])));
            out[c][x] = s;
            v -= s * s;
        }
        win_sq[x] = sq;
        nvar[x] = v;
    }
}

void integral_window_row(const Haystack::Cache::Integral& ii, int rows, int C, int y, int w, int h, int from, int to,
                         double n, double* const* win, double* win_sq, double* nvar);

// Per tile of positions [0, nx) x [y, y + rows) (TILE x TILE positions, the
// last ones cut short), a lower bound of n times the variance (as
// integral_window_row gives it) of every w x h window at its positions:
// n times the spread of the pixels that all of them cover, about their own
// means. A window's spread about its own means is at least that of any of
// its parts about the part's own means. 0 where those pixels are flat.
template <int C>
void common_nvar_row_c(const Haystack::Cache::Integral& ii, int planes_rows, int y, int rows, int nx, int w, int h,
                       double n, double* out) {
    const uint32_t* top[C + 1];
    const uint32_t* bottom[C + 1];
    for (int c = 0; c <= C; ++c) {
        const uint32_t* plane = ii.plane(c, planes_rows);
        top[c] = plane + static_cast<size_t>(y + rows - 1) * ii.stride;
        bottom[c] = plane + static_cast<size_t>(y + h) * ii.stride;
    }
    const double height = h - (rows - 1);
    const int count = (nx + TILE - 1) / TILE;
    for (int j = 0; j < count; ++j) {
        const int left = std::min(nx, (j + 1) * TILE) - 1, right = j * TILE + w;
        const double m = height * (right - left);
        // The sum of squares fits 32 bits unsigned, the channel sums 31 (as
        // in integral_window_row). m * sq and the squares are integers below
        // 2^53, so d is exact; d * n / m loses at most two roundings.
        double d = m * static_cast<double>((bottom[C][right] - bottom[C][left]) - (top[C][right] - top[C][left]));
        for (int c = 0; c < C; ++c) {
            const double s = static_cast<double>(
                static_cast<int32_t>((bottom[c][right] - bottom[c][left]) - (top[c][right] - top[c][left])));
            d -= s * s;
        }
        out[j] = d > 0 ? d * n / m * (1 - 1e-12) : 0.0;
    }
}

// The windows must be at least TILE wide and high.
void common_nvar_row(const Haystack::Cache::Integral& ii, int planes_rows, int C, int y, int rows, int nx, int w, int h,
                     double n, double* out) {
    switch (C) {
        case 1:
            return common_nvar_row_c<1>(ii, planes_rows, y, rows, nx, w, h, n, out);
        case 2:
            return common_nvar_row_c<2>(ii, planes_rows, y, rows, nx, w, h, n, out);
        case 3:
            return common_nvar_row_c<3>(ii, planes_rows, y, rows, nx, w, h, n, out);
        default:
            return common_nvar_row_c<4>(ii, planes_rows, y, rows, nx, w, h, n, out);
    }
}

// The per-position bound of positions [from, to), in one pass: from the
// block sums (dot, sq over the block area, part per channel, energy), the
// sums over all counted pixels per channel (all) and of their squares
// (all_sq), the window sums (win, for the rounding allowance), and for
// TM_CCOEFF_NORMED n times the window's variance (nvar_win). With Strips,
// the rest is split by the strips, and block_row has put its terms in dot
// and part[0].
//
// With ByBlock (no Parts), energy holds block_row's sums with the roots: the
// spread term by Cauchy-Schwarz block by block, which is at most the term
// over all blocks at once (Cauchy-Schwarz again), so sq is not read. Its
// float sums of positive terms lose less than one rounding per block.
template <int C, bool Ccoeff, bool Parts, bool Strips = false, bool ByBlock = false>
[[gnu::always_inline]] inline void bound_span(const Prepared& p, int from, int to, const float* dot, const float* sq,
                                              const float* const* part, const float* energy, const double* const* all,
                                              const double* all_sq, const double* const* win, const double* nvar_win,
                                              double* bound) {
    const double by_block_up = 1 + 2.0 * static_cast<double>(p.bound->blocks.size() + 2) * FLOAT_EPS;
    const double n = static_cast<double>(p.n);
    const double has_rest = p.bound->rest_n > 0 ? 1.0 : 0.0;
    const double inv_rest = p.bound->rest_n > 0 ? 1.0 / static_cast<double>(p.bound->rest_n) : 0.0;
    const double inv_counted = 1.0 / static_cast<double>(p.counted);
    // (Rounded for blocks of 3: one rounding of double, far within the slack.)
    const double inv_area = 1.0 / (p.block * p.block);
    const double allowance = p.bound->margin * p.bound->max_mean;
    const double weights = static_cast<double>(p.sumsq) * (1 - p.bound->margin);
    // In locals: the stores to bound[] could otherwise alias them.
    const double margin = p.bound->margin, spread = p.bound->spread, nvar = p.nvar;
    double rest_mean[C];
    for (int c = 0; c < C; ++c) rest_mean[c] = p.bound->rest_mean[c];
    if constexpr (ByBlock && !Parts) {
        for (int x = from; x < to; ++x) {
            double win_sum = 0;
            for (int c = 0; c < C; ++c) win_sum += win[c][x];
            const double b = dot[x] + allowance * win_sum + static_cast<double>(energy[x]) * by_block_up;
            bound[x] = n * b / std::sqrt(nvar * nvar_win[x]);
        }
        return;
    }
    for (int x = from; x < to; ++x) {
        double b = dot[x], rest_ss = 0, all_ss = 0, win_sum = 0;
        for (int c = 0; c < C; ++c) {
            const double a = all[c][x];
            if constexpr (Parts && !Strips) {
                const double r = a - part[c][x];
                b += rest_mean[c] * r;
                rest_ss += r * r;
            }
            all_ss += a * a;
            win_sum += win[c][x];
        }
        // Spread of the window about its part means: within the blocks,
        // plus within the rest; never more than about the mean of all
        // counted pixels. The allowances cover the float block sums (and
        // the rounding of the products by the inverses here). Without
        // Parts the blocks cover every counted pixel: no rest, and their
        // energy is all of it.
        const double asq = all_sq[x];
        double spread_win;
        if constexpr (Parts && Strips) {
            spread_win = static_cast<double>(energy[x]) - static_cast<double>(sq[x]) * inv_area;
            spread_win += (asq - energy[x]) - static_cast<double>(part[0][x]);
        } else if constexpr (Parts) {
            spread_win = static_cast<double>(energy[x]) - static_cast<double>(sq[x]) * inv_area;
            spread_win += has_rest * ((asq - energy[x]) - rest_ss * inv_rest);
        } else {
            spread_win = asq - static_cast<double>(sq[x]) * inv_area;
        }
        const double slack = margin * asq;
        spread_win = std::min(std::max(spread_win, 0.0) + slack, asq - all_ss * inv_counted + slack);
        const double spread_term = std::sqrt(spread * std::max(spread_win, 0.0)) * (1 + 1e-12);
        b += allowance * win_sum + spread_term;
        // Over the denominator. A window whose denominator is 0 scores 0
        // outright and is never ruled out by its bound, which is then inf or
        // NaN (no branch here, so the loop is vectorised).
        if constexpr (Ccoeff)
            bound[x] = n * b / std::sqrt(nvar * nvar_win[x]);
        else
            bound[x] = b / std::sqrt(weights * asq);
    }
}

template <int C>
[[gnu::always_inline]] inline void bound_span_c(const Prepared& p, int from, int to, const float* dot, const float* sq,
                                                const float* const* part, const float* energy, const double* const* all,
                                                const double* all_sq, const double* const* win, const double* nvar_win,
                                                double* bound, bool by_block) {
    const bool ccoeff = p.method == MatchMethod::CcoeffNormed, parts = p.bound->rest_n > 0;
    if (ccoeff && !parts && by_block)
        bound_span<C, true, false, false, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (ccoeff && parts)
        bound_span<C, true, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (ccoeff)
        bound_span<C, true, false>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (parts && p.strip_rests)
        bound_span<C, false, true, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (parts)
        bound_span<C, false, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else
        bound_span<C, false, false>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
}

// The bytes [at, at + 8) of `bytes` as one word, those from `end` on as 0
// (at < end). The array must hold eight bytes from `at`: one load, where
// a copy of fewer bytes than 8 is a call.
inline uint64_t eight_bytes(const uint8_t* bytes, int at, int end) {
    static_assert(std::endian::native == std::endian::little, "the first bytes are the word's lowest");
    uint64_t eight;
    std::memcpy(&eight, bytes + at, 8);
    const int n = end - at;
    return n >= 8 ? eight : eight & ((uint64_t{1} << (8 * n)) - 1);
}

// The first of positions [x, end) whose flag is not 0 (end if none): 32
// at a time across stretches of zeros, then eight, and in the word that
// holds it, from its lowest byte set. The flags must hold eight bytes to
// spare past end.
inline int next_flagged(const uint8_t* flags, int x, int end) {
    for (; x + 32 <= end; x += 32) {
        uint64_t words[4];
        std::memcpy(words, flags + x, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    }
    for (; x < end; x += 8)
        if (const uint64_t eight = eight_bytes(flags, x, end); eight != 0) return x + std::countr_zero(eight) / 8;
    return end;
}

template <typename T>
T* at_least(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

// The whole blocks' test (`first`) of positions [from, to) of rows
// [y0, y0 + rows), a strip of a cover's band, by pairs of rows first: from
// each packed sum the larger of the two rows' (per 16-bit half). T's words
// are not negative, so each int32 sum is at least either row's, and so are
// the floats the same roundings make of them: what that rules out, the
// whole blocks rule out in both rows, at half the cost; on a screen the
// template is not on, most positions. Then the positions left in, by
// their own blocks. The larger sums go into `work`, laid out as the packed
// planes with rows of Prepared::CoverPlan::pair_row, and only the rows that the
// pairs read. num and den: per row, `strip` values from `from`; keep, per
// row, row_size from 0; both, `strip` values. (Apart from the scan, whose
// register use the loops would change; built for plain x86-64 and for
// AVX2, as the scan is.)
[[gnu::always_inline]] inline void cover_by_pairs_impl(const Prepared& p, const Haystack::Cache::Tiles& packed,
                                                       const Boxes& whole, const CoverTest& first, int y0, int rows,
                                                       int from, int to, float* num, float* den, float* both,
                                                       uint8_t* keep, size_t row_size, Work& work) {
    const size_t strip = COVER_STRIP, bstride = static_cast<size_t>(whole.bstride), pair_row = p.cover->pair_row;
    const int C = p.channels, W = packed_words(C);
    for (int r = 0; r < rows; ++r)
        for (const Prepared::CoverBand& band : p.cover->bands)
            band_energy(p, band, packed, whole, y0 + r, from, to, den + r * strip);
    // The rows the pairs read: a pair's first row plus a band's dy.
    const size_t pair_rows = static_cast<size_t>(rows - 1 + p.cover->bands.back().dy);
    std::vector<uint8_t>& used = work.cover_rows;
    used.assign(pair_rows, 0);
    for (int r = 0; r + 1 < rows; r += 2)
        for (const Prepared::CoverBand& band : p.cover->bands) used[static_cast<size_t>(r + band.dy)] = 1;
    const int span = to - from + p.cover->pair_reach;
    const size_t plane = pair_rows * pair_row;
    uint32_t* const larger = at_least(work.cover_larger, plane * W);
    for (size_t q = 0; q < pair_rows; ++q)
        for (int j = 0; j < W && used[q]; ++j) {
            const uint32_t* above = packed.packed.get() + j * packed.packed_plane + (y0 + q) * bstride + from;
            pair_max(above, above + bstride, larger + j * plane + q * pair_row, span);
        }
    for (int r = 0; r + 1 < rows; r += 2) {
        std::fill(both, both + (to - from), 0.0f);
        for (const Prepared::CoverBand& band : p.cover->bands)
            cover_whole_raw(C, p.cover->pair_at.data() + band.begin, p.cover->words.data() + band.begin * W,
                            band.end - band.begin, larger + r * pair_row, plane, 0, to - from, both);
        for (int i = r; i < r + 2; ++i) first.apply(both, den + i * strip, 0, to - from, keep + i * row_size + from);
    }
    // The single rows: runs of eights that the pairs leave some in, across
    // gaps of one.
    for (int r = 0; r < rows; ++r) {
        const uint8_t* const k_r = keep + r * row_size;
        const uint32_t* const row_packed = packed.packed.get() + (y0 + r) * bstride;
        float* const num_r = num + r * strip - from;  // (indexed by position)
        auto left_in = [&](int at) { return eight_bytes(k_r, at, to) != 0; };
        for (int j = from; j < to; j += 8) {
            if (!left_in(j)) continue;
            int k = j + 8;
            while (k < to && (left_in(k) || (k + 8 < to && left_in(k + 8)))) k += 8;
            k = std::min(to, k);
            for (const Prepared::CoverBand& band : p.cover->bands)
                cover_whole_raw(C, p.cover->at[Cover::Whole].data() + band.begin,
                                p.cover->words.data() + band.begin * W, band.end - band.begin, row_packed,
                                packed.packed_plane, j, k, num_r + j);
            first.apply(num_r, den + r * strip - from, j, k, keep + r * row_size);
            j = k - 8;
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void cover_by_pairs_avx2(const Prepared& p, const Haystack::Cache::Tiles& packed,
                                                             const Boxes& whole, const CoverTest& first, int y0,
                                                             int rows, int from, int to, float* num, float* den,
                                                             float* both, uint8_t* keep, size_t row_size, Work& work) {
    cover_by_pairs_impl(p, packed, whole, first, y0, rows, from, to, num, den, both, keep, row_size, work);
}
#endif

void cover_by_pairs(const Prepared& p, const Haystack::Cache::Tiles& packed, const Boxes& whole, const CoverTest& first,
                    int y0, int rows, int from, int to, float* num, float* den, float* both, uint8_t* keep,
                    size_t row_size, Work& work) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return cover_by_pairs_avx2(p, packed, whole, first, y0, rows, from, to, num, den, both, keep, row_size, work);
#endif
    cover_by_pairs_impl(p, packed, whole, first, y0, rows, from, to, num, den, both, keep, row_size, work);
}

}  // namespace

}  // namespace engine
