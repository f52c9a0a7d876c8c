#pragma once
// The per-screenshot box rows (block sums) and the tiles pooled from them.
// Part of haystack.cpp's unit, included there after the stages it builds on;
// not a header of its own.

namespace engine {

namespace {

// Box rows [first, last) from the integral images (planes of `rows` rows):
// per channel and of the squares. Every sum is an exact integer below 2^24,
// so exact in float.
// (Into the planes `out`, C channels and the squares, from their row
// `out_first` on: the box planes, or a band made apart.)
[[gnu::always_inline]] inline void box_rows_impl(const Haystack::Cache::Boxes& boxes,
                                                 const Haystack::Cache::Integral& ii, int rows, int C, int first,
                                                 int last, float* const* out_planes, int out_first) {
    const int B = boxes.size, bw = boxes.bstride;
    for (int y = first; y < last; ++y)
        for (int c = 0; c <= C; ++c) {
            const uint32_t* top = ii.plane(c, rows) + static_cast<size_t>(y) * ii.stride;
            const uint32_t* bottom = top + static_cast<size_t>(B) * ii.stride;
            float* out = out_planes[c] + static_cast<size_t>(y - out_first) * bw;
            for (int x = 0; x < bw; ++x)
                out[x] = static_cast<float>(static_cast<int32_t>((bottom[x + B] - bottom[x]) - (top[x + B] - top[x])));
        }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void box_rows_avx2(const Haystack::Cache::Boxes& boxes,
                                                   const Haystack::Cache::Integral& ii, int rows, int C, int first,
                                                   int last, float* const* out, int out_first) {
    box_rows_impl(boxes, ii, rows, C, first, last, out, out_first);
}
#endif

// The same for single pixels, from the image's rows: each value (the sums
// of their squares come apart, pixel_squares). `split(src, out, width)` splits
// the first pixels of a row into the channels' planes and says how many it
// did; the rest go one by one.
template <int C, typename Split>
[[gnu::always_inline]] inline void pixel_rows_impl(const Haystack::Cache::Boxes& boxes, const cv::Mat& img, int first,
                                                   int last, Split&& split) {
    const int bw = boxes.bstride;
    for (int y = first; y < last; ++y) {
        const uint8_t* src = img.ptr<uint8_t>(y);
        uint8_t* out[C];
        for (int c = 0; c < C; ++c) out[c] = boxes.value[c] + static_cast<size_t>(y) * bw;
        for (int x = split(src, out, bw); x < bw; ++x)
            for (int c = 0; c < C; ++c) out[c][x] = src[x * C + c];
    }
}

// Rows [first, last) of the sums of the squares of single pixels' values,
// from their planes.
template <int C>
[[gnu::always_inline]] inline void pixel_squares_impl(const Haystack::Cache::Boxes& boxes, int first, int last) {
    const int bw = boxes.bstride;
    for (int y = first; y < last; ++y) {
        const size_t row = static_cast<size_t>(y) * bw;
        const uint8_t* v[C];
        for (int c = 0; c < C; ++c) v[c] = boxes.value[c] + row;
        float* sq = boxes.boxsq + row;
        for (int x = 0; x < bw; ++x) {
            int32_t q = 0;
            for (int c = 0; c < C; ++c) q += int32_t{v[c][x]} * v[c][x];
            sq[x] = static_cast<float>(q);
        }
    }
}

constexpr auto split_none = [](const uint8_t*, uint8_t* const*, int) { return 0; };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Three channels, sixteen pixels at a time: each channel's bytes gathered
// from the three loads of 16 that hold them.
__attribute__((target("avx2"))) int split_three(const uint8_t* src, uint8_t* const* out, int width) {
    auto lanes = [](int c, int part) __attribute__((always_inline)) {
        alignas(16) int8_t m[16];
        for (int i = 0; i < 16; ++i) {
            const int at = 3 * i + c - 16 * part;
            m[i] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -1);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    };
    __m128i pick[3][3];
    for (int c = 0; c < 3; ++c)
        for (int part = 0; part < 3; ++part) pick[c][part] = lanes(c, part);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 32));
        for (int c = 0; c < 3; ++c) {
            const __m128i v =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, pick[c][0]), _mm_shuffle_epi8(b, pick[c][1])),
                             _mm_shuffle_epi8(d, pick[c][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + x), v);
        }
    }
    return x;
}

template <int C>
__attribute__((target("avx2"))) void pixel_rows_avx2(const Haystack::Cache::Boxes& boxes, const cv::Mat& img, int first,
                                                     int last) {
    if constexpr (C == 3)
        pixel_rows_impl<C>(boxes, img, first, last, split_three);
    else
        pixel_rows_impl<C>(boxes, img, first, last, split_none);
}
#endif

template <int C>
void pixel_rows_c(const Haystack::Cache::Boxes& boxes, const cv::Mat& img, int first, int last) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return pixel_rows_avx2<C>(boxes, img, first, last);
#endif
    pixel_rows_impl<C>(boxes, img, first, last, split_none);
}

void pixel_rows(const Haystack::Cache::Boxes& boxes, const cv::Mat& img, int first, int last) {
    switch (img.channels()) {
        case 1:
            return pixel_rows_c<1>(boxes, img, first, last);
        case 2:
            return pixel_rows_c<2>(boxes, img, first, last);
        case 3:
            return pixel_rows_c<3>(boxes, img, first, last);
        default:
            return pixel_rows_c<4>(boxes, img, first, last);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <int C>
__attribute__((target("avx2"))) void pixel_squares_avx2(const Haystack::Cache::Boxes& boxes, int first, int last) {
    pixel_squares_impl<C>(boxes, first, last);
}
#endif

template <int C>
void pixel_squares_c(const Haystack::Cache::Boxes& boxes, int first, int last) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return pixel_squares_avx2<C>(boxes, first, last);
#endif
    pixel_squares_impl<C>(boxes, first, last);
}

void pixel_squares(const Haystack::Cache::Boxes& boxes, int first, int last) {
    switch (boxes.channels()) {
        case 1:
            return pixel_squares_c<1>(boxes, first, last);
        case 2:
            return pixel_squares_c<2>(boxes, first, last);
        case 3:
            return pixel_squares_c<3>(boxes, first, last);
        default:
            return pixel_squares_c<4>(boxes, first, last);
    }
}

// Box rows [first, last) of B x B blocks from the single pixels' rows
// [first, last + B - 1) (their values and sums of squares), into the planes
// `out` as box_rows_impl: per box row, the sums down the blocks' rows, then
// across. The same integers as box_rows_impl's: per channel below 2^16, of
// the squares below 2^24 (exact in float, in any order).
template <int B>
[[gnu::always_inline]] inline void pixel_box_rows_impl(const Haystack::Cache::Boxes& boxes,
                                                       const Haystack::Cache::Boxes& pixels, int first, int last,
                                                       float* const* out_planes, int out_first) {
    static_assert(B * B * 255 < 65536);
    const int bw = boxes.bstride, pw = pixels.bstride, C = boxes.channels();
    thread_local std::vector<uint16_t> down_values;
    thread_local std::vector<float> down_squares;
    down_values.resize(static_cast<size_t>(pw));
    down_squares.resize(static_cast<size_t>(pw));
    uint16_t* __restrict dv = down_values.data();
    float* __restrict dq = down_squares.data();
    for (int y = first; y < last; ++y) {
        const size_t top = static_cast<size_t>(y) * pw;
        for (int c = 0; c < C; ++c) {
            const uint8_t* v = pixels.value[c] + top;
            for (int x = 0; x < pw; ++x) {
                uint16_t s = v[x];
                for (int r = 1; r < B; ++r) s = static_cast<uint16_t>(s + v[static_cast<size_t>(r) * pw + x]);
                dv[x] = s;
            }
            float* __restrict out = out_planes[c] + static_cast<size_t>(y - out_first) * bw;
            for (int x = 0; x < bw; ++x) {
                uint16_t s = dv[x];
                for (int i = 1; i < B; ++i) s = static_cast<uint16_t>(s + dv[x + i]);
                out[x] = static_cast<float>(s);
            }
        }
        const float* q = pixels.boxsq + top;
        for (int x = 0; x < pw; ++x) {
            float s = q[x];
            for (int r = 1; r < B; ++r) s += q[static_cast<size_t>(r) * pw + x];
            dq[x] = s;
        }
        float* __restrict out = out_planes[C] + static_cast<size_t>(y - out_first) * bw;
        for (int x = 0; x < bw; ++x) {
            float s = dq[x];
            for (int i = 1; i < B; ++i) s += dq[x + i];
            out[x] = s;
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <int B>
__attribute__((target("avx2"))) void pixel_box_rows_avx2(const Haystack::Cache::Boxes& boxes,
                                                         const Haystack::Cache::Boxes& pixels, int first, int last,
                                                         float* const* out, int out_first) {
    pixel_box_rows_impl<B>(boxes, pixels, first, last, out, out_first);
}
#endif

template <int B>
void pixel_box_rows_b(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Boxes& pixels, int first, int last,
                      float* const* out, int out_first) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return pixel_box_rows_avx2<B>(boxes, pixels, first, last, out, out_first);
#endif
    pixel_box_rows_impl<B>(boxes, pixels, first, last, out, out_first);
}

void pixel_box_rows(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Boxes& pixels, int first, int last,
                    float* const* out, int out_first) {
    switch (boxes.size) {
        case PAIR_BLOCK:
            return pixel_box_rows_b<PAIR_BLOCK>(boxes, pixels, first, last, out, out_first);
        case ODD_BLOCK:
            return pixel_box_rows_b<ODD_BLOCK>(boxes, pixels, first, last, out, out_first);
        case BLOCK:
            return pixel_box_rows_b<BLOCK>(boxes, pixels, first, last, out, out_first);
        default:
            return pixel_box_rows_b<LARGE_BLOCK>(boxes, pixels, first, last, out, out_first);
    }
}

void box_rows(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Integral& ii, int rows, int C, int first,
              int last, float* const* out, int out_first) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return box_rows_avx2(boxes, ii, rows, C, first, last, out, out_first);
#endif
    box_rows_impl(boxes, ii, rows, C, first, last, out, out_first);
}

}  // namespace

void Haystack::Cache::Boxes::allocate(const Integral* ii, const Boxes* pixels, const cv::Mat& img, int B) {
    size = B;
    integral_ = ii;
    pixels_ = pixels;
    img_ = img;
    channels_ = img.channels();
    const int width = img.cols, height = img.rows;
    if (width < B || height < B) return;
    bstride = width - B + 1;
    brows = height - B + 1;
    const size_t bsize = static_cast<size_t>(brows) * bstride;
    if (B == PIXEL_BLOCK) {
        planes.reset(bsize);
        values.reset(bsize * channels_);
        for (int c = 0; c < channels_; ++c) value[c] = values.get() + bsize * c;
        boxsq = planes.get();
    } else {
        planes.reset(bsize * (channels_ + 1));
        for (int c = 0; c < channels_; ++c) box[c] = planes.get() + bsize * c;
        boxsq = planes.get() + bsize * channels_;
    }
    band_made_ = std::make_unique<std::atomic<uint8_t>[]>((brows + BAND - 1) / BAND);
    if (B == PIXEL_BLOCK) squares_made_ = std::make_unique<std::atomic<uint8_t>[]>((brows + BAND - 1) / BAND);
}

namespace {

// The block area of the sizes that have tiles (4 and 8; and 2), as a shift.
constexpr int area_shift(int B) { return B == PAIR_BLOCK ? 2 : B == BLOCK ? 4 : 6; }

// The spreads of the blocks of box row y, times the block area: area * (sum
// of squares) less each channel's block sum squared. The box sums are
// integers, exact in float. The spread is exact in 32 bits: area * (sum of
// squares) is at most 64 * 4 * 64 * 255^2, below 2^31, and the spread lies
// between 0 and that.
[[gnu::always_inline]] inline void block_spreads(const Haystack::Cache::Boxes& boxes, int C, int y, int32_t* v) {
    const int bw = boxes.bstride;
    const size_t row = static_cast<size_t>(y) * bw;
    const float* sq = boxes.boxsq + row;
    const int32_t area = boxes.size * boxes.size;
    for (int x = 0; x < bw; ++x) v[x] = static_cast<int32_t>(sq[x]) * area;
    for (int c = 0; c < C; ++c) {
        const float* src = boxes.box[c] + row;
        for (int x = 0; x < bw; ++x) {
            const int32_t b = static_cast<int32_t>(src[x]);
            v[x] -= b * b;
        }
    }
}

// The root of a block's spread from the spread times the block area (v, as
// block_spreads gives it), rounded up to float: sqrt(v) * root_up(B). The
// integer rounded to float, its root rounded, 1 / B rounded (exact but for
// blocks of 3) and the product each lose less than a relative 2^-24, and
// 1 + 2^-21 more than makes up for the four.
inline float root_up(int B) { return (1.0f + 0x1p-21f) / static_cast<float>(B); }

// The roots of the spreads of a box row's blocks, from block_spreads' v,
// into the row's place `out`.
[[gnu::always_inline]] inline void block_roots(const Haystack::Cache::Boxes& boxes, const int32_t* v, float* out) {
    const int bw = boxes.bstride;
    const float up = root_up(boxes.size);
    for (int x = 0; x < bw; ++x) out[x] = std::sqrt(static_cast<float>(v[x])) * up;
}

// A block's root as the packed sums hold it: four times it, rounded up to
// an integer (every build of the packing rounds it so).
inline uint32_t packed_root(float root) { return static_cast<uint32_t>(std::ceil(4.0f * root)); }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// packed_root of eight roots.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i packed_root_avx2(__m256 root) {
    return _mm256_cvttps_epi32(
        _mm256_round_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), root), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
}
#endif

// The tiles from tj on of tile row ti (its first tile at `at`, `rows` box
// rows), one block position at a time: the rest of a row that the vectors
// leave. sums(dy, x, d) gives a position's block sums per channel and of
// the squares as integers (exact in float); each(dy, x, spread, d) then
// sees its spread times the block area with them.
template <int C, typename Sums, typename Each>
[[gnu::always_inline]] inline void pool_rest(Haystack::Cache::Tiles& t, size_t at, int tj, int rows, int bw, int shift,
                                             float up, Sums&& sums, Each&& each) {
    for (; tj < t.tw; ++tj) {
        const int x0 = tj * TILE, x1 = std::min(bw, x0 + TILE);
        int32_t k = 0;
        float hi[C] = {}, lo[C] = {};
        for (int dy = 0; dy < rows; ++dy)
            for (int x = x0; x < x1; ++x) {
                int32_t d[C + 1];
                sums(dy, x, d);
                int32_t spread = d[C] << shift;
                const bool first = dy == 0 && x == x0;
                for (int c = 0; c < C; ++c) {
                    spread -= d[c] * d[c];
                    const float b = static_cast<float>(d[c]);
                    hi[c] = first ? b : std::max(hi[c], b);
                    lo[c] = first ? b : std::min(lo[c], b);
                }
                k = first ? spread : std::max(k, spread);
                each(dy, x, spread, d);
            }
        for (int c = 0; c < C; ++c) {
            t.hi[c][at + tj] = hi[c];
            t.lo[c][at + tj] = lo[c];
        }
        t.root[at + tj] = std::sqrt(static_cast<float>(k)) * up;
    }
}

// One tile row of the tiles: per tile, the largest and smallest block sums
// per channel and the largest block spread, from the tile row's box rows;
// and, where the tiles make them, the rows' roots of the block spreads
// (`spreads`: TILE rows of work). Two tiles (eight block positions) at a
// time in vectors, their maxima across each tile's four lanes by swapping
// lanes pairwise, then the pairs.
template <int C>
[[gnu::always_inline]] inline void pool_tile_row(const Haystack::Cache::Boxes& boxes,
                                                 const Haystack::Cache::BoxRows& from, int ti,
                                                 Haystack::Cache::Tiles& t, int32_t* spreads) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    const int bw = boxes.bstride, bh = boxes.brows;
    const int shift = area_shift(boxes.size);
    const float up = root_up(boxes.size);
    auto root_of = [up](int32_t k) { return std::sqrt(static_cast<float>(k)) * up; };
    const int rows = std::min(TILE, bh - ti * TILE);
    const size_t at = static_cast<size_t>(ti) * t.tw;
    const float* sq[TILE] = {};
    const float* box[C][TILE] = {};
    int32_t* v[TILE] = {};  // each row's spreads, for its roots
    for (int dy = 0; dy < rows; ++dy) {
        const size_t row = from.at(ti * TILE + dy, bw);
        sq[dy] = from.boxsq + row;
        for (int c = 0; c < C; ++c) box[c][dy] = from.box[c] + row;
        v[dy] = spreads + static_cast<size_t>(dy) * bw;
    }
    // The box sums are integers, exact in float. A block's spread times the
    // area, area * (sum of squares) less each channel's sum squared, is
    // exact in 32 bits: area * (sum of squares) is at most 64 * 4 * 64 *
    // 255^2, below 2^31, and the spread lies between 0 and that.
    auto load = [](const float* from) {
        vf8 r;
        std::memcpy(&r, from, sizeof r);
        return r;
    };
    const bool keep = t.pool_roots;
    int tj = 0;
    for (; (tj + 2) * TILE <= bw; tj += 2) {
        const int x = tj * TILE;
        vf8 hi[C], lo[C];
        vi8 k;
        // Box row dy of the two tiles into the maxima and minima; the first
        // row starts them.
        auto row = [&](int dy, bool first) __attribute__((always_inline)) {
            vi8 spread = __builtin_convertvector(load(sq[dy] + x), vi8) << shift;
            for (int c = 0; c < C; ++c) {
                const vf8 b = load(box[c][dy] + x);
                const vi8 whole = __builtin_convertvector(b, vi8);
                spread -= whole * whole;
                hi[c] = first ? b : (b > hi[c] ? b : hi[c]);
                lo[c] = first ? b : (b < lo[c] ? b : lo[c]);
            }
            k = first ? spread : (spread > k ? spread : k);
            if (keep) std::memcpy(v[dy] + x, &spread, sizeof spread);
        };
        row(0, true);
        for (int dy = 1; dy < rows; ++dy) row(dy, false);
        for (int c = 0; c < C; ++c) {
            vf8 h = hi[c], l = lo[c];
            vf8 hs = swap_pairs(h), ls = swap_pairs(l);
            h = hs > h ? hs : h;
            l = ls < l ? ls : l;
            hs = swap_halves(h);
            ls = swap_halves(l);
            h = hs > h ? hs : h;
            l = ls < l ? ls : l;
            t.hi[c][at + tj] = h[0];
            t.hi[c][at + tj + 1] = h[4];
            t.lo[c][at + tj] = l[0];
            t.lo[c][at + tj + 1] = l[4];
        }
        vi8 ks = swap_pairs(k);
        k = ks > k ? ks : k;
        ks = swap_halves(k);
        k = ks > k ? ks : k;
        t.root[at + tj] = root_of(k[0]);
        t.root[at + tj + 1] = root_of(k[4]);
    }
    // The rest one by one.
    pool_rest<C>(
        t, at, tj, rows, bw, shift, up,
        [&](int dy, int x, int32_t* d) {
            for (int c = 0; c < C; ++c) d[c] = static_cast<int32_t>(box[c][dy][x]);
            d[C] = static_cast<int32_t>(sq[dy][x]);
        },
        [&](int dy, int x, int32_t spread, const int32_t*) { v[dy][x] = spread; });
    if (keep) {
        const bool pack = from.apart || t.pool_packed.load(std::memory_order_acquire);
        // Box rows made apart serve the packing alone: so do their roots,
        // which the roots' planes do not keep (a scan that reads roots
        // makes them).
        thread_local std::vector<float> apart_roots;
        if (from.apart) apart_roots.resize(static_cast<size_t>(bw));
        for (int dy = 0; dy < rows; ++dy) {
            const int y = ti * TILE + dy;
            float* const rt = from.apart ? apart_roots.data() : t.roots.get() + static_cast<size_t>(y) * bw;
            block_roots(boxes, v[dy], rt);
            if (!from.apart) t.roots_made[y].store(2, std::memory_order_release);
            if (pack) t.pack_row_once(boxes, from, rt, y);
        }
    }
#pragma GCC diagnostic pop
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <int C>
__attribute__((target("avx2"))) void pool_tile_row_avx2(const Haystack::Cache::Boxes& boxes,
                                                        const Haystack::Cache::BoxRows& from, int ti,
                                                        Haystack::Cache::Tiles& t, int32_t* spreads) {
    pool_tile_row<C>(boxes, from, ti, t, spreads);
}
#endif

template <int C>
void pool_tile_row_any(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::BoxRows& from, int ti,
                       Haystack::Cache::Tiles& t, int32_t* spreads) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return pool_tile_row_avx2<C>(boxes, from, ti, t, spreads);
#endif
    pool_tile_row<C>(boxes, from, ti, t, spreads);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Tile rows [first, last) of the tiles and the packed sums of their box
// rows (those not made yet), straight from the integral images: the box
// sums, spreads and roots that pool_tile_row and pack_row take from the
// box rows, made in registers eight block positions (two tiles) at a time
// and never stored, then the rest one by one. The same values, bit for
// bit: the sums are the same integers (box_rows_impl's), and each root
// comes from the same float operations (block_roots', pack_row's).
// (Sixteen block positions at a time, with AVX-512, measured no faster.)
template <int C>
__attribute__((target("avx2"))) void pool_pack_band_avx2(const Haystack::Cache::Boxes& boxes,
                                                         const Haystack::Cache::Integral& ii, Haystack::Cache::Tiles& t,
                                                         int first, int last) {
    constexpr int W = packed_words(C);
    const int B = boxes.size, bw = boxes.bstride, bh = boxes.brows;
    const int shift = area_shift(B);
    const float up = root_up(B);
    const int plane_rows = bh + B;  // of the integral images, as Boxes::make_rows takes them
    const size_t stride = static_cast<size_t>(ii.stride), down = static_cast<size_t>(B) * stride;
    uint32_t* const packed = t.packed.get();
    const size_t plane = t.packed_plane;
    ii.ready(std::min(bh, last * TILE) - 1 + B);
    auto load = [](const uint32_t* at) __attribute__((always_inline, target("avx2"))) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    };
    thread_local std::vector<float> pool_work;
    for (int ti = first; ti < last; ++ti) {
        const int rows = std::min(TILE, bh - ti * TILE);
        // The rows whose packed sums this makes: those no one has made or
        // is making.
        bool packs[TILE] = {};
        const uint32_t* top[TILE][C + 1] = {};
        uint32_t* out[TILE] = {};
        for (int dy = 0; dy < rows; ++dy) {
            const int y = ti * TILE + dy;
            std::atomic<uint8_t>& made = t.packed_made[y];
            uint8_t state = 0;
            packs[dy] = made.load(std::memory_order_acquire) == 0 &&
                        made.compare_exchange_strong(state, 1, std::memory_order_acquire);
            for (int c = 0; c <= C; ++c) top[dy][c] = ii.plane(c, plane_rows) + static_cast<size_t>(y) * stride;
            out[dy] = packed + static_cast<size_t>(y) * bw;
        }
        const size_t at = static_cast<size_t>(ti) * t.tw;
        // Row by row across the tiles that go two at a time (whole rows
        // read in order, as the processor's prefetching follows best),
        // the tiles' running maxima and minima per lane in `pool`.
        const int pairs = bw / (2 * TILE), whole = pairs * 2 * TILE;
        const size_t slots = 2 * C + 1;  // vectors per pair of tiles
        if (pool_work.size() < static_cast<size_t>(pairs) * slots * 8)
            pool_work.resize(static_cast<size_t>(pairs) * slots * 8);
        float* const pool = pool_work.data();
        auto get = [](const float* at) __attribute__((always_inline, target("avx2"))) { return _mm256_loadu_ps(at); };
        auto put = [](float* at, __m256 v) __attribute__((always_inline, target("avx2"))) { _mm256_storeu_ps(at, v); };
        for (int dy = 0; dy < rows; ++dy) {
            for (int q = 0; q < pairs; ++q) {
                const int x = q * 2 * TILE;
                float* const acc = pool + static_cast<size_t>(q) * slots * 8;
                __m256i d[C + 1];
                for (int c = 0; c <= C; ++c) {
                    const uint32_t* p = top[dy][c] + x;
                    d[c] = _mm256_sub_epi32(_mm256_sub_epi32(load(p + down + B), load(p + down)),
                                            _mm256_sub_epi32(load(p + B), load(p)));
                }
                // (As 16-bit pairs (b, 0), madd squares a sum: b is below 2^15.)
                __m256i spread = _mm256_slli_epi32(d[C], shift);
                for (int c = 0; c < C; ++c) {
                    spread = _mm256_sub_epi32(spread, _mm256_madd_epi16(d[c], d[c]));
                    const __m256 b = _mm256_cvtepi32_ps(d[c]);
                    put(acc + 8 * c, dy == 0 ? b : _mm256_max_ps(get(acc + 8 * c), b));
                    put(acc + 8 * (C + c), dy == 0 ? b : _mm256_min_ps(get(acc + 8 * (C + c)), b));
                }
                // (The spreads, non-negative integers, kept as their bits.)
                put(acc + 8 * 2 * C,
                    _mm256_castsi256_ps(dy == 0 ? spread
                                                : _mm256_max_epi32(_mm256_castps_si256(get(acc + 8 * 2 * C)), spread)));
                if (!packs[dy]) continue;
                const __m256 root = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(spread)), _mm256_set1_ps(up));
                __m256i v[2 * W];
                for (int c = 0; c < 2 * W; ++c) v[c] = c < C ? d[c] : _mm256_setzero_si256();
                v[C] = packed_root_avx2(root);
                for (int j = 0; j < W; ++j)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[dy] + j * plane + x),
                                        _mm256_or_si256(v[2 * j], _mm256_slli_epi32(v[2 * j + 1], 16)));
            }
        }
        // Each tile's four lanes: pairwise, then the pairs.
        for (int q = 0; q < pairs; ++q) {
            const float* const acc = pool + static_cast<size_t>(q) * slots * 8;
            const size_t tj = at + 2 * static_cast<size_t>(q);
            for (int c = 0; c < C; ++c) {
                __m256 h = get(acc + 8 * c), l = get(acc + 8 * (C + c));
                h = _mm256_max_ps(h, _mm256_permute_ps(h, _MM_SHUFFLE(2, 3, 0, 1)));
                l = _mm256_min_ps(l, _mm256_permute_ps(l, _MM_SHUFFLE(2, 3, 0, 1)));
                h = _mm256_max_ps(h, _mm256_permute_ps(h, _MM_SHUFFLE(1, 0, 3, 2)));
                l = _mm256_min_ps(l, _mm256_permute_ps(l, _MM_SHUFFLE(1, 0, 3, 2)));
                t.hi[c][tj] = _mm256_cvtss_f32(h);
                t.hi[c][tj + 1] = _mm_cvtss_f32(_mm256_extractf128_ps(h, 1));
                t.lo[c][tj] = _mm256_cvtss_f32(l);
                t.lo[c][tj + 1] = _mm_cvtss_f32(_mm256_extractf128_ps(l, 1));
            }
            __m256i k = _mm256_castps_si256(get(acc + 8 * 2 * C));
            k = _mm256_max_epi32(k, _mm256_shuffle_epi32(k, _MM_SHUFFLE(2, 3, 0, 1)));
            k = _mm256_max_epi32(k, _mm256_shuffle_epi32(k, _MM_SHUFFLE(1, 0, 3, 2)));
            t.root[tj] = std::sqrt(static_cast<float>(_mm256_cvtsi256_si32(k))) * up;
            t.root[tj + 1] = std::sqrt(static_cast<float>(_mm_cvtsi128_si32(_mm256_extracti128_si256(k, 1)))) * up;
        }
        // The rest one by one.
        pool_rest<C>(
            t, at, whole / TILE, rows, bw, shift, up,
            [&](int dy, int x, int32_t* d) {
                for (int c = 0; c <= C; ++c) {
                    const uint32_t* p = top[dy][c] + x;
                    d[c] = static_cast<int32_t>((p[down + B] - p[down]) - (p[B] - p[0]));
                }
            },
            [&](int dy, int x, int32_t spread, const int32_t* d) {
                if (!packs[dy]) return;
                const float root = std::sqrt(static_cast<float>(spread)) * up;
                uint32_t v[2 * W] = {};
                for (int c = 0; c < C; ++c) v[c] = static_cast<uint32_t>(d[c]);
                v[C] = packed_root(root);
                for (int j = 0; j < W; ++j) out[dy][j * plane + x] = v[2 * j] | v[2 * j + 1] << 16;
            });
        for (int dy = 0; dy < rows; ++dy)
            if (packs[dy]) {
                std::atomic<uint8_t>& made = t.packed_made[ti * TILE + dy];
                made.store(2, std::memory_order_release);
                made.notify_all();
            }
    }
}

void pool_pack_band(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Integral& ii, Haystack::Cache::Tiles& t,
                    int first, int last) {
    switch (t.channels) {
        case 1:
            return pool_pack_band_avx2<1>(boxes, ii, t, first, last);
        case 2:
            return pool_pack_band_avx2<2>(boxes, ii, t, first, last);
        case 3:
            return pool_pack_band_avx2<3>(boxes, ii, t, first, last);
        default:
            return pool_pack_band_avx2<4>(boxes, ii, t, first, last);
    }
}
#endif

}  // namespace

}  // namespace engine
