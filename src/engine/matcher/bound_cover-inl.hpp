#pragma once
// The cover bound: whole blocks, pairs and single pixels packed into a mask, from the box sums and packed sums.
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

template <int C, bool Roots, bool Den = true, typename V = float>
void cover_terms_any(const Boxes& b, const float* roots, const ptrdiff_t* at, const float* mean, const float* root,
                     size_t parts, size_t row, int from, int to, float* num, float* den) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return cover_terms_avx2<C, Roots, Den, V>(b, roots, at, mean, root, parts, row, from, to, num, den);
#endif
    cover_terms_impl<C, Roots, Den, V>(b, roots, at, mean, root, parts, row, from, to, num, den);
}

template <int C>
void cover_terms_c(const Prepared& p, int part, size_t first, size_t last, const Boxes& b, const float* roots,
                   size_t row, int from, int to, float* num, float* den) {
    const ptrdiff_t* at = p.cover->at[part].data() + first;
    const float* mean = p.cover->mean[part].data() + first * C;
    // (num and den: from their first position on.)
    num -= from;
    den -= from;
    if (part == Cover::Pixels)
        cover_terms_any<C, false, true, uint8_t>(b, nullptr, at, mean, nullptr, last - first, row, from, to, num, den);
    else
        cover_terms_any<C, true>(b, roots, at, mean, p.cover->root[part].data() + first, last - first, row, from, to,
                                 num, den);
}

// The terms of parts [first, last) of the cover's parts of one kind
// (Cover::Pairs or Pixels; the whole blocks go by cover_whole) for
// positions [from, to) of row y, added to num and den (from num[from],
// den[from] on); `roots`: the roots of the window's pair spreads (pairs
// only).
void cover_terms(const Prepared& p, int part, size_t first, size_t last, const Boxes& b, const float* roots, int y,
                 int from, int to, float* num, float* den) {
    const size_t row = static_cast<size_t>(y) * b.bstride;
    switch (p.channels) {
        case 1:
            return cover_terms_c<1>(p, part, first, last, b, roots, row, from, to, num, den);
        case 2:
            return cover_terms_c<2>(p, part, first, last, b, roots, row, from, to, num, den);
        case 3:
            return cover_terms_c<3>(p, part, first, last, b, roots, row, from, to, num, den);
        default:
            return cover_terms_c<4>(p, part, first, last, b, roots, row, from, to, num, den);
    }
}

// The terms of the parts of a template's test of the positions that its
// overlapping blocks leave in (Prepared::edges), for positions
// [from, to) of row y, added to num (indexed by position): the blocks on
// the grid from the box planes of the block size and the roots of the
// window's block spreads, the pixels from the pixels' planes. (The test
// takes the window's energy from its own sums: the parts' are not made.)
// Without `blocks`, the pixels alone (the blocks' terms come from their
// packed sums).
void edge_terms(const Prepared& p, const Boxes* blocks, const float* roots, const Boxes& pixels, int y, int from,
                int to, float* num) {
    const size_t pixel_row = static_cast<size_t>(y) * pixels.bstride;
    auto terms = [&](auto channels) {
        constexpr int C = decltype(channels)::value;
        if (blocks)
            cover_terms_any<C, true, false>(*blocks, roots, p.edges->at[0].data(), p.edges->mean[0].data(),
                                            p.edges->root.data(), p.edges->at[0].size(),
                                            static_cast<size_t>(y) * blocks->bstride, from, to, num, nullptr);
        cover_terms_any<C, false, false, uint8_t>(pixels, nullptr, p.edges->at[1].data(), p.edges->mean[1].data(),
                                                  nullptr, p.edges->at[1].size(), pixel_row, from, to, num, nullptr);
    };
    switch (p.channels) {
        case 1:
            return terms(std::integral_constant<int, 1>());
        case 2:
            return terms(std::integral_constant<int, 2>());
        case 3:
            return terms(std::integral_constant<int, 3>());
        default:
            return terms(std::integral_constant<int, 4>());
    }
}

// The products of the two 16-bit lanes of a and b, added (as a 16-bit
// multiply-add of vectors takes them).
inline int32_t madd16(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(static_cast<int16_t>(a & 0xffff)) * static_cast<int16_t>(b & 0xffff) +
           static_cast<int32_t>(static_cast<int16_t>(a >> 16)) * static_cast<int16_t>(b >> 16);
}

// The whole blocks' terms for cover_terms, from the packed sums (Tiles::
// packed) by 16-bit multiply-adds: per block, T's block sums times the
// window's, plus 4 times T's root times 4 times the window's, both rounded
// up, which is at least 16 times the float terms' exact sum, in integers;
// over 16 into num, PACKED_RUN blocks at a time (each sum in float is one
// rounding of int32 to float and one of the addition). With Den, the
// blocks' energies into den too (else band_terms adds them). `packed`,
// `sq`: at the row's first box; `words`: T's, per block.
template <int C, bool Den>
[[gnu::always_inline]] inline void cover_whole_impl(const uint32_t* packed, size_t plane, const float* sq,
                                                    const ptrdiff_t* at, const uint32_t* words, size_t parts, int from,
                                                    int to, float* num, float* den) {
    constexpr int W = packed_words(C);
    for (int x = from; x < to; ++x) {
        float a = num[x], e = Den ? den[x] : 0.0f;
        for (size_t k0 = 0; k0 < parts; k0 += PACKED_RUN) {
            int32_t sum = 0;
            for (size_t k = k0; k < std::min(parts, k0 + PACKED_RUN); ++k) {
                const ptrdiff_t o = at[k] + x;
                for (int j = 0; j < W; ++j) sum += madd16(packed[j * plane + o], words[k * W + j]);
                if constexpr (Den) e += sq[o];
            }
            a += static_cast<float>(sum) * 0.0625f;
        }
        num[x] = a;
        if constexpr (Den) den[x] = e;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same with AVX2: four vectors of eight positions at a time, then one,
// then the last few in one vector with the positions before them (one at a
// time where fewer than eight end at `to`).
template <int C, bool Den>
__attribute__((target("avx2,fma"))) void cover_whole_avx2(const uint32_t* packed, size_t plane, const float* sq,
                                                          const ptrdiff_t* at, const uint32_t* words, size_t parts,
                                                          int from, int to, float* num, float* den) {
    constexpr int W = packed_words(C);
    const __m256 sixteenth = _mm256_set1_ps(0.0625f);
    int x = from;
    for (; x + 32 <= to; x += 32) {
        __m256 n[4], d[4];
        for (int i = 0; i < 4; ++i) {
            n[i] = _mm256_loadu_ps(num + x + 8 * i);
            d[i] = Den ? _mm256_loadu_ps(den + x + 8 * i) : _mm256_setzero_ps();
        }
        for (size_t k0 = 0; k0 < parts; k0 += PACKED_RUN) {
            __m256i a[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                            _mm256_setzero_si256()};
            for (size_t k = k0; k < std::min(parts, k0 + PACKED_RUN); ++k) {
                const ptrdiff_t o = at[k] + x;
                for (int j = 0; j < W; ++j) {
                    const __m256i w = _mm256_set1_epi32(static_cast<int>(words[k * W + j]));
                    const __m256i* src = reinterpret_cast<const __m256i*>(packed + j * plane + o);
                    for (int i = 0; i < 4; ++i)
                        a[i] = _mm256_add_epi32(a[i], _mm256_madd_epi16(_mm256_loadu_si256(src + i), w));
                }
                if constexpr (Den)
                    for (int i = 0; i < 4; ++i) d[i] = _mm256_add_ps(_mm256_loadu_ps(sq + o + 8 * i), d[i]);
            }
            for (int i = 0; i < 4; ++i) n[i] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(a[i]), sixteenth, n[i]);
        }
        for (int i = 0; i < 4; ++i) {
            _mm256_storeu_ps(num + x + 8 * i, n[i]);
            if constexpr (Den) _mm256_storeu_ps(den + x + 8 * i, d[i]);
        }
    }
    // One vector of positions from x0, its sums at n_at and d_at.
    auto eight = [&](int x0, float* n_at, float* d_at) __attribute__((always_inline, target("avx2,fma"))) {
        __m256 n = _mm256_loadu_ps(n_at), d0 = Den ? _mm256_loadu_ps(d_at) : _mm256_setzero_ps(),
               d1 = _mm256_setzero_ps();
        for (size_t k0 = 0; k0 < parts; k0 += PACKED_RUN) {
            __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
            size_t k = k0;
            const size_t end = std::min(parts, k0 + PACKED_RUN);
            for (; k < end; ++k) {
                const ptrdiff_t o = at[k] + x0;
                for (int j = 0; j < W; ++j) {
                    const __m256i w = _mm256_set1_epi32(static_cast<int>(words[k * W + j]));
                    const __m256i* src = reinterpret_cast<const __m256i*>(packed + j * plane + o);
                    const __m256i v = _mm256_madd_epi16(_mm256_loadu_si256(src), w);
                    if ((k + j) % 2 == 0)
                        a0 = _mm256_add_epi32(a0, v);
                    else
                        a1 = _mm256_add_epi32(a1, v);
                }
                if constexpr (Den) {
                    if (k % 2 == 0)
                        d0 = _mm256_add_ps(_mm256_loadu_ps(sq + o), d0);
                    else
                        d1 = _mm256_add_ps(_mm256_loadu_ps(sq + o), d1);
                }
            }
            n = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(a0, a1)), sixteenth, n);
        }
        _mm256_storeu_ps(n_at, n);
        if constexpr (Den) _mm256_storeu_ps(d_at, _mm256_add_ps(d0, d1));
    };
    for (; x + 8 <= to; x += 8) eight(x, num + x, Den ? den + x : nullptr);
    if (x < to && to >= 8) {
        // The last few in the vector of the eight positions that end at
        // `to` (whose sums are there to read from 0 on), on copies of their
        // sums: those of the positions before x are made and set aside.
        const int last = to - 8;
        alignas(32) float n8[8] = {}, d8[8] = {};
        for (int i = x - last; i < 8; ++i) {
            n8[i] = num[last + i];
            if constexpr (Den) d8[i] = den[last + i];
        }
        eight(last, n8, d8);
        for (int i = x - last; i < 8; ++i) {
            num[last + i] = n8[i];
            if constexpr (Den) den[last + i] = d8[i];
        }
        return;
    }
    cover_whole_impl<C, Den>(packed, plane, sq, at, words, parts, x, to, num, den);
}
#endif

// cover_whole_impl, with AVX2 where the processor has it.
template <int C, bool Den>
void cover_whole_kernel(const uint32_t* packed, size_t plane, const float* sq, const ptrdiff_t* at,
                        const uint32_t* words, size_t parts, int from, int to, float* num, float* den) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return cover_whole_avx2<C, Den>(packed, plane, sq, at, words, parts, from, to, num, den);
#endif
    cover_whole_impl<C, Den>(packed, plane, sq, at, words, parts, from, to, num, den);
}

template <int C, bool Den>
void cover_whole_c(const Prepared& p, size_t first, size_t last, const Haystack::Cache::Tiles& t, const Boxes& b,
                   size_t row, int from, int to, float* num, float* den) {
    cover_whole_kernel<C, Den>(
        t.packed.get() + row, t.packed_plane, b.boxsq + row, p.cover->at[Cover::Whole].data() + first,
        p.cover->words.data() + first * packed_words(C), last - first, from, to, num - from, den - from);
}

template <bool Den>
void cover_whole(const Prepared& p, size_t first, size_t last, const Haystack::Cache::Tiles& t, const Boxes& b,
                 size_t row, int from, int to, float* num, float* den) {
    switch (p.channels) {
        case 1:
            return cover_whole_c<1, Den>(p, first, last, t, b, row, from, to, num, den);
        case 2:
            return cover_whole_c<2, Den>(p, first, last, t, b, row, from, to, num, den);
        case 3:
            return cover_whole_c<3, Den>(p, first, last, t, b, row, from, to, num, den);
        default:
            return cover_whole_c<4, Den>(p, first, last, t, b, row, from, to, num, den);
    }
}

// cover_whole_impl (without Den) of the blocks at `at` (and T's `words` of
// them), their packed sums from `packed` (at the row's first box) in
// planes `plane` apart, into num at `from`.
void cover_whole_raw(int C, const ptrdiff_t* at, const uint32_t* words, size_t parts, const uint32_t* packed,
                     size_t plane, int from, int to, float* num) {
    num -= from;
    switch (C) {
        case 1:
            return cover_whole_kernel<1, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
        case 2:
            return cover_whole_kernel<2, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
        case 3:
            return cover_whole_kernel<3, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
        default:
            return cover_whole_kernel<4, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
    }
}

// The larger, per 16-bit half, of two packed words (their halves signed).
inline uint32_t max16(uint32_t a, uint32_t b) {
    const int16_t al = static_cast<int16_t>(a & 0xffff), ah = static_cast<int16_t>(a >> 16);
    const int16_t bl = static_cast<int16_t>(b & 0xffff), bh = static_cast<int16_t>(b >> 16);
    return static_cast<uint16_t>(std::max(al, bl)) | static_cast<uint32_t>(static_cast<uint16_t>(std::max(ah, bh)))
                                                         << 16;
}

// out[i] = max16(a[i], b[i]) for i < count.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void pair_max_avx2(const uint32_t* a, const uint32_t* b, uint32_t* out, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_max_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))));
    for (; i < count; ++i) out[i] = max16(a[i], b[i]);
}
#endif

void pair_max(const uint32_t* a, const uint32_t* b, uint32_t* out, int count) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return pair_max_avx2(a, b, out, count);
#endif
    for (int i = 0; i < count; ++i) out[i] = max16(a[i], b[i]);
}

// The end of the run of packed blocks from k0 (those of the first `grid`
// end at it).
inline size_t packed_run_end(size_t k0, size_t blocks, size_t grid) {
    const size_t end = std::min(blocks, k0 + PACKED_RUN);
    return k0 < grid ? std::min(end, grid) : end;
}

// The per-position bound's block terms at positions [from, to) of a row,
// from the packed sums (Tiles::packed) by 16-bit multiply-adds: per
// position, the sum over the blocks of T's words (Prepared::packed)
// times the window's, over 16, into out. Exact: int32 sums of PACKED_RUN
// blocks, added in double (a block adds less than 10^8 in size: C times
// 4080^2 for the sums, and 4 times T's root, at most 4080 sqrt(C), times
// the window's, below 4096). `packed`: at the row's first box. With
// grid_out, the same over the first `grid` blocks alone into it.
template <int C>
[[gnu::always_inline]] inline void packed_terms_impl(const uint32_t* packed, size_t plane, const ptrdiff_t* at,
                                                     const uint32_t* words, size_t blocks, int from, int to,
                                                     double* out, size_t grid, double* grid_out) {
    constexpr int W = packed_words(C);
    for (int x = from; x < to; ++x) {
        double total = 0;
        for (size_t k0 = 0; k0 < blocks;) {
            const size_t end = packed_run_end(k0, blocks, grid);
            int32_t sum = 0;
            for (size_t k = k0; k < end; ++k)
                for (int j = 0; j < W; ++j) sum += madd16(packed[j * plane + at[k] + x], words[k * W + j]);
            total += sum;
            if (end == grid && grid_out) grid_out[x] = total * 0.0625;
            k0 = end;
        }
        out[x] = total * 0.0625;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same with AVX2, V vectors of eight positions from x, into out and
// grid_out from their first (x's).
template <int C, int V>
__attribute__((target("avx2,fma"))) inline void packed_vectors_avx2(const uint32_t* packed, size_t plane,
                                                                    const ptrdiff_t* at, const uint32_t* words,
                                                                    size_t blocks, int x, double* out, size_t grid,
                                                                    double* grid_out) {
    constexpr int W = packed_words(C);
    const __m256d sixteenth = _mm256_set1_pd(0.0625);
    __m256d total[2 * V];
    for (int v = 0; v < 2 * V; ++v) total[v] = _mm256_setzero_pd();
    for (size_t k0 = 0; k0 < blocks;) {
        const size_t end = packed_run_end(k0, blocks, grid);
        __m256i a[V];
        for (int v = 0; v < V; ++v) a[v] = _mm256_setzero_si256();
        for (size_t k = k0; k < end; ++k) {
            const ptrdiff_t o = at[k] + x;
            for (int j = 0; j < W; ++j) {
                const __m256i w = _mm256_set1_epi32(static_cast<int>(words[k * W + j]));
                const __m256i* src = reinterpret_cast<const __m256i*>(packed + j * plane + o);
                for (int v = 0; v < V; ++v)
                    a[v] = _mm256_add_epi32(a[v], _mm256_madd_epi16(_mm256_loadu_si256(src + v), w));
            }
        }
        for (int v = 0; v < V; ++v) {
            total[2 * v] = _mm256_add_pd(total[2 * v], _mm256_cvtepi32_pd(_mm256_castsi256_si128(a[v])));
            total[2 * v + 1] = _mm256_add_pd(total[2 * v + 1], _mm256_cvtepi32_pd(_mm256_extracti128_si256(a[v], 1)));
        }
        if (end == grid && grid_out)
            for (int v = 0; v < 2 * V; ++v) _mm256_storeu_pd(grid_out + 4 * v, _mm256_mul_pd(total[v], sixteenth));
        k0 = end;
    }
    for (int v = 0; v < 2 * V; ++v) _mm256_storeu_pd(out + 4 * v, _mm256_mul_pd(total[v], sixteenth));
}

// Two vectors at a time, then one, where the row has them (`limit`
// positions: the sums past `to` are made and not used). A run that ends
// within the row's last eight positions ends with the vector of those,
// whose sums before x are set aside (the caller may have spent those
// positions' values already); only rows of fewer than eight positions go
// one position at a time. (Four at a time for long runs measured no
// faster.)
template <int C>
__attribute__((target("avx2,fma"))) void packed_terms_avx2(const uint32_t* packed, size_t plane, const ptrdiff_t* at,
                                                           const uint32_t* words, size_t blocks, int from, int to,
                                                           int limit, double* out, size_t grid, double* grid_out) {
    int x = from;
    for (; to - x > 8 && x + 16 <= limit; x += 16)
        packed_vectors_avx2<C, 2>(packed, plane, at, words, blocks, x, out + x, grid,
                                  grid_out ? grid_out + x : nullptr);
    for (; x < to && x + 8 <= limit; x += 8)
        packed_vectors_avx2<C, 1>(packed, plane, at, words, blocks, x, out + x, grid,
                                  grid_out ? grid_out + x : nullptr);
    if (x < to && limit >= 8) {
        const int last = limit - 8;
        double sums[8], grid_sums[8];
        packed_vectors_avx2<C, 1>(packed, plane, at, words, blocks, last, sums, grid, grid_out ? grid_sums : nullptr);
        std::copy(sums + (x - last), sums + (to - last), out + x);
        if (grid_out) std::copy(grid_sums + (x - last), grid_sums + (to - last), grid_out + x);
        return;
    }
    packed_terms_impl<C>(packed, plane, at, words, blocks, x, to, out, grid, grid_out);
}
#endif

// packed_terms_impl for row y of the template's blocks (`bstride`: the
// box planes' row), with AVX2 where the processor has it; with grid_out,
// the sums of the blocks on the grid alone too (Prepared::Packed::grid).
void packed_terms(const Prepared& p, const Haystack::Cache::Tiles& t, int bstride, int y, int from, int to, int limit,
                  double* out, double* grid_out) {
    const size_t grid = grid_out ? p.packed->grid : 0;
    const uint32_t* packed = t.packed.get() + static_cast<size_t>(y) * bstride;
    const ptrdiff_t* at = p.packed->at.data();
    const uint32_t* words = p.packed->words.data();
    const size_t blocks = p.packed->at.size();
    auto terms = [&](auto channels) {
        constexpr int C = decltype(channels)::value;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        if (has_avx2())
            return packed_terms_avx2<C>(packed, t.packed_plane, at, words, blocks, from, to, limit, out, grid,
                                        grid_out);
#endif
        (void)limit;
        packed_terms_impl<C>(packed, t.packed_plane, at, words, blocks, from, to, out, grid, grid_out);
    };
    switch (p.channels) {
        case 1:
            return terms(std::integral_constant<int, 1>());
        case 2:
            return terms(std::integral_constant<int, 2>());
        case 3:
            return terms(std::integral_constant<int, 3>());
        default:
            return terms(std::integral_constant<int, 4>());
    }
}

// A sum `a` of packed block terms at position x, with what the rounding
// of T's block sums took away: `shift` (per channel) times the window's
// channel means, and at most `rest` times the root of the window's n times
// variance. The window sums are exact; the few roundings of double here
// stay far within the slack.
// (root_nvar: the root of the window's n times variance.)
template <int C>
[[gnu::always_inline]] inline double packed_numerator(double a, const double* shift, double rest,
                                                      const double* const* win, double root_nvar, int x, double inv_n) {
    double back = 0;
    for (int c = 0; c < C; ++c) back += shift[c] * win[c][x];
    back *= inv_n;
    return a + back + rest * root_nvar + 1e-12 * (std::abs(a) + std::abs(back));
}

// The per-position bound of positions [from, to) from packed_terms' sums
// (in bound): their packed_numerator with Prepared::Packed::shift and
// packed_rest, over the denominator: the product of the roots of T's and
// the window's n times variances, the window's of which the numerator
// takes too (a few units of the last place from the root of the product,
// far within the 1e-9 that the cutoff allows).
template <int C>
[[gnu::always_inline]] inline void packed_bound_span(const Prepared& p, int from, int to, const double* const* win,
                                                     const double* nvar_win, double* bound) {
    const double n = static_cast<double>(p.n), inv_n = 1.0 / n, rest = p.packed->rest;
    const double root_nvar_t = std::sqrt(p.nvar);
    double shift[C];
    for (int c = 0; c < C; ++c) shift[c] = p.packed->shift[c];
    for (int x = from; x < to; ++x) {
        const double root = std::sqrt(nvar_win[x]);
        const double b = packed_numerator<C>(bound[x], shift, rest, win, root, x, inv_n);
        bound[x] = n * b / (root_nvar_t * root);
    }
}

// The energy of a band of the cover's whole blocks taken at once, at
// positions [from, to) of the position row whose first box is at `row`,
// added to den (indexed by position): the difference of two of t's
// energies.
[[gnu::always_inline]] inline void band_energy_at_once(const Prepared& p, const Prepared::CoverBand& band,
                                                       const Haystack::Cache::Tiles& t, const Boxes& b, size_t row,
                                                       int from, int to, float* den) {
    const std::vector<ptrdiff_t>& at = p.cover->at[Cover::Whole];
    const uint32_t* energies = t.energies.get() + row;
    const ptrdiff_t last = at[band.end - 1];
    const ptrdiff_t before = at[band.begin] - b.size;  // (with i, at least the band's box row's first place)
    for (int i = from; i < to; ++i)
        den[i] += static_cast<float>(static_cast<int32_t>(energies[last + i] - energies[before + i]));
}

// The terms of a band of the cover's whole blocks for positions [from, to)
// of row y, added to num and den as cover_terms adds them, from the packed
// sums `t` of the whole blocks' size and its box planes `b`. A band of at
// least MIN_ENERGY_BAND blocks takes its energy at once, as the difference
// of two of t's energies (one rounding to float, none where it is below
// 2^24 as for a single block, and one of the addition: no more than its
// blocks' additions one by one), but at the positions where it would start
// within the first block of its box row; the others, block by block.
[[gnu::always_inline]] inline void band_terms(const Prepared& p, const Prepared::CoverBand& band,
                                              const Haystack::Cache::Tiles& t, const Boxes& b, int y, int from, int to,
                                              float* num, float* den) {
    const size_t row = static_cast<size_t>(y) * b.bstride;
    const int x = band.at_once() ? std::max(from, std::min(to, b.size - band.dx)) : to;
    if (from < x) cover_whole<true>(p, band.begin, band.end, t, b, row, from, x, num, den);
    if (x == to) return;
    num += x - from;
    den += x - from;
    cover_whole<false>(p, band.begin, band.end, t, b, row, x, to, num, den);
    band_energy_at_once(p, band, t, b, row, x, to, den - x);
}

// The energies alone of band_terms, added to den (at `from`).
[[gnu::always_inline]] inline void band_energy(const Prepared& p, const Prepared::CoverBand& band,
                                               const Haystack::Cache::Tiles& t, const Boxes& b, int y, int from, int to,
                                               float* den) {
    const size_t row = static_cast<size_t>(y) * b.bstride;
    const int x = band.at_once() ? std::max(from, std::min(to, b.size - band.dx)) : to;
    const std::vector<ptrdiff_t>& at = p.cover->at[Cover::Whole];
    den -= from;  // (indexed by position)
    const float* sq = b.boxsq + row;
    for (size_t k = band.begin; k < band.end; ++k)
        for (int i = from; i < x; ++i) den[i] += sq[at[k] + i];
    band_energy_at_once(p, band, t, b, row, x, to, den);
}

// The test of the cover's sums against a cutoff: a position is left in
// unless A^2 < K * E, A and E its float sums after `terms` terms of the
// numerator and `parts` of the energy, K = (cutoff |T|)^2 less what the
// parts not taken may add (loose: T's energy outside them). A position
// whose energy is 0 is left out: black under every part, it scores 0, and
// with parts left out the bound is |T_rest| / |T|, which K > 0 rules out.
// None is left out where K is not positive.
struct CoverTest {
    float up = 1, k = 0;
    bool any = false;  // whether the test may leave out any position
    CoverTest(const Prepared& p, double cutoff, size_t terms, size_t parts, double loose) {
        const double numerator_up = 1 + static_cast<double>(terms + 4) * FLOAT_EPS;
        const double energy_down = 1 - static_cast<double>(parts + 4) * FLOAT_EPS;
        // Up and down by more than the roundings of A * A * up and K * E in float.
        up = float_above(numerator_up * numerator_up * (1 + 8 * FLOAT_EPS));
        const double kk =
            (cutoff * cutoff * static_cast<double>(p.sumsq) * (1 - 1e-12) - loose) * energy_down * (1 - 4 * FLOAT_EPS);
        any = kk > 0;
        k = any ? std::nextafter(static_cast<float>(kk), 0.0f) : 0.0f;
    }
    // Clears keep[x] for the positions [from, to) that it rules out.
    void apply(const float* num, const float* den, int from, int to, uint8_t* keep) const {
        if (!any) return;
        for (int x = from; x < to; ++x)
            keep[x] &= static_cast<uint8_t>((den[x] > 0) & (num[x] * num[x] * up >= k * den[x]));
    }
};

}  // namespace

}  // namespace engine
