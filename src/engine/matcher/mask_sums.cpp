// The sums under a mask along its runs, for the mask bound and the strips.
#include "engine/matcher/mask_sums.hpp"
#include "engine/matcher/matcher.hpp"
#include "engine/matcher/unit.hpp"

namespace engine {

namespace {

// Where the sums under the mask of `rows` rows from row y, positions
// [0, nx), go and come from: what the stages below share.
struct RunRows {
    const Prepared& p;
    const Haystack::Cache& hc;
    int y, rows, nx;
    double* const (*out)[7];
    float* strip_sums;  // null where the block bound does not take them
    size_t stride;      // of the row sums, and the integral images' too
    size_t strip_count;

    // Where the sums of strip s, channel c at row k go.
    float* strip_out(int k, size_t s, int c) const {
        return strip_sums + ((static_cast<size_t>(k) * strip_count + s) * p.channels + c) * static_cast<size_t>(nx);
    }
};

#if defined(__GNUC__)
// Rectangle r of an integral image's plane at row `at` (y + k), sixteen
// positions from x, added to sum.
[[gnu::always_inline]] inline void add_rect16(const uint32_t* plane, size_t stride, const Prepared::Span& r, int at,
                                              int x, vu8 (&sum)[2]) {
    const uint32_t* top = plane + static_cast<size_t>(at + r.dy0) * stride + x;
    const uint32_t* bottom = plane + static_cast<size_t>(at + r.dy1) * stride + x;
    vu8 a0, a1, b0, b1, c0, c1, d0, d1;
    std::memcpy(&a0, top + r.x0, sizeof a0);
    std::memcpy(&a1, top + r.x0 + 8, sizeof a1);
    std::memcpy(&b0, top + r.x1, sizeof b0);
    std::memcpy(&b1, top + r.x1 + 8, sizeof b1);
    std::memcpy(&c0, bottom + r.x0, sizeof c0);
    std::memcpy(&c1, bottom + r.x0 + 8, sizeof c1);
    std::memcpy(&d0, bottom + r.x1, sizeof d0);
    std::memcpy(&d1, bottom + r.x1 + 8, sizeof d1);
    sum[0] += (d0 - c0) - (b0 - a0);
    sum[1] += (d1 - c1) - (b1 - a1);
}

// The sixteen lanes of sum, as doubles, to out_x[0, 16).
[[gnu::always_inline]] inline void store16(const vu8 (&sum)[2], double* out_x) {
    for (int q = 0; q < 4; ++q) {
        vi4 part;
        std::memcpy(&part, reinterpret_cast<const char*>(sum) + q * sizeof part, sizeof part);
        const vd4 v = __builtin_convertvector(part, vd4);
        std::memcpy(out_x + 4 * q, &v, sizeof v);
    }
}

// Strip s's sums of channel c at the TILE rows' sixteen positions from x:
// its single rows from the 16-bit row sums (a strip's fit 16-bit lanes),
// else its one rectangle from the integral image.
[[gnu::always_inline]] inline void strip16(const RunRows& rr, const uint16_t* plane16, const uint32_t* whole,
                                           const ptrdiff_t* ends, size_t s, size_t i, int x, vu8 (&strip)[TILE][2]) {
    const Prepared& p = rr.p;
    const size_t stride = rr.stride;
    if (i < p.single_spans) {
        vw16 narrow[TILE] = {};
        const uint16_t* base = plane16 + static_cast<size_t>(rr.y) * stride + x;
        for (size_t j = i; j < p.strip_end[s]; ++j) {
            const uint16_t* a_at = base + ends[2 * j];
            const uint16_t* b_at = base + ends[2 * j + 1];
            for (int k = 0; k < TILE; ++k) {
                vw16 a, b;
                std::memcpy(&a, a_at + k * stride, sizeof a);
                std::memcpy(&b, b_at + k * stride, sizeof b);
                narrow[k] += b - a;
            }
        }
        for (int k = 0; k < TILE; ++k) {
            vw8 lo, hi;
            std::memcpy(&lo, &narrow[k], sizeof lo);
            std::memcpy(&hi, reinterpret_cast<const char*>(&narrow[k]) + sizeof lo, sizeof hi);
            strip[k][0] = __builtin_convertvector(lo, vu8);
            strip[k][1] = __builtin_convertvector(hi, vu8);
        }
    } else {
        for (int k = 0; k < TILE; ++k) add_rect16(whole, stride, p.spans[i], rr.y + k, x, strip[k]);
    }
}

// Channel c's sums at the TILE rows' sixteen positions from x, strip by
// strip, with the strip terms added to `terms` (in float: the sums of T's
// means times the window's sums, then of those squared over the strip's
// pixels, per row nx apart).
template <bool Strips>
[[gnu::always_inline]] inline void channel16(const RunRows& rr, const uint16_t* plane16, const uint32_t* whole,
                                             const ptrdiff_t* ends, int c, int x, float* terms) {
    const Prepared& p = rr.p;
    const int C = p.channels;
    vu8 sum[TILE][2] = {};
    // The strip terms of these sixteen positions, over this channel's strips.
    vf8 nm_acc[TILE][2] = {}, sq_acc[TILE][2] = {};
    for (size_t s = 0, i = 0; s < p.strip_end.size(); i = p.strip_end[s++]) {
        vu8 strip[TILE][2] = {};
        strip16(rr, plane16, whole, ends, s, i, x, strip);
        const float mean = p.strip_mean_f[s * C + c], inv_n = p.strip_inv_n_f[s];
        for (int k = 0; k < TILE; ++k) {
            for (int h = 0; h < 2; ++h) {
                sum[k][h] += strip[k][h];
                const vf8 v = __builtin_convertvector(__builtin_convertvector(strip[k][h], vi8), vf8);
                if constexpr (Strips) std::memcpy(rr.strip_out(k, s, c) + x + 8 * h, &v, sizeof v);
                nm_acc[k][h] += mean * v;
                sq_acc[k][h] += (v * inv_n) * v;
            }
        }
    }
    for (int k = 0; k < TILE; ++k) {
        float* num = terms + static_cast<size_t>(2 * k) * rr.nx + x;
        float* squares = num + rr.nx;
        for (int h = 0; h < 2; ++h) {
            vf8 nm, sq;
            std::memcpy(&nm, num + 8 * h, sizeof nm);
            std::memcpy(&sq, squares + 8 * h, sizeof sq);
            nm += nm_acc[k][h];
            sq += sq_acc[k][h];
            std::memcpy(num + 8 * h, &nm, sizeof nm);
            std::memcpy(squares + 8 * h, &sq, sizeof sq);
        }
    }
    for (int k = 0; k < TILE; ++k) store16(sum[k], rr.out[k][c] + x);
}

// The sums of the squares at the TILE rows' sixteen positions from x.
[[gnu::always_inline]] inline void squares16(const RunRows& rr, const uint32_t* whole_sq, int x) {
    const Prepared& p = rr.p;
    const size_t stride = rr.stride;
    vu8 sum[TILE][2] = {};
    for (size_t i = 0; i < p.single_spans; ++i) {
        const Prepared::Span& r = p.spans[i];
        for (int k = 0; k < TILE; ++k) {
            const int32_t* row = rr.hc.rowsq.get() + static_cast<size_t>(rr.y + k + r.dy0) * stride + x;
            vu8 a0, a1, b0, b1;
            std::memcpy(&a0, row + r.x0, sizeof a0);
            std::memcpy(&a1, row + r.x0 + 8, sizeof a1);
            std::memcpy(&b0, row + r.x1, sizeof b0);
            std::memcpy(&b1, row + r.x1 + 8, sizeof b1);
            sum[k][0] += b0 - a0;
            sum[k][1] += b1 - a1;
        }
    }
    for (size_t i = p.single_spans; i < p.spans.size(); ++i)
        for (int k = 0; k < TILE; ++k) add_rect16(whole_sq, stride, p.spans[i], rr.y + k, x, sum[k]);
    for (int k = 0; k < TILE; ++k) store16(sum[k], rr.out[k][p.channels] + x);
}

// Sixteen positions at a time in 32-bit lanes, whose sums stay in
// registers across the spans, over TILE rows: the positions up to the last
// whole sixteen (none for fewer rows), which it returns. The lanes wrap, as
// the integral images do; each position's total fits them.
template <bool Strips>
[[gnu::always_inline]] inline int vector_sums(const RunRows& rr, float* terms) {
    const Prepared& p = rr.p;
    const Haystack::Cache& hc = rr.hc;
    const int C = p.channels, nx = rr.nx;
    const int done = rr.rows == TILE ? nx & ~15 : 0;
    if (done > 0) std::fill(terms, terms + static_cast<size_t>(2 * TILE) * nx, 0.0f);
    // Where each single span's row sums lie from its row's start.
    thread_local std::vector<ptrdiff_t> span_ends;
    span_ends.resize(2 * p.single_spans);
    const ptrdiff_t* const ends = span_ends.data();
    for (size_t j = 0; j < p.single_spans; ++j) {
        const Prepared::Span& r = p.spans[j];
        span_ends[2 * j] = static_cast<ptrdiff_t>(r.dy0) * static_cast<ptrdiff_t>(rr.stride) + r.x0;
        span_ends[2 * j + 1] = static_cast<ptrdiff_t>(r.dy0) * static_cast<ptrdiff_t>(rr.stride) + r.x1;
    }
    // A stretch of positions at a time through every plane, so that the
    // rows it reads stay in the cache.
    constexpr int STRETCH = 256;
    for (int from = 0; from < done; from += STRETCH) {
        const int to = std::min(done, from + STRETCH);
        for (int c = 0; c < C; ++c) {
            const uint16_t* plane16 = hc.rowsum[c].get();
            const uint32_t* whole = hc.integral.plane(c, hc.height + 1);
            for (int x = from; x < to; x += 16) channel16<Strips>(rr, plane16, whole, ends, c, x, terms);
        }
        // The squares: four rows at a time, as neighbouring spans read
        // mostly the same image rows, still in the cache.
        const uint32_t* whole_sq = hc.integral.plane(C, hc.height + 1);
        for (int x = from; x < to; x += 16) squares16(rr, whole_sq, x);
    }
    for (int k = 0; k < TILE && done > 0; ++k)
        for (int x = 0; x < done; ++x) {
            rr.out[k][C + 1][x] = terms[static_cast<size_t>(2 * k) * nx + x];
            rr.out[k][C + 2][x] = terms[static_cast<size_t>(2 * k + 1) * nx + x];
        }
    return done;
}
#endif

// The planes one channel's sums (or the squares') come from: the row sums
// (in 16 bits where `narrow`) and the integral image.
struct SpanPlanes {
    bool narrow;
    const uint16_t* plane16;
    const int32_t* plane;
    const uint32_t* whole;
};

// One span's sums added to sums[x0, nx) at row k.
template <typename Acc>
[[gnu::always_inline]] inline void add_span(const RunRows& rr, const SpanPlanes& in, const Prepared::Span& r, int k,
                                            int x0, Acc* sums) {
    const size_t stride = rr.stride;
    const int y = rr.y, nx = rr.nx;
    if (r.dy1 - r.dy0 == 1 && in.narrow) {
        const uint16_t* row = in.plane16 + static_cast<size_t>(y + k + r.dy0) * stride;
        const uint16_t* a = row + r.x0;
        const uint16_t* b = row + r.x1;
        for (int x = x0; x < nx; ++x) sums[x] += static_cast<uint16_t>(b[x] - a[x]);
        return;
    }
    if (r.dy1 - r.dy0 == 1) {
        const int32_t* row = in.plane + static_cast<size_t>(y + k + r.dy0) * stride;
        const int32_t* a = row + r.x0;
        const int32_t* b = row + r.x1;
        for (int x = x0; x < nx; ++x) sums[x] += b[x] - a[x];
        return;
    }
    const uint32_t* top = in.whole + static_cast<size_t>(y + k + r.dy0) * stride;
    const uint32_t* bottom = in.whole + static_cast<size_t>(y + k + r.dy1) * stride;
    for (int x = x0; x < nx; ++x)
        sums[x] += static_cast<int32_t>((bottom[x + r.x1] - bottom[x + r.x0]) - (top[x + r.x1] - top[x + r.x0]));
}

// The sums at positions [x0, nx), a position at a time, in Acc.
template <typename Acc, bool Strips>
[[gnu::always_inline]] inline void scalar_sums(const RunRows& rr, int x0, Acc* acc, Acc* part) {
    const Prepared& p = rr.p;
    const int C = p.channels, nx = rr.nx;
    double* const(*out)[7] = rr.out;
    for (int k = 0; k < rr.rows; ++k) {
        std::fill(out[k][C + 1] + x0, out[k][C + 1] + nx, 0.0);
        std::fill(out[k][C + 2] + x0, out[k][C + 2] + nx, 0.0);
    }
    for (int c = 0; c <= C; ++c) {
        const bool narrow = c < C;  // the row sums in 16 bits
        const SpanPlanes in{narrow, narrow ? rr.hc.rowsum[c].get() : nullptr, narrow ? nullptr : rr.hc.rowsq.get(),
                            rr.hc.integral.plane(c, rr.hc.height + 1)};
        for (int k = 0; k < rr.rows; ++k) {
            std::fill(acc + x0, acc + nx, Acc(0));
            if (!narrow) {
                for (const Prepared::Span& r : p.spans) add_span(rr, in, r, k, x0, acc);
            }
            double* num = out[k][C + 1];
            double* squares = out[k][C + 2];
            for (size_t s = 0, i = 0; s < p.strip_end.size() && narrow; i = p.strip_end[s++]) {
                std::fill(part + x0, part + nx, Acc(0));
                for (size_t j = i; j < p.strip_end[s]; ++j) add_span(rr, in, p.spans[j], k, x0, part);
                const double mean = p.strip_mean[s * C + c], inv_n = p.strip_inv_n[s];
                for (int x = x0; x < nx; ++x) {
                    acc[x] += part[x];
                    const double v = static_cast<double>(part[x]);
                    num[x] += mean * v;
                    squares[x] += v * v * inv_n;
                }
                if constexpr (Strips)
                    for (int x = x0; x < nx; ++x) rr.strip_out(k, s, c)[x] = static_cast<float>(part[x]);
            }
            for (int x = x0; x < nx; ++x) out[k][c][x] = static_cast<double>(acc[x]);
        }
    }
}

// The exact sums under the mask at positions [0, nx) of `rows` rows from
// row y, from the mask's runs: per channel (out[r][c]) and of the squares of
// all channels (out[r][channels]). And for the bound from the mask's strips
// (in float or better): the sum over strips and channels of T's strip mean
// times the window's sum there (out[r][channels + 1]), and of that sum
// squared over the strip's pixels (out[r][channels + 2]).
template <typename Acc, bool Strips>
[[gnu::always_inline]] inline void run_sums_with(const Prepared& p, const Haystack::Cache& hc, int y, int rows, int nx,
                                                 double* const (*out)[7], Acc* acc, Acc* part, float* terms,
                                                 float* strip_sums) {
    const RunRows rr{p, hc, y, rows, nx, out, strip_sums, static_cast<size_t>(hc.rstride), p.strip_end.size()};
    int x0 = 0;  // the positions before it are done
#if defined(__GNUC__)
    if constexpr (sizeof(Acc) == 4) x0 = vector_sums<Strips>(rr, terms);
#endif
    scalar_sums<Acc, Strips>(rr, x0, acc, part);
}

[[gnu::always_inline]] inline void run_sums_impl(const Prepared& p, const Haystack::Cache& hc, int y, int rows, int nx,
                                                 double* const (*out)[7], float* strip_sums) {
    thread_local std::vector<int64_t> acc;
    acc.resize(2 * static_cast<size_t>(nx));
    thread_local std::vector<float> terms;
    terms.resize(static_cast<size_t>(2 * TILE) * nx);
    // 32-bit sums while the squares under the mask cannot overflow them.
    if (p.counted * p.channels * 255 * 255 < (int64_t{1} << 31)) {
        int32_t* narrow = reinterpret_cast<int32_t*>(acc.data());
        if (strip_sums)
            run_sums_with<int32_t, true>(p, hc, y, rows, nx, out, narrow, narrow + nx, terms.data(), strip_sums);
        else
            run_sums_with<int32_t, false>(p, hc, y, rows, nx, out, narrow, narrow + nx, terms.data(), nullptr);
    } else if (strip_sums) {
        run_sums_with<int64_t, true>(p, hc, y, rows, nx, out, acc.data(), acc.data() + nx, terms.data(), strip_sums);
    } else {
        run_sums_with<int64_t, false>(p, hc, y, rows, nx, out, acc.data(), acc.data() + nx, terms.data(), nullptr);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void run_sums_avx2(const Prepared& p, const Haystack::Cache& hc, int y, int rows,
                                                   int nx, double* const (*out)[7], float* strip_sums) {
    run_sums_impl(p, hc, y, rows, nx, out, strip_sums);
}
#endif

}  // namespace

void matcher::run_sums(const Prepared& p, const Haystack::Cache& hc, int y, int rows, int nx, double* const (*out)[7],
                       float* strip_sums) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return run_sums_avx2(p, hc, y, rows, nx, out, strip_sums);
#endif
    run_sums_impl(p, hc, y, rows, nx, out, strip_sums);
}

namespace {}  // namespace

}  // namespace engine
