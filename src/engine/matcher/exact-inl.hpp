#pragma once
// Exact scores: the integer sums of one window and its score.
// Part of the scan's units (scan_unit.hpp) and of matcher.cpp, included
// after the stages it builds on; not a header of its own.

namespace engine {

namespace {

// Exact sums of the template against the window at (x, y): sum of t*I, and
// (masked, when the mask has no runs to sum over) the sum of I^2 under the mask.
[[gnu::always_inline]] inline void exact_sums_impl(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot,
                                                   int64_t* masked_sq) {
    const int row = p.w * p.channels;
    dot = 0;
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* a = p.t.data() + static_cast<size_t>(r) * row;
        const uint8_t* s = img.ptr<uint8_t>(y + r) + static_cast<size_t>(x) * p.channels;
        int32_t d = 0;
        for (int k = 0; k < row; ++k) d += static_cast<int32_t>(a[k]) * s[k];
        dot += d;
    }
    if (!masked_sq) return;
    *masked_sq = 0;
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* m = p.m.data() + static_cast<size_t>(r) * row;
        const uint8_t* s = img.ptr<uint8_t>(y + r) + static_cast<size_t>(x) * p.channels;
        int32_t q = 0;
        for (int k = 0; k < row; ++k) q += static_cast<int32_t>(m[k]) * s[k] * s[k];
        *masked_sq += q;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The sum of the eight 32-bit lanes, in 64 bits.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) int64_t lane_total(__m256i v) {
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    int64_t total;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&total), _mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
    return total;
}

[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i load16(const int16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The 32-bit lanes of the AVX2 sums: t*I, I^2 under the mask (energy), and
// for the window sums I^2 and I per channel.
struct SumLanes {
    __m256i dot, energy, sq, sum[4];
};

struct SumTotals {
    int64_t dot = 0, energy = 0, sq = 0, sum[4] = {0, 0, 0, 0};
};

// Moves the lanes into the 64-bit totals.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void flush_lanes(SumLanes& l, SumTotals& to, int C) {
    to.dot += lane_total(l.dot);
    to.energy += lane_total(l.energy);
    to.sq += lane_total(l.sq);
    for (int c = 0; c < C; ++c) to.sum[c] += lane_total(l.sum[c]);
    const __m256i zero = _mm256_setzero_si256();
    l = SumLanes{zero, zero, zero, {zero, zero, zero, zero}};
}

// Adds one chunk of 16 window values at `src`: wt holds the template's
// weights for them, mk the mask lanes, sel the channel lanes (C planes,
// sel_stride apart) and keep the lanes that count for I^2.
template <bool Energy, bool Window>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void add_chunk(SumLanes& l, const uint8_t* src,
                                                                             const int16_t* wt, const int16_t* mk,
                                                                             const int16_t* sel, int sel_stride, int C,
                                                                             __m256i keep) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    l.dot = _mm256_add_epi32(l.dot, _mm256_madd_epi16(a, load16(wt)));
    if constexpr (Energy) l.energy = _mm256_add_epi32(l.energy, _mm256_madd_epi16(_mm256_and_si256(a, load16(mk)), a));
    if constexpr (Window) {
        l.sq = _mm256_add_epi32(l.sq, _mm256_madd_epi16(_mm256_and_si256(a, keep), a));
        for (int c = 0; c < C; ++c)
            l.sum[c] =
                _mm256_add_epi32(l.sum[c], _mm256_madd_epi16(a, load16(sel + static_cast<size_t>(c) * sel_stride)));
    }
}

// Sixteen 8-bit pixels widened to 16 bits and multiplied pairwise into
// 32-bit lanes: every product and pair sum is exact, and a lane gathers one
// pair (at most 2 * 255^2) per chunk of 16 values, so the lanes are summed
// in 64 bits only every few rows, before they could pass 2^31. A row is
// taken in whole chunks and, when its length is not a multiple of 16, one
// more chunk that ends at the row's end, whose weights are zero on the lanes
// the whole chunks took already: nothing outside the window's row is read.
// Rows shorter than a chunk go value by value. With Window, the window's
// sums per channel and of I^2 come along (win and win_sq). Chunks, when not
// 0, is the number of whole chunks a row has, known when built.
template <bool Energy, bool Window, int Chunks = 0>
__attribute__((target("avx2"))) void exact_sums_avx2(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot,
                                                     int64_t* masked_sq, int64_t* win, int64_t* win_sq) {
    const int C = p.channels;
    const int row = p.w * C;
    const int whole = Chunks > 0 ? Chunks * 16 : row & ~15;
    const bool tail = row > 16 && whole != row;
    const int scalar_from = row < 16 ? 0 : row;
    const int sel_stride = whole + 16;
    const int flush_rows = std::max(1, 16384 / std::max(1, whole / 16 + (tail ? 1 : 0)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi16(-1);
    // The last chunk's lanes that the whole chunks have not taken.
    const __m256i fresh = _mm256_cmpgt_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                             _mm256_set1_epi16(static_cast<int16_t>(15 - (row - whole))));
    SumLanes l{zero, zero, zero, {zero, zero, zero, zero}};
    SumTotals sums;
    const int16_t* sel = p.channel16.data();
    const uint8_t* s = img.ptr<uint8_t>(y) + static_cast<size_t>(x) * C;
    int left = flush_rows;
    for (int r = 0; r < p.h; ++r, s += img.step) {
        if (left-- == 0) {
            flush_lanes(l, sums, C);
            left = flush_rows - 1;
        }
        const size_t at = static_cast<size_t>(r) * row;
        const int16_t* t = p.t16.data() + at;
        const int16_t* m = Energy ? p.m16.data() + at : nullptr;
        for (int k = 0; k < whole; k += 16)
            add_chunk<Energy, Window>(l, s + k, t + k, Energy ? m + k : nullptr, sel + k, sel_stride, C, all);
        if (tail) {
            const size_t end = static_cast<size_t>(r) * 16;
            add_chunk<Energy, Window>(l, s + row - 16, p.t16_tail.data() + end,
                                      Energy ? p.m16_tail.data() + end : nullptr, sel + whole, sel_stride, C, fresh);
        }
        for (int k = scalar_from; k < row; k += C)
            for (int c = 0; c < C; ++c) {
                const int v = s[k + c];
                sums.dot += t[k + c] * v;
                if constexpr (Energy) sums.energy += (m[k + c] & v) * v;
                if constexpr (Window) {
                    sums.sq += v * v;
                    sums.sum[c] += v;
                }
            }
    }
    flush_lanes(l, sums, C);
    dot = sums.dot;
    if constexpr (Energy) *masked_sq = sums.energy;
    if constexpr (Window) {
        *win_sq = sums.sq;
        for (int c = 0; c < C; ++c) win[c] = sums.sum[c];
    }
}

// exact_sums_avx2 without the window sums, its loop unrolled for rows of
// 2 to Chunks whole chunks (icon-sized templates), `chunks` being theirs.
template <bool Energy, int Chunks = 8>
void exact_sums_unrolled(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot, int64_t* masked_sq,
                         int chunks) {
    if constexpr (Chunks < 2) {
        exact_sums_avx2<Energy, false>(p, img, x, y, dot, masked_sq, nullptr, nullptr);
    } else {
        if (chunks == Chunks)
            return exact_sums_avx2<Energy, false, Chunks>(p, img, x, y, dot, masked_sq, nullptr, nullptr);
        exact_sums_unrolled<Energy, Chunks - 1>(p, img, x, y, dot, masked_sq, chunks);
    }
}

// Sixteen pixels at `s` times sixteen weights, summed pairwise into 32-bit lanes.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i chunk_product(const uint8_t* s,
                                                                                    const int16_t* wt) {
    return _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))), load16(wt));
}

// The sum of t*I over the template's planned chunks, the window's first
// pixel at `s`: two accumulators, whose lanes cannot pass 2^31 (at most
// MAX_DOT_CHUNKS chunks).
__attribute__((target("avx2"))) int64_t planned_dot(const Prepared& p, const uint8_t* s) {
    const int32_t* at = p.dot_at.data();
    const int16_t* wt = p.dot_weights.data();
    const size_t n = p.dot_at.size();
    __m256i first = _mm256_setzero_si256(), second = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        first = _mm256_add_epi32(first, chunk_product(s + at[i], wt + i * 16));
        second = _mm256_add_epi32(second, chunk_product(s + at[i + 1], wt + (i + 1) * 16));
    }
    if (i < n) first = _mm256_add_epi32(first, chunk_product(s + at[i], wt + i * 16));
    return lane_total(first) + lane_total(second);
}

#endif

// exact_sums_impl's sums.
void exact_sums(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot, int64_t* masked_sq) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) {
        if (!masked_sq && !p.dot_at.empty()) {
            dot = planned_dot(p, img.ptr<uint8_t>(y) + static_cast<size_t>(x) * p.channels);
            return;
        }
        const int chunks = p.w * p.channels / 16;
        return masked_sq ? exact_sums_unrolled<true>(p, img, x, y, dot, masked_sq, chunks)
                         : exact_sums_unrolled<false>(p, img, x, y, dot, nullptr, chunks);
    }
#endif
    exact_sums_impl(p, img, x, y, dot, masked_sq);
}

// The exact sum of t*I at (x, y), and the window's sums per channel (win)
// and of I^2 (win_sq).
void exact_window_sums(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot, int64_t* win,
                       int64_t& win_sq) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return exact_sums_avx2<false, true>(p, img, x, y, dot, nullptr, win, &win_sq);
#endif
    const int C = p.channels;
    exact_sums_impl(p, img, x, y, dot, nullptr);
    win_sq = 0;
    std::fill(win, win + C, 0);
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* s = img.ptr<uint8_t>(y + r) + static_cast<size_t>(x) * C;
        int32_t q = 0;
        for (int k = 0; k < p.w * C; ++k) q += s[k] * s[k];
        win_sq += q;
        for (int c = 0; c < C; ++c) {
            int32_t t = 0;
            for (int k = c; k < p.w * C; k += C) t += s[k];
            win[c] += t;
        }
    }
}

// The TM_CCOEFF_NORMED score of a window of an unmasked template from its
// exact sums: d, the sum of t*I; win, the window's sums per channel;
// win_sq, its sum of squares.
double ccoeff_score(const Prepared& p, int64_t d, const int64_t* win, int64_t win_sq) {
    const int C = p.channels;
    double cross = 0, ss = 0;
    for (int c = 0; c < C; ++c) {
        cross += static_cast<double>(p.sum[c]) * static_cast<double>(win[c]);
        ss += static_cast<double>(win[c]) * static_cast<double>(win[c]);
    }
    const double n = static_cast<double>(p.n);
    const double nvar_win = n * static_cast<double>(win_sq) - ss;
    if (nvar_win == 0) return 0.0;
    const double num = n * static_cast<double>(d) - cross;
    const double t = std::sqrt(p.nvar * nvar_win);
    return std::abs(num) < t ? num / t : (std::abs(num) < t * 1.125 ? (num > 0 ? 1 : -1) : 0);
}

// The score at one position, from the pixels alone.
double exact_score(const Prepared& p, const cv::Mat& img, int x, int y) {
    int64_t d = 0, masked_sq = 0;
    if (p.masked) {
        exact_sums(p, img, x, y, d, &masked_sq);
        const double denom = std::sqrt(static_cast<double>(p.sumsq) * static_cast<double>(masked_sq));
        return denom > 0 ? static_cast<double>(d) / denom : 0.0;
    }
    int64_t win[4] = {0, 0, 0, 0}, win_sq = 0;
    exact_window_sums(p, img, x, y, d, win, win_sq);
    if (p.method == MatchMethod::SqdiffNormed) {
        const double num = static_cast<double>(p.sumsq + win_sq - 2 * d);
        const double t = std::sqrt(static_cast<double>(p.sumsq) * static_cast<double>(win_sq));
        return num < t ? num / t : 1.0;
    }
    return ccoeff_score(p, d, win, win_sq);
}

// The TM_CCOEFF_NORMED scores of the positions [x0, x1) x [y0, y1) of an
// unmasked template, a few neighbours (at most COARSE across), in rows,
// each as exact_score gives it, passed to each(score) until it returns
// true. The neighbours share most of their pixels: their window
// sums come from running sums across each image row and then down the
// rows, and only the sums of t*I are their own.
template <class Each>
void exact_scores_near(const Prepared& p, const cv::Mat& img, int x0, int x1, int y0, int y1, Each&& each) {
    const int C = p.channels, cols = x1 - x0, K = C + 1;
    const int image_rows = y1 - y0 + p.h - 1;
    // Per image row and position across: the row's sums over the
    // template's width, per channel and of the squares.
    thread_local std::vector<int64_t> across;
    across.assign(static_cast<size_t>(image_rows) * COARSE * K, 0);
    for (int r = 0; r < image_rows; ++r) {
        const uint8_t* s = img.ptr<uint8_t>(y0 + r) + static_cast<size_t>(x0) * C;
        int64_t* out = across.data() + static_cast<size_t>(r) * COARSE * K;
        for (int k = 0; k < p.w; ++k)
            for (int c = 0; c < C; ++c) {
                const int64_t v = s[k * C + c];
                out[c] += v;
                out[C] += v * v;
            }
        for (int i = 1; i < cols; ++i) {
            out[i * K + C] = out[(i - 1) * K + C];
            for (int c = 0; c < C; ++c) {
                const int64_t in = s[(i - 1 + p.w) * C + c], gone = s[(i - 1) * C + c];
                out[i * K + c] = out[(i - 1) * K + c] + in - gone;
                out[i * K + C] += in * in - gone * gone;
            }
        }
    }
    int64_t down[COARSE][5] = {};
    for (int r = 0; r < p.h - 1; ++r)
        for (int i = 0; i < cols; ++i)
            for (int k = 0; k < K; ++k) down[i][k] += across[(static_cast<size_t>(r) * COARSE + i) * K + k];
    for (int j = 0; j < y1 - y0; ++j) {
        const int64_t* in = across.data() + static_cast<size_t>(j + p.h - 1) * COARSE * K;
        const int64_t* gone = j > 0 ? across.data() + static_cast<size_t>(j - 1) * COARSE * K : nullptr;
        for (int i = 0; i < cols; ++i)
            for (int k = 0; k < K; ++k) down[i][k] += in[i * K + k] - (gone ? gone[i * K + k] : 0);
        for (int i = 0; i < cols; ++i) {
            int64_t d = 0;
            exact_sums(p, img, x0 + i, y0 + j, d, nullptr);
            if (each(ccoeff_score(p, d, down[i], down[i][C]))) return;
        }
    }
}

// Masked TM_CCORR_NORMED bounded from the window's sums under the mask (M,
// per channel) and its energy there (E) alone: with T's channel means t and
// its spread s about them,
//   sum T*I = sum_c t_c*M_c + sum (T - t)(I - M/counted)
//          <= sum_c t_c*M_c + sqrt(s * (E - sum_c M_c^2 / counted)),
// over |T| * sqrt(E). Cheap, and tight on windows unlike the template, which
// then skip the block bound.
[[gnu::always_inline]] inline void mask_bound_impl(const Prepared& p, int nx, const double* const* sums,
                                                   const double* energy, double* bound) {
    const int C = p.channels;
    const double counted = static_cast<double>(p.counted);
    std::fill(bound, bound + nx, 0.0);
    thread_local std::vector<double> work;
    work.assign(nx, 0.0);
    double* squares = work.data();  // (a plain pointer in the loops: no thread-local access there)
    for (int c = 0; c < C; ++c) {
        const double mean = static_cast<double>(p.sum[c]) / counted;
        const double* m = sums[c];
        for (int x = 0; x < nx; ++x) {
            bound[x] += mean * m[x];
            squares[x] += m[x] * m[x];
        }
    }
    const double t = static_cast<double>(p.sumsq), mask_spread = p.mask_spread;
    const double inv_counted = 1.0 / counted;
    for (int x = 0; x < nx; ++x) {
        // squares * inv_counted is within 2 roundings of squares / counted,
        // which is at most the energy: 1e-15 * energy covers them.
        const double spread = (std::max(0.0, energy[x] - squares[x] * inv_counted) + 1e-15 * energy[x]) * (1 + 1e-9);
        const double denom = std::sqrt(t * energy[x]);
        const double top = bound[x] + std::sqrt(mask_spread * spread) + 1e-9 * (bound[x] + 1);
        // A window black under the mask scores 0 and is not bounded here:
        // top is positive, so its bound is +inf.
        bound[x] = top / denom;
    }
}

}  // namespace

}  // namespace engine
