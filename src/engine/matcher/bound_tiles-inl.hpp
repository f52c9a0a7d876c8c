#pragma once
// The tile bound: one bound for each tile of 4x4 positions, from the block sums pooled over it.
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

// Upper bounds of the score over the tiles [first, count) of a tile row:
// the block sums at their largest where a block's mean weight is positive
// and at their smallest where it is negative, the spread term at the
// tiles' largest block spreads, over the tile's smallest window variance
// (min_nvar, as tile_bound takes it). Leaves the bounds of the numerators
// in top. `at`: the tile_pointers of the tiles, or of their groups of four
// (group g: tiles [4g, 4g + 4); min_nvar then per group), and `row`: the
// tile row's place from them.
[[gnu::always_inline]] inline void tile_row_impl(const Prepared& p, const float* const* at, size_t row, int first,
                                                 int count, const double* min_nvar, double* num, double* top,
                                                 double* bound) {
    const int C = p.channels;
    const size_t nb = p.bound->blocks.size();
    const float* const* sums_at = at;
    const float* const* roots_at = at + nb * C;
    // The spread term, block by block: sum over the blocks of the template's
    // root spread times the tile's largest root spread there (by
    // Cauchy-Schwarz at most the root of the product of the two sums of
    // spreads, the one term for all blocks at once). Positive float terms,
    // TILE_CHUNK blocks at a time: each chunk's sum is within
    // (TILE_CHUNK + 1) roundings of float below its exact value.
    thread_local std::vector<double> by_block_work;
    by_block_work.resize(count);
    double* by_block = by_block_work.data();
    // Float sums of TILE_CHUNK blocks at a time, added up in double: with
    // the sums in registers where there are 8 tiles or more, else through
    // the work arrays.
    int done = first;  // the tiles before it are summed
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    // Eight float sums added to out[0, 8) in double (the first chunk's
    // start them).
    auto add_up = [](double* out, vf8 v, bool first) __attribute__((always_inline)) {
        vf4 low, high;
        std::memcpy(&low, &v, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
        vd4 a = __builtin_convertvector(low, vd4), b = __builtin_convertvector(high, vd4);
        if (!first) {
            vd4 x, y;
            std::memcpy(&x, out, sizeof x);
            std::memcpy(&y, out + 4, sizeof y);
            a = x + a;
            b = y + b;
        }
        std::memcpy(out, &a, sizeof a);
        std::memcpy(out + 4, &b, sizeof b);
    };
    // K * 8 tiles from `from` with the sums in registers: each block's mean
    // and root are read once for them all.
    auto tiles_at = [&](auto vectors, int from) __attribute__((always_inline)) {
        constexpr int K = decltype(vectors)::value;
        // Fewer than four vectors take turns over several partial sums
        // each, so that the multiply-adds do not wait on one another.
        constexpr int P = K >= 4 ? 1 : 4 / K;
        // Terms [q0, q1) of weights w and sums at src, to a.
        auto terms = [&](const float* w, const float* const* src, size_t q0, size_t q1, vf8(&a)[K])
            __attribute__((always_inline)) {
            vf8 part[P][K] = {};
            size_t q = q0;
            for (; q + P <= q1; q += P)
                for (int j = 0; j < P; ++j)
                    for (int k = 0; k < K; ++k)
                        part[j][k] += w[q + j] * load_floats<vf8>(src[q + j] + row + from + 8 * k);
            for (; q < q1; ++q)
                for (int k = 0; k < K; ++k) part[0][k] += w[q] * load_floats<vf8>(src[q] + row + from + 8 * k);
            for (int k = 0; k < K; ++k) {
                a[k] = part[0][k];
                for (int j = 1; j < P; ++j) a[k] += part[j][k];
            }
        };
        for (size_t i0 = 0; i0 < nb; i0 += TILE_CHUNK) {
            const size_t i1 = std::min(nb, i0 + TILE_CHUNK);
            vf8 a[K];
            terms(p.tiles->mean.data(), sums_at, i0 * C, i1 * C, a);
            for (int k = 0; k < K; ++k) add_up(num + from + 8 * k, a[k], i0 == 0);
            terms(p.tiles->root.data(), roots_at, i0, i1, a);
            for (int k = 0; k < K; ++k) add_up(by_block + from + 8 * k, a[k], i0 == 0);
        }
    };
    // Sixty-four tiles at a time, then the rest in one go of 32, 16 or 8
    // (the fewest that take it), the more at a time the cheaper a tile.
    // The last go may overlap the tiles before it (those before `first`
    // too) and make some tiles' sums again.
    if (count >= 8) {
        int next = first;
        for (; count - next >= 64; next += 64) tiles_at(std::integral_constant<int, 8>(), next);
        while (next < count) {
            const int left = count - next;
            int size = left > 16 ? 32 : left > 8 ? 16 : 8;
            while (size > count) size /= 2;
            const int at = std::min(next, count - size);
            if (size == 32)
                tiles_at(std::integral_constant<int, 4>(), at);
            else if (size == 16)
                tiles_at(std::integral_constant<int, 2>(), at);
            else
                tiles_at(std::integral_constant<int, 1>(), at);
            next = at + size;
        }
        done = count;
    }
#pragma GCC diagnostic pop
#endif
    std::fill(num + done, num + count, 0.0);
    std::fill(by_block + done, by_block + count, 0.0);
    thread_local std::vector<float> chunk;
    chunk.resize(count);
    float* part = chunk.data();
    std::fill(part + done, part + count, 0.0f);
    const float* mean = p.tiles->mean.data();
    for (size_t i = 0; i < p.bound->blocks.size() && done < count; ++i) {
        for (int c = 0; c < C; ++c, ++mean) {
            const float m = *mean;
            const float* src = sums_at[i * C + c] + row;
            for (int j = done; j < count; ++j) part[j] += m * src[j];
        }
        if ((i + 1) % TILE_CHUNK == 0 || i + 1 == p.bound->blocks.size()) {
            for (int j = done; j < count; ++j) {
                num[j] += part[j];
                part[j] = 0;
            }
        }
    }
    for (size_t i = 0; i < p.bound->blocks.size() && done < count; ++i) {  // (part is all 0 again)
        const float r = p.tiles->root[i];
        const float* src = roots_at[i] + row;
        for (int j = done; j < count; ++j) part[j] += r * src[j];
        if ((i + 1) % TILE_CHUNK == 0 || i + 1 == p.bound->blocks.size()) {
            for (int j = done; j < count; ++j) {
                by_block[j] += part[j];
                part[j] = 0;
            }
        }
    }
    const double by_block_up = 1 + 2.0 * (TILE_CHUNK + 2) * FLOAT_EPS;
    for (int j = first; j < count; ++j) {
        top[j] = num[j] + by_block[j] * by_block_up + p.tiles->slack;
        bound[j] = tile_bound(p, top[j], min_nvar[j]);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void tile_row_avx2(const Prepared& p, const float* const* at, size_t row, int first,
                                                       int count, const double* min_nvar, double* num, double* top,
                                                       double* bound) {
    tile_row_impl(p, at, row, first, count, min_nvar, num, top, bound);
}
#endif

void tile_row(const Prepared& p, const float* const* at, size_t row, int first, int count, const double* min_nvar,
              double* num, double* top, double* bound) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return tile_row_avx2(p, at, row, first, count, min_nvar, num, top, bound);
#endif
    tile_row_impl(p, at, row, first, count, min_nvar, num, top, bound);
}

}  // namespace

}  // namespace engine
