#pragma once
// The per-screenshot tiles, their roots, packed sums, energies and groups, made in bands of rows.
// Part of haystack.cpp's unit, included there after the stages it builds on;
// not a header of its own.

namespace engine {

void Haystack::Cache::Tiles::size_for(const Boxes& boxes, int channel_count) {
    const int bw = boxes.bstride, bh = boxes.brows;
    if (bw <= 0 || bh <= 0) return;
    channels = channel_count;
    tw = (bw + TILE - 1) / TILE;
    th = (bh + TILE - 1) / TILE;
    const size_t count = static_cast<size_t>(tw) * th;
    for (int c = 0; c < channels; ++c) {
        hi[c].resize(count);
        lo[c].resize(count);
    }
    root.resize(count);
    bands = (th + BAND - 1) / BAND;
    band_made = std::make_unique<std::atomic<uint8_t>[]>(bands);
}

void Haystack::Cache::Tiles::pool_row(const Boxes& boxes, const BoxRows& from, int ti, int32_t* spreads) {
    switch (channels) {
        case 1:
            return pool_tile_row_any<1>(boxes, from, ti, *this, spreads);
        case 2:
            return pool_tile_row_any<2>(boxes, from, ti, *this, spreads);
        case 3:
            return pool_tile_row_any<3>(boxes, from, ti, *this, spreads);
        default:
            return pool_tile_row_any<4>(boxes, from, ti, *this, spreads);
    }
}

void Haystack::Cache::Tiles::make_band(const Boxes& boxes, int band) {
    const int first = band * BAND, last = std::min(th, first + BAND);
    thread_local std::vector<int32_t> spreads;
    spreads.resize(static_cast<size_t>(boxes.bstride) * TILE);
    // Where the pooling makes the roots and the packed sums too, those and
    // the tiles are all that a scan reads of the band's box rows: unless
    // they are made already, they are made apart, in memory that stays in
    // the processor's caches from band to band, and the box planes keep
    // nothing (a scan that reads them makes them).
    if (pool_roots && pool_packed.load(std::memory_order_acquire) && !boxes.band_ready(first * TILE)) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        // From the integral images, without the box rows.
        if (const Integral* ii = boxes.integral_source(); ii && has_avx2())
            return pool_pack_band(boxes, *ii, *this, first, last);
#endif
        thread_local std::vector<float> room;
        const BoxRows apart = boxes.rows_apart(first * TILE, last * TILE, room);
        for (int ti = first; ti < last; ++ti) pool_row(boxes, apart, ti, spreads.data());
        return;
    }
    // Else the band's box rows (one band of the boxes), pooled right after
    // they are made, while they are still in the processor's caches.
    boxes.ready(first * TILE, last * TILE);
    for (int ti = first; ti < last; ++ti) pool_row(boxes, boxes.rows(), ti, spreads.data());
}

namespace {

// Rows [first, last) of the roots of the block spreads.
[[gnu::always_inline]] inline void roots_rows_impl(const Haystack::Cache::Boxes& boxes, int C, float* roots, int first,
                                                   int last) {
    thread_local std::vector<int32_t> work;
    work.resize(boxes.bstride);
    for (int y = first; y < last; ++y) {
        block_spreads(boxes, C, y, work.data());
        block_roots(boxes, work.data(), roots + static_cast<size_t>(y) * boxes.bstride);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same in one pass, eight blocks at a time: block_spreads' integers
// and block_roots' roots, from the same operations in the same order. A
// row's last eight places overlap the ones before (the same values again);
// rows shorter than eight go by roots_rows_impl.
template <int C>
__attribute__((target("avx2"))) void roots_rows_avx2(const Haystack::Cache::Boxes& boxes, float* roots, int first,
                                                     int last) {
    const int bw = boxes.bstride;
    if (bw < 8) return roots_rows_impl(boxes, C, roots, first, last);
    const __m256i area = _mm256_set1_epi32(boxes.size * boxes.size);
    const __m256 up = _mm256_set1_ps(root_up(boxes.size));
    for (int y = first; y < last; ++y) {
        const size_t row = static_cast<size_t>(y) * bw;
        for (int x0 = 0; x0 < bw; x0 += 8) {
            const size_t at = row + std::min(x0, bw - 8);
            __m256i v = _mm256_mullo_epi32(_mm256_cvttps_epi32(_mm256_loadu_ps(boxes.boxsq + at)), area);
            for (int c = 0; c < C; ++c) {
                // As 16-bit pairs (b, 0), madd squares it (b is below 2^15).
                const __m256i b = _mm256_cvttps_epi32(_mm256_loadu_ps(boxes.box[c] + at));
                v = _mm256_sub_epi32(v, _mm256_madd_epi16(b, b));
            }
            _mm256_storeu_ps(roots + at, _mm256_mul_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(v)), up));
        }
    }
}

void roots_rows_avx2(const Haystack::Cache::Boxes& boxes, int C, float* roots, int first, int last) {
    switch (C) {
        case 1:
            return roots_rows_avx2<1>(boxes, roots, first, last);
        case 2:
            return roots_rows_avx2<2>(boxes, roots, first, last);
        case 3:
            return roots_rows_avx2<3>(boxes, roots, first, last);
        default:
            return roots_rows_avx2<4>(boxes, roots, first, last);
    }
}
#endif

}  // namespace

void Haystack::Cache::Tiles::allocate_roots(int bstride, int brows) {
    roots.reset(static_cast<size_t>(bstride) * brows);
    roots_made = std::make_unique<std::atomic<uint8_t>[]>(brows);
}

namespace {

// Runs make(i) for each i in [first, last) whose state is 0 (not made),
// with the state 1 (being made) meanwhile and 2 (made) after; waits for
// those that another thread is making.
template <typename Make>
void make_once_each(std::atomic<uint8_t>* states, int first, int last, Make&& make) {
    for (int i = first; i < last; ++i) {
        std::atomic<uint8_t>& made = states[i];
        uint8_t state = made.load(std::memory_order_acquire);
        if (state == 2) continue;
        if (state == 0 && made.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
            make(i);
            made.store(2, std::memory_order_release);
            made.notify_all();
            continue;
        }
        made.wait(1, std::memory_order_acquire);
    }
}

}  // namespace

void Haystack::Cache::Boxes::make_rows(int first, int last, float* const* out, int out_first) const {
    if (integral_ && integral_->built()) {
        integral_->ready(last - 1 + size);
        box_rows(*this, *integral_, brows + size, channels_, first, last, out, out_first);
        return;
    }
    pixels_->ready(first, last + size - 1);
    pixel_box_rows(*this, *pixels_, first, last, out, out_first);
}

void Haystack::Cache::Boxes::ready(int first, int last, bool squares) const {
    first = std::max(0, first);
    last = std::min(brows, last);
    if (first >= last) return;
    make_once_each(band_made_.get(), first / BAND, (last + BAND - 1) / BAND, [&](int band) {
        const int from = band * BAND, to = std::min(brows, from + BAND);
        if (size == PIXEL_BLOCK) return pixel_rows(*this, img_, from, to);
        float* out[5] = {};
        for (int c = 0; c < channels_; ++c) out[c] = box[c];
        out[channels_] = boxsq;
        make_rows(from, to, out, 0);
    });
    if (size == PIXEL_BLOCK && squares)
        make_once_each(squares_made_.get(), first / BAND, (last + BAND - 1) / BAND,
                       [&](int band) { pixel_squares(*this, band * BAND, std::min(brows, (band + 1) * BAND)); });
}

Haystack::Cache::BoxRows Haystack::Cache::Boxes::rows_apart(int first, int last, std::vector<float>& room) const {
    first = std::max(0, first);
    last = std::min(brows, last);
    const size_t plane = static_cast<size_t>(std::max(0, last - first)) * bstride;
    room.resize(plane * (channels_ + 1));
    float* out[5] = {};
    for (int c = 0; c <= channels_; ++c) out[c] = room.data() + plane * c;
    if (first < last) make_rows(first, last, out, first);
    BoxRows rows;
    for (int c = 0; c < channels_; ++c) rows.box[c] = out[c];
    rows.boxsq = out[channels_];
    rows.first = first;
    rows.apart = true;
    return rows;
}

void Haystack::Cache::Tiles::make_roots(const Boxes& boxes, int first, int last) const {
    make_once_each(roots_made.get(), first, last, [&](int r) {
        // (The box rows of a band that the pooling made apart are not in
        // the planes.)
        boxes.ready(r, r + 1);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        if (has_avx2()) return roots_rows_avx2(boxes, boxes.channels(), roots.get(), r, r + 1);
#endif
        roots_rows_impl(boxes, boxes.channels(), roots.get(), r, r + 1);
    });
}

namespace {

// Box row y of the packed sums, from the box rows `sums` and the row's
// roots rt: its places [from, bstride).
template <int C>
[[gnu::always_inline]] inline void pack_row_impl(const Haystack::Cache::Boxes& boxes,
                                                 const Haystack::Cache::BoxRows& sums, const float* rt,
                                                 uint32_t* packed, size_t plane, int y, int from = 0) {
    constexpr int W = packed_words(C);
    const int bw = boxes.bstride;
    const size_t row = static_cast<size_t>(y) * bw, box_row = sums.at(y, bw);
    for (int j = 0; j < W; ++j) {
        const int lo = 2 * j, hi = 2 * j + 1;
        uint32_t* out = packed + j * plane + row;
        // (A value is a channel's block sum, the root, or nothing past them.)
        auto value = [&](int v, int x) -> uint32_t {
            if (v < C) return static_cast<uint32_t>(sums.box[v][box_row + x]);
            if (v == C) return packed_root(rt[x]);
            return 0;
        };
        for (int x = from; x < bw; ++x) out[x] = value(lo, x) | value(hi, x) << 16;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Value v of the packed sums (pack_row_impl's) at the eight places from x.
// (box_row: the row's place in `sums`.)
template <int C>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i packed_value(const Haystack::Cache::BoxRows& sums,
                                                                                   const float* rt, int v,
                                                                                   size_t box_row, int x) {
    if (v < C) return _mm256_cvttps_epi32(_mm256_loadu_ps(sums.box[v] + box_row + x));
    if (v == C) return packed_root_avx2(_mm256_loadu_ps(rt + x));
    return _mm256_setzero_si256();
}

// The same, eight places at a time (the compiler leaves the word with the
// root unvectorised).
template <int C>
__attribute__((target("avx2"))) void pack_row_avx2(const Haystack::Cache::Boxes& boxes,
                                                   const Haystack::Cache::BoxRows& sums, const float* rt,
                                                   uint32_t* packed, size_t plane, int y) {
    constexpr int W = packed_words(C);
    const int bw = boxes.bstride;
    const size_t row = static_cast<size_t>(y) * bw, box_row = sums.at(y, bw);
    int x = 0;
    for (; x + 8 <= bw; x += 8)
        for (int j = 0; j < W; ++j) {
            const __m256i word =
                _mm256_or_si256(packed_value<C>(sums, rt, 2 * j, box_row, x),
                                _mm256_slli_epi32(packed_value<C>(sums, rt, 2 * j + 1, box_row, x), 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + j * plane + row + x), word);
        }
    pack_row_impl<C>(boxes, sums, rt, packed, plane, y, x);
}
#endif

template <int C>
void pack_row_c(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::BoxRows& sums, const float* rt,
                uint32_t* packed, size_t plane, int y) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return pack_row_avx2<C>(boxes, sums, rt, packed, plane, y);
#endif
    pack_row_impl<C>(boxes, sums, rt, packed, plane, y);
}

// Box row y of Tiles::energies. The box sums of squares are integers
// (exact in float).
void energy_row(const Haystack::Cache::Boxes& boxes, uint32_t* energies, int y) {
    const int bw = boxes.bstride, B = boxes.size;
    const size_t row = static_cast<size_t>(y) * bw;
    const float* sq = boxes.boxsq + row;
    uint32_t* out = energies + row;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Blocks of 4: the four classes side by side in the lanes of a vector,
    // eight places at a time, then the rest from the lanes' sums.
    if (B == 4 && bw >= 8) {
        __m128i run = _mm_setzero_si128();
        int x = 0;
        for (; x + 8 <= bw; x += 8) {
            const __m128i lo = _mm_add_epi32(run, _mm_cvttps_epi32(_mm_loadu_ps(sq + x)));
            run = _mm_add_epi32(lo, _mm_cvttps_epi32(_mm_loadu_ps(sq + x + 4)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), run);
        }
        for (; x < bw; ++x) out[x] = out[x - 4] + static_cast<uint32_t>(sq[x]);
        return;
    }
#endif
    // Each class of places with the same x % B on its own, its sum in a
    // register (not read back from the row just written).
    for (int first = 0; first < std::min(B, bw); ++first) {
        uint32_t run = 0;
        for (int x = first; x < bw; x += B) {
            run += static_cast<uint32_t>(sq[x]);
            out[x] = run;
        }
    }
}

}  // namespace

void Haystack::Cache::Tiles::allocate_packed(const Boxes& boxes) {
    packed_plane = static_cast<size_t>(boxes.bstride) * boxes.brows;
    packed.reset(packed_plane * packed_words(boxes.channels()));
    energies.reset(packed_plane);
    packed_made = std::make_unique<std::atomic<uint8_t>[]>(boxes.brows);
    energies_made = std::make_unique<std::atomic<uint8_t>[]>(boxes.brows);
}

void Haystack::Cache::Tiles::make_packed(const Boxes& boxes, int first, int last) const {
    // (The rows that a band made apart served are packed, without their
    // roots or box rows: a row is made from those only if it is not.)
    make_once_each(packed_made.get(), first, last, [&](int r) {
        make_roots(boxes, r, r + 1);
        pack_row(boxes, boxes.rows(), roots.get() + static_cast<size_t>(r) * boxes.bstride, r);
    });
}

void Haystack::Cache::Tiles::pack_row_once(const Boxes& boxes, const BoxRows& from, const float* rt, int r) const {
    make_once_each(packed_made.get(), r, r + 1, [&](int) { pack_row(boxes, from, rt, r); });
}

void Haystack::Cache::Tiles::pack_row(const Boxes& boxes, const BoxRows& from, const float* rt, int r) const {
    switch (boxes.channels()) {
        case 1:
            return pack_row_c<1>(boxes, from, rt, packed.get(), packed_plane, r);
        case 2:
            return pack_row_c<2>(boxes, from, rt, packed.get(), packed_plane, r);
        case 3:
            return pack_row_c<3>(boxes, from, rt, packed.get(), packed_plane, r);
        default:
            return pack_row_c<4>(boxes, from, rt, packed.get(), packed_plane, r);
    }
}

void Haystack::Cache::Tiles::make_energies(const Boxes& boxes, int first, int last) const {
    make_once_each(energies_made.get(), first, last, [&](int r) { energy_row(boxes, energies.get(), r); });
}

void Haystack::Cache::tile_rows(int size, int first, int last) const {
    Tiles& t = tiles[slot(size)];
    Boxes& b = boxes[slot(size)];
    make_once_each(t.band_made.get(), first / Tiles::BAND, std::min(t.bands, (last + Tiles::BAND - 1) / Tiles::BAND),
                   [&](int band) { t.make_band(b, band); });
}

void Haystack::Cache::Tiles::group_row(int ti) {
    const size_t row = static_cast<size_t>(ti) * tw;
    const int gw = this->gw(), n = 4 * gw;  // pools of the row, past its end too (never read there)
    thread_local std::vector<float> work;
    work.resize(2 * static_cast<size_t>(n) + 3);
    float* padded = work.data();  // the row, then values that no pool takes
    float* pooled = padded + n + 3;
    // The largest (smallest) of each value and the three after it, those of
    // them that there are, to phase j % 4, place j / 4 of the row's groups.
    auto pool = [&](const TileValues& from, TileValues& to, bool largest) {
        const float none = largest ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        std::copy(from.data() + row, from.data() + row + tw, padded);
        std::fill(padded + tw, padded + n + 3, none);
        if (largest)
            for (int j = 0; j < n; ++j)
                pooled[j] = std::max(std::max(padded[j], padded[j + 1]), std::max(padded[j + 2], padded[j + 3]));
        else
            for (int j = 0; j < n; ++j)
                pooled[j] = std::min(std::min(padded[j], padded[j + 1]), std::min(padded[j + 2], padded[j + 3]));
        float* phase[4];
        for (int f = 0; f < 4; ++f) phase[f] = to.data() + (static_cast<size_t>(ti) * 4 + f) * gw;
        for (int q = 0; q < gw; ++q)
            for (int f = 0; f < 4; ++f) phase[f][q] = pooled[4 * q + f];
    };
    for (int c = 0; c < channels; ++c) {
        pool(hi[c], group_hi[c], true);
        pool(lo[c], group_lo[c], false);
    }
    pool(root, group_root, true);
}

const Haystack::Cache::Tiles& Haystack::Cache::groups_of(int size) const {
    Tiles& t = tiles[slot(size)];
    std::call_once(t.groups_once, [&] {
        const size_t count = static_cast<size_t>(t.th) * 4 * t.gw();
        for (int c = 0; c < t.channels; ++c) {
            t.group_hi[c].resize(count);
            t.group_lo[c].resize(count);
        }
        t.group_root.resize(count);
        t.group_made = std::make_unique<std::atomic<uint8_t>[]>(t.th);
    });
    return t;
}

void Haystack::Cache::group_rows(int size, int first, int last) const {
    Tiles& t = tiles[slot(size)];
    first = std::max(0, first);
    last = std::min(t.th, last);
    if (first >= last) return;
    tile_rows(size, first, last);
    make_once_each(t.group_made.get(), first, last, [&](int ti) { t.group_row(ti); });
}

}  // namespace engine
