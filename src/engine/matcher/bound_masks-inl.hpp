#pragma once
// The mask bound and the strip bound: from the window's sums under the mask, whole or strip by strip.
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void mask_bound_avx2(const Prepared& p, int nx, const double* const* sums,
                                                         const double* energy, double* bound) {
    mask_bound_impl(p, nx, sums, energy, bound);
}
#endif

void mask_bound_row(const Prepared& p, int nx, const double* const* sums, const double* energy, double* bound) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return mask_bound_avx2(p, nx, sums, energy, bound);
#endif
    mask_bound_impl(p, nx, sums, energy, bound);
}

// The same bound with the mask's strips as its parts: with T's channel
// means t_s over strip s, the window's sums M_s there and n_s its pixels,
//   sum T*I = sum_s sum_c t_sc*M_sc + sum (T - t_s)(I - M_s/n_s)
//          <= sum_s sum_c t_sc*M_sc + sqrt(s' * (E - sum_s sum_c M_sc^2 / n_s)),
// s' being T's spread about its strip means (`num` and `squares` hold the
// two sums over the strips). But for the allowances for rounding, never
// looser than the bound from the whole mask, which the strips split; and
// much tighter where the template's rows differ.
[[gnu::always_inline]] inline void strip_bound_impl(const Prepared& p, int nx, const double* num, const double* squares,
                                                    const double* energy, double* bound) {
    const double t = static_cast<double>(p.sumsq), strip_spread = p.strip_bound->spread;
    const double up = 1 + p.strip_bound->slack, down = 1 - p.strip_bound->slack;
    for (int x = 0; x < nx; ++x) {
        const double e = energy[x];
        const double spread = (std::max(0.0, e - squares[x] * down) + 1e-15 * e) * (1 + 1e-9);
        const double top = num[x] * up + std::sqrt(strip_spread * spread) + 1e-9 * (num[x] + 1);
        // A window black under the mask: +inf, as above.
        bound[x] = top / std::sqrt(t * e);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void strip_bound_avx2(const Prepared& p, int nx, const double* num,
                                                          const double* squares, const double* energy, double* bound) {
    strip_bound_impl(p, nx, num, squares, energy, bound);
}
#endif

void strip_bound_row(const Prepared& p, int nx, const double* num, const double* squares, const double* energy,
                     double* bound) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return strip_bound_avx2(p, nx, num, squares, energy, bound);
#endif
    strip_bound_impl(p, nx, num, squares, energy, bound);
}

// The bound from a cover's parts (Prepared::cover), which needs no sums
// under the mask. With T's channel means t_k over part k, the root s_k of
// T's spread about them, and the window's sums S_k, the root r_k of its
// spread about its own means and its energy E_k over the part,
//   sum T*I = sum_k (sum_c t_kc*S_kc + sum (T - t_k)(I - S_k/n_k))
//          <= sum_k (sum_c t_kc*S_kc + s_k*r_k) =: A
// by Cauchy-Schwarz part by part (single pixels have no spread), and the
// window's energy under the mask is E = sum_k E_k. With every part, the
// score is at most A / (|T| sqrt(E)). With the whole blocks alone (A1, E1),
// the rest adds at most |T_rest| sqrt(E_rest) to the sum and E_rest to the
// energy, so that, whatever E_rest is,
//   score <= sqrt(A1^2 / E1 + |T_rest|^2) / |T|.
// The whole blocks are the cheapest parts by far: they bound every position
// first, the other parts only the positions that they leave in.
//
// The sums are taken in float, from box sums, energies and T's means exact
// in float and roots rounded up (the whole blocks' numerator in integers,
// see cover_whole, which rounds less); every term is positive, so each sum
// is within (its terms + 4) roundings of float of its exact value
// (CoverTest allows for them).

// Adds the terms of the parts of one size of the cover to num and den, for
// positions [from, to) of a row whose first box is at `row` in the size's
// box planes: to num, per part, T's means times the box sums and T's root
// times the window's (`roots`, blocks only); to den, the box's energy
// (without Den, num alone: den is not read).
// (V: the type of the channels' values, float for blocks and bytes for
// single pixels.)
template <typename V>
[[gnu::always_inline]] inline const V* channel_values(const Boxes& b, int c) {
    if constexpr (std::is_same_v<V, uint8_t>)
        return b.value[c];
    else
        return b.box[c];
}

template <int C, bool Roots, bool Den = true, typename V = float>
[[gnu::always_inline]] inline void cover_terms_impl(const Boxes& b, const float* roots, const ptrdiff_t* at,
                                                    const float* mean, const float* root, size_t parts, size_t row,
                                                    int from, int to, float* num, float* den) {
    const V* box[C];
    for (int c = 0; c < C; ++c) box[c] = channel_values<V>(b, c) + row;
    const float* sq = b.boxsq + row;
    const float* rt = Roots ? roots + row : nullptr;
    for (int x = from; x < to; ++x) {
        float a = num[x], e = Den ? den[x] : 0.0f;
        for (size_t k = 0; k < parts; ++k) {
            const ptrdiff_t o = at[k] + x;
            for (int c = 0; c < C; ++c) a += mean[k * C + c] * static_cast<float>(box[c][o]);
            if constexpr (Roots) a += root[k] * rt[o];
            if constexpr (Den) e += sq[o];
        }
        num[x] = a;
        if constexpr (Den) den[x] = e;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Eight values as floats.
__attribute__((target("avx2"), always_inline)) inline __m256 eight_values(const float* at) {
    return _mm256_loadu_ps(at);
}

__attribute__((target("avx2"), always_inline)) inline __m256 eight_values(const uint8_t* at) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
}

// Part k's terms for the eight positions from box o on, into na and nb
// (channels in turn) and (with Den) d.
template <int C, bool Roots, bool Den, typename V>
__attribute__((target("avx2,fma"), always_inline)) inline void cover_part_avx2(const V* const* box, const float* sq,
                                                                               const float* rt, const float* mean,
                                                                               const float* root, ptrdiff_t o, size_t k,
                                                                               __m256& na, __m256& nb, __m256& d) {
    for (int c = 0; c < C; ++c) {
        const __m256 v = eight_values(box[c] + o);
        if (c % 2 == 0)
            na = _mm256_fmadd_ps(_mm256_set1_ps(mean[k * C + c]), v, na);
        else
            nb = _mm256_fmadd_ps(_mm256_set1_ps(mean[k * C + c]), v, nb);
    }
    if constexpr (Roots) nb = _mm256_fmadd_ps(_mm256_set1_ps(root[k]), _mm256_loadu_ps(rt + o), nb);
    if constexpr (Den) d = _mm256_add_ps(_mm256_loadu_ps(sq + o), d);
}

// The same with AVX2: four vectors of positions at a time, each with two
// sums for the numerator, so that the multiply-adds of a part do not wait
// on one another; then one vector at a time, then one position.
template <int C, bool Roots, bool Den, typename V>
__attribute__((target("avx2,fma"))) void cover_terms_avx2(const Boxes& b, const float* roots, const ptrdiff_t* at,
                                                          const float* mean, const float* root, size_t parts,
                                                          size_t row, int from, int to, float* num, float* den) {
    const V* box[C];
    for (int c = 0; c < C; ++c) box[c] = channel_values<V>(b, c) + row;
    const float* sq = b.boxsq + row;
    const float* rt = Roots ? roots + row : nullptr;
    int x = from;
    for (; x + 32 <= to; x += 32) {
        __m256 na[4], nb[4], d[4];
        for (int i = 0; i < 4; ++i) {
            na[i] = _mm256_loadu_ps(num + x + 8 * i);
            nb[i] = _mm256_setzero_ps();
            d[i] = Den ? _mm256_loadu_ps(den + x + 8 * i) : _mm256_setzero_ps();
        }
        for (size_t k = 0; k < parts; ++k) {
            const ptrdiff_t o = at[k] + x;
            __m256 m[C];
            for (int c = 0; c < C; ++c) m[c] = _mm256_set1_ps(mean[k * C + c]);
            for (int i = 0; i < 4; ++i) {
                for (int c = 0; c < C; ++c) {
                    const __m256 v = eight_values(box[c] + o + 8 * i);
                    if (c % 2 == 0)
                        na[i] = _mm256_fmadd_ps(m[c], v, na[i]);
                    else
                        nb[i] = _mm256_fmadd_ps(m[c], v, nb[i]);
                }
                if constexpr (Roots)
                    nb[i] = _mm256_fmadd_ps(_mm256_set1_ps(root[k]), _mm256_loadu_ps(rt + o + 8 * i), nb[i]);
                if constexpr (Den) d[i] = _mm256_add_ps(_mm256_loadu_ps(sq + o + 8 * i), d[i]);
            }
        }
        for (int i = 0; i < 4; ++i) {
            _mm256_storeu_ps(num + x + 8 * i, _mm256_add_ps(na[i], nb[i]));
            if constexpr (Den) _mm256_storeu_ps(den + x + 8 * i, d[i]);
        }
    }
    // One vector: two parts at a time, into two sets of sums.
    for (; x + 8 <= to; x += 8) {
        __m256 na0 = _mm256_loadu_ps(num + x), nb0 = _mm256_setzero_ps();
        __m256 d0 = Den ? _mm256_loadu_ps(den + x) : _mm256_setzero_ps();
        __m256 na1 = _mm256_setzero_ps(), nb1 = _mm256_setzero_ps(), d1 = _mm256_setzero_ps();
        size_t k = 0;
        for (; k + 2 <= parts; k += 2) {
            cover_part_avx2<C, Roots, Den, V>(box, sq, rt, mean, root, at[k] + x, k, na0, nb0, d0);
            cover_part_avx2<C, Roots, Den, V>(box, sq, rt, mean, root, at[k + 1] + x, k + 1, na1, nb1, d1);
        }
        if (k < parts) cover_part_avx2<C, Roots, Den, V>(box, sq, rt, mean, root, at[k] + x, k, na0, nb0, d0);
        _mm256_storeu_ps(num + x, _mm256_add_ps(_mm256_add_ps(na0, nb0), _mm256_add_ps(na1, nb1)));
        if constexpr (Den) _mm256_storeu_ps(den + x, _mm256_add_ps(d0, d1));
    }
    cover_terms_impl<C, Roots, Den, V>(b, roots, at, mean, root, parts, row, x, to, num, den);
}
#endif

}  // namespace

}  // namespace engine
