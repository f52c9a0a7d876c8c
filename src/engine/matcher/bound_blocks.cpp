// The block bound: each position's bound from its own block sums, row by row.
#include "engine/matcher/bound_blocks.hpp"
#include "engine/matcher/matcher.hpp"
#include "engine/matcher/unit.hpp"

namespace engine {

namespace {

// Sums of positions [from, nx) of one row over the template's whole blocks:
// the weighted block sums (dot), the squared block sums (sq), the block sums
// per channel (part) and the block sums of squares (energy).
//
// With the rest split by strips (`strips`: the window's sums per strip and
// channel, `stride` apart), the strips' rests instead: dot takes their
// weighted sums too, and part[0] the sum of their sums squared over their
// pixels.
//
// With `roots` (the tiles' roots of the block spreads, for templates whose
// blocks tile them), energy takes the sum over the blocks of the
// template's root spread times the window's instead.
[[gnu::always_inline]] inline void block_row_impl(const Prepared& p, const Boxes& hc, int y, int from, int nx,
                                                  float* dot, float* sq, float* const* part, float* energy,
                                                  const float* strips, int stride, const float* roots = nullptr) {
    constexpr int L = 16;  // positions kept in registers across all blocks
    const int C = p.channels;
    if (strips) {
        for (int x0 = from; x0 < nx; x0 += L) {
            const int len = std::min(L, nx - x0);
            float d[L] = {}, q[L] = {}, e[L] = {}, rq[L] = {};
            for (size_t st = 0, b0 = 0; st < p.block_strip_end.size(); b0 = p.block_strip_end[st++]) {
                float s[4][L] = {};
                for (size_t b = b0; b < p.block_strip_end[st]; ++b) {
                    const size_t at = static_cast<size_t>(y + p.blocks[b].dy) * hc.bstride + p.blocks[b].dx + x0;
                    for (int k = 0; k < len; ++k) e[k] += hc.boxsq[at + k];
                    for (int c = 0; c < C; ++c) {
                        const float wgt = p.block_mean[b * C + c];
                        const float* src = hc.box[c] + at;
                        for (int k = 0; k < len; ++k) {
                            d[k] += wgt * src[k];
                            q[k] += src[k] * src[k];
                            s[c][k] += src[k];
                        }
                    }
                }
                const float inv = p.strip_rest_inv_f[st];
                if (inv == 0) continue;
                for (int c = 0; c < C; ++c) {
                    const float mean = p.strip_rest_mean_f[st * C + c];
                    const float* m = strips + (st * C + c) * static_cast<size_t>(stride) + x0;
                    for (int k = 0; k < len; ++k) {
                        const float r = m[k] - s[c][k];
                        d[k] += mean * r;
                        rq[k] += (r * r) * inv;
                    }
                }
            }
            std::copy(d, d + len, dot + x0);
            std::copy(q, q + len, sq + x0);
            std::copy(e, e + len, energy + x0);
            std::copy(rq, rq + len, part[0] + x0);
        }
        return;
    }
    for (int x0 = from; x0 < nx; x0 += L) {
        const int len = std::min(L, nx - x0);
        float d[L] = {}, q[L] = {}, e[L] = {};
        float s[4][L] = {};
        for (size_t b = 0; b < p.blocks.size(); ++b) {
            const size_t at = static_cast<size_t>(y + p.blocks[b].dy) * hc.bstride + p.blocks[b].dx + x0;
            if (roots) {
                const float r = p.block_root[b];
                for (int k = 0; k < len; ++k) e[k] += r * roots[at + k];
            } else {
                const float* je = hc.boxsq + at;
                if (len == L) {
                    for (int k = 0; k < L; ++k) e[k] += je[k];
                } else {
                    for (int k = 0; k < len; ++k) e[k] += je[k];
                }
            }
            for (int c = 0; c < C; ++c) {
                const float wgt = p.block_mean[b * C + c];
                const float* src = hc.box[c] + at;
                if (len == L) {
                    for (int k = 0; k < L; ++k) {
                        d[k] += wgt * src[k];
                        q[k] += src[k] * src[k];
                        s[c][k] += src[k];
                    }
                } else {
                    for (int k = 0; k < len; ++k) {
                        d[k] += wgt * src[k];
                        q[k] += src[k] * src[k];
                        s[c][k] += src[k];
                    }
                }
            }
        }
        std::copy(d, d + len, dot + x0);
        std::copy(q, q + len, sq + x0);
        std::copy(e, e + len, energy + x0);
        for (int c = 0; c < C; ++c) std::copy(s[c], s[c] + len, part[c] + x0);
    }
}

#if defined(__GNUC__)
// Eight floats in one vector register (two SSE registers without AVX). The
// helpers taking and returning them are always inlined, so no call crosses
// the ABI that -Wpsabi warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Adds blocks [b0, b1) at the 16 positions from x0 to the sums in
// registers, two halves each: the weighted block sums (d), the squared
// block sums (q) and, with Parts, the block sums of squares (e) and per
// channel (s). With K = C, d and q per channel apart, so that their
// additions do not wait on each other (where the registers hold them).
template <int C, bool Parts, int K = 1>
[[gnu::always_inline]] inline void add_blocks(const Prepared& p, const Boxes& hc, int y, int x0, size_t b0, size_t b1,
                                              vf8 (&d0)[K], vf8 (&d1)[K], vf8 (&q0)[K], vf8 (&q1)[K], vf8& e0, vf8& e1,
                                              vf8 (&s0)[C], vf8 (&s1)[C]) {
    const float* wgt = p.block_mean.data() + b0 * C;
    for (size_t i = b0; i < b1; ++i) {
        const size_t at = static_cast<size_t>(y + p.blocks[i].dy) * hc.bstride + p.blocks[i].dx + x0;
        if constexpr (Parts) {
            e0 += load_floats<vf8>(hc.boxsq + at);
            e1 += load_floats<vf8>(hc.boxsq + at + 8);
        }
        for (int c = 0; c < C; ++c, ++wgt) {
            const int k = K == 1 ? 0 : c;
            const vf8 a0 = load_floats<vf8>(hc.box[c] + at), a1 = load_floats<vf8>(hc.box[c] + at + 8);
            d0[k] += *wgt * a0;
            d1[k] += *wgt * a1;
            q0[k] += a0 * a0;
            q1[k] += a1 * a1;
            if constexpr (Parts) {
                s0[c] += a0;
                s1[c] += a1;
            }
        }
    }
}

// Sixteen floats in one vector (one AVX-512 register).

// Adds all blocks at the 16 positions from x0, with the sums per channel
// apart: each block adds one term to each sum, so that the additions do not
// wait on each other (one sum over the channels waits on its own last
// addition C times a block).
template <int C, bool Parts>
[[gnu::always_inline]] inline void add_blocks16(const Prepared& p, const Boxes& hc, int y, int x0, vf16 (&d)[C],
                                                vf16 (&q)[C], vf16& e, vf16 (&s)[C]) {
    const float* wgt = p.block_mean.data();
    for (size_t i = 0; i < p.blocks.size(); ++i) {
        const size_t at = static_cast<size_t>(y + p.blocks[i].dy) * hc.bstride + p.blocks[i].dx + x0;
        if constexpr (Parts) e += load_floats<vf16>(hc.boxsq + at);
        for (int c = 0; c < C; ++c, ++wgt) {
            const vf16 a = load_floats<vf16>(hc.box[c] + at);
            d[c] += *wgt * a;
            q[c] += a * a;
            if constexpr (Parts) s[c] += a;
        }
    }
}

// With the roots (templates without Parts), the weighted block sums (d)
// and the sum over the blocks of the template's root spread times the
// window's (e), at the V * 8 positions from x0: more vectors read each
// block's weights once for more positions. With two vectors or fewer, the
// channels go to two sums in turn, added at the end: else each vector's
// sum waits on the multiply-adds of all the channels of a block in a row
// (README.md, measurement log).
template <int C, int V>
[[gnu::always_inline]] inline void add_root_blocks(const Prepared& p, const Boxes& hc, int y, int x0,
                                                   const float* roots, vf8 (&d)[V], vf8 (&e)[V]) {
    const float* wgt = p.block_mean.data();
    vf8 odd[V] = {};
    for (size_t i = 0; i < p.blocks.size(); ++i, wgt += C) {
        const size_t at = static_cast<size_t>(y + p.blocks[i].dy) * hc.bstride + p.blocks[i].dx + x0;
        const float r = p.block_root[i];
        for (int k = 0; k < V; ++k) e[k] += r * load_floats<vf8>(roots + at + 8 * k);
        for (int c = 0; c < C; ++c) {
            const float w = wgt[c];
            const float* src = hc.box[c] + at;
            for (int k = 0; k < V; ++k) {
                if (V > 2 || c % 2 == 0)
                    d[k] += w * load_floats<vf8>(src + 8 * k);
                else
                    odd[k] += w * load_floats<vf8>(src + 8 * k);
            }
        }
    }
    if constexpr (V <= 2)
        for (int k = 0; k < V; ++k) d[k] += odd[k];
}

// Stores the sums of add_root_blocks to dot and energy at x0.
template <int V>
[[gnu::always_inline]] inline void store_root_sums(float* dot, float* energy, int x0, const vf8 (&d)[V],
                                                   const vf8 (&e)[V]) {
    for (int k = 0; k < V; ++k) {
        store_floats(dot + x0 + 8 * k, d[k]);
        store_floats(energy + x0 + 8 * k, e[k]);
    }
}

// The squared block sums of box row r over all channels, at its first
// `count` places.
template <int C>
[[gnu::always_inline]] inline void box_squares16(const Boxes& hc, int r, int count, float* out) {
    const size_t row = static_cast<size_t>(r) * hc.bstride;
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        vf16 a = load_floats<vf16>(hc.box[0] + row + x), t = a * a;
        for (int c = 1; c < C; ++c) {
            a = load_floats<vf16>(hc.box[c] + row + x);
            t += a * a;
        }
        store_floats(out + x, t);
    }
    for (; x < count; ++x) {
        float t = hc.box[0][row + x] * hc.box[0][row + x];
        for (int c = 1; c < C; ++c) t += hc.box[c][row + x] * hc.box[c][row + x];
        out[x] = t;
    }
}

// The sums of 16 positions over the row of blocks in one box row
// (SharedBlockRows): per channel apart, as add_blocks16 keeps them, the
// weighted ones for each of the R block rows (d) and the block sums (s);
// the squared block sums (q) and the block sums of squares (e).
template <int C, int R>
struct BoxRowSums {
    vf16 d[R][C] = {}, q = {}, s[C] = {}, e = {};
};

// Adds the blocks of box row r at the V * 16 positions from x0, given the
// row's squared block sums (box_squares16). Each weight is read once for
// all V vectors: over one vector, there is one read of a weight for each
// product, and the reads cost more than the products.
template <int C, int R, int V>
[[gnu::always_inline]] inline void add_box_row(const Prepared& p, const Boxes& hc, int r, int x0, const float* squares,
                                               BoxRowSums<C, R> (&t)[V]) {
    const size_t across = p.blocks.size() / R;
    const float* wgt = p.block_mean.data();
    const size_t row = static_cast<size_t>(r) * hc.bstride + x0;
    for (size_t i = 0; i < across; ++i) {
        const size_t at = row + p.blocks[i].dx;
        for (int v = 0; v < V; ++v) {
            t[v].e += load_floats<vf16>(hc.boxsq + at + 16 * v);
            t[v].q += load_floats<vf16>(squares + x0 + p.blocks[i].dx + 16 * v);
        }
        for (int c = 0; c < C; ++c) {
            vf16 a[V];
            for (int v = 0; v < V; ++v) {
                a[v] = load_floats<vf16>(hc.box[c] + at + 16 * v);
                // (In a register: the compiler would read it again for
                // each product.)
                keep_in_register(a[v]);
                t[v].s[c] += a[v];
            }
            for (int j = 0; j < R; ++j) {
                vf16 w = (vf16){} + wgt[(j * across + i) * C + c];
                if constexpr (V > 1) keep_in_register(w);
                for (int v = 0; v < V; ++v) t[v].d[j][c] += w * a[v];
            }
        }
    }
}

// block_row_vec's AVX-512 sums for the whole of row y (nx positions), from
// the box rows that `share` keeps and the one that row y is the first to
// need, which it then keeps.
template <int C, int R>
[[gnu::always_inline]] inline void block_row_shared(const Prepared& p, const Boxes& hc, int y, int nx, float* dot,
                                                    float* sq, float* const* part, float* energy,
                                                    SharedBlockRows& share) {
    const size_t stride = share.stride;
    const int B = p.block;
    // Box row r's sums at x0 into the rows that share keeps for it.
    auto keep = [&](float* kept, int x0, const BoxRowSums<C, R>& t) __attribute__((always_inline)) {
        for (int j = 0; j + 1 < R; ++j) {
            vf16 d = t.d[j][0];
            for (int c = 1; c < C; ++c) d += t.d[j][c];
            store_floats(kept + j * stride + x0, d);
        }
        store_floats(kept + (R - 1) * stride + x0, t.q);
        store_floats(kept + R * stride + x0, t.e);
        for (int c = 0; c < C; ++c) store_floats(kept + (R + 1 + c) * stride + x0, t.s[c]);
    };
    // The squared block sums of box row r where the row's blocks read them.
    const int reach = nx + p.blocks[p.blocks.size() / R - 1].dx;
    float* const squares = share.squares.data();
    // The box rows of the upper block rows, where the stripe has not made them.
    for (int j = 0; j + 1 < R; ++j) {
        const int r = y + j * B;
        if (share.row_of[r % share.kept] == r) continue;
        float* kept = share.of(r);
        box_squares16<C>(hc, r, reach, squares);
        for (int x0 = 0; x0 + 16 <= nx; x0 += 16) {
            BoxRowSums<C, R> t[1];
            add_box_row<C, R, 1>(p, hc, r, x0, squares, t);
            keep(kept, x0, t[0]);
        }
        share.row_of[r % share.kept] = r;
    }
    // The last block row's box row, new: kept, and the row's sums from it
    // and the others.
    const int last = y + (R - 1) * B;
    share.row_of[last % share.kept] = -1;
    float* kept = share.of(last);
    box_squares16<C>(hc, last, reach, squares);
    auto finish = [&](int x0, const BoxRowSums<C, R>& t) __attribute__((always_inline)) {
        keep(kept, x0, t);
        vf16 d = t.d[R - 1][0], q = t.q, e = t.e, s[C];
        for (int c = 1; c < C; ++c) d += t.d[R - 1][c];
        for (int c = 0; c < C; ++c) s[c] = t.s[c];
        for (int j = 0; j + 1 < R; ++j) {
            const float* upper = share.of(y + j * B);
            d += load_floats<vf16>(upper + j * stride + x0);
            q += load_floats<vf16>(upper + (R - 1) * stride + x0);
            e += load_floats<vf16>(upper + R * stride + x0);
            for (int c = 0; c < C; ++c) s[c] += load_floats<vf16>(upper + (R + 1 + c) * stride + x0);
        }
        store_floats(dot + x0, d);
        store_floats(sq + x0, q);
        store_floats(energy + x0, e);
        for (int c = 0; c < C; ++c) store_floats(part[c] + x0, s[c]);
    };
    int x0 = 0;
    for (; x0 + 32 <= nx; x0 += 32) {
        BoxRowSums<C, R> t[2];
        add_box_row<C, R, 2>(p, hc, last, x0, squares, t);
        finish(x0, t[0]);
        finish(x0 + 16, t[1]);
    }
    for (; x0 + 16 <= nx; x0 += 16) {
        BoxRowSums<C, R> t[1];
        add_box_row<C, R, 1>(p, hc, last, x0, squares, t);
        finish(x0, t[0]);
    }
    share.row_of[last % share.kept] = last;
    if (x0 < nx) block_row_impl(p, hc, y, x0, nx, dot, sq, part, energy, nullptr, 0);  // the last positions of the row
}

// block_row_impl for 16 positions at a time, with every sum in registers.
// A short stretch takes a whole 16 too, where the row has them (`limit`
// positions): the sums past its end are made and not used. Without Parts,
// only dot and sq: the blocks cover every counted pixel, so their sums per
// channel and of squares are the window's (or the mask's) own. With the
// roots, dot and energy, 32 positions at a time where more than 16 are left.
template <int C, bool Parts, bool Wide = false, bool Apart = false>
[[gnu::always_inline]] inline void block_row_vec(const Prepared& p, const Boxes& hc, int y, int from, int nx, int limit,
                                                 float* dot, float* sq, float* const* part, float* energy,
                                                 const float* strips, const float* roots) {
    int x0 = from;
    if (Parts && strips) {
        for (; x0 < nx && x0 + 16 <= limit; x0 += 16) {
            constexpr int K = Apart ? C : 1;
            vf8 d0[K] = {}, d1[K] = {}, q0[K] = {}, q1[K] = {}, e0 = {}, e1 = {}, r0 = {}, r1 = {};
            for (size_t st = 0, b0 = 0; st < p.block_strip_end.size(); b0 = p.block_strip_end[st++]) {
                vf8 s0[C] = {}, s1[C] = {};
                add_blocks<C, true, K>(p, hc, y, x0, b0, p.block_strip_end[st], d0, d1, q0, q1, e0, e1, s0, s1);
                const float inv = p.strip_rest_inv_f[st];
                if (inv == 0) continue;
                for (int c = 0; c < C; ++c) {
                    const float mean = p.strip_rest_mean_f[st * C + c];
                    const float* m = strips + (st * C + c) * static_cast<size_t>(limit) + x0;
                    const vf8 a0 = load_floats<vf8>(m) - s0[c], a1 = load_floats<vf8>(m + 8) - s1[c];
                    d0[K == 1 ? 0 : c] += mean * a0;
                    d1[K == 1 ? 0 : c] += mean * a1;
                    r0 += (a0 * a0) * inv;
                    r1 += (a1 * a1) * inv;
                }
            }
            for (int k = 1; k < K; ++k) {
                d0[0] += d0[k];
                d1[0] += d1[k];
                q0[0] += q0[k];
                q1[0] += q1[k];
            }
            store_floats(dot + x0, d0[0]);
            store_floats(dot + x0 + 8, d1[0]);
            store_floats(sq + x0, q0[0]);
            store_floats(sq + x0 + 8, q1[0]);
            store_floats(energy + x0, e0);
            store_floats(energy + x0 + 8, e1);
            store_floats(part[0] + x0, r0);
            store_floats(part[0] + x0 + 8, r1);
        }
        if (x0 < nx) block_row_impl(p, hc, y, x0, nx, dot, sq, part, energy, strips, limit);
        return;
    }
    if (!Parts && roots) {
        // 32 positions at a time where more than 16 are left, then 16.
        for (; nx - x0 > 16 && x0 + 32 <= limit; x0 += 32) {
            vf8 d[4] = {}, e[4] = {};
            add_root_blocks<C, 4>(p, hc, y, x0, roots, d, e);
            store_root_sums<4>(dot, energy, x0, d, e);
        }
        for (; x0 < nx && x0 + 16 <= limit; x0 += 16) {
            vf8 d[2] = {}, e[2] = {};
            add_root_blocks<C, 2>(p, hc, y, x0, roots, d, e);
            store_root_sums<2>(dot, energy, x0, d, e);
        }
    } else if constexpr (Wide) {
        // AVX-512: 16 positions a vector, the sums per channel apart. (AVX2
        // has too few registers to keep them apart over 16 positions, and
        // over 8 at a time it was slower: measured.)
        for (; x0 < nx && x0 + 16 <= limit; x0 += 16) {
            vf16 d[C] = {}, q[C] = {}, e = {}, s[C] = {};
            add_blocks16<C, Parts>(p, hc, y, x0, d, q, e, s);
            for (int c = 1; c < C; ++c) {
                d[0] += d[c];
                q[0] += q[c];
            }
            store_floats(dot + x0, d[0]);
            store_floats(sq + x0, q[0]);
            if constexpr (Parts) {
                store_floats(energy + x0, e);
                for (int c = 0; c < C; ++c) store_floats(part[c] + x0, s[c]);
            }
        }
    } else {
        for (; x0 < nx && x0 + 16 <= limit; x0 += 16) {
            vf8 d0[1] = {}, d1[1] = {}, q0[1] = {}, q1[1] = {}, e0 = {}, e1 = {};
            vf8 s0[C] = {}, s1[C] = {};
            add_blocks<C, Parts>(p, hc, y, x0, 0, p.blocks.size(), d0, d1, q0, q1, e0, e1, s0, s1);
            store_floats(dot + x0, d0[0]);
            store_floats(dot + x0 + 8, d1[0]);
            store_floats(sq + x0, q0[0]);
            store_floats(sq + x0 + 8, q1[0]);
            if constexpr (Parts) {
                store_floats(energy + x0, e0);
                store_floats(energy + x0 + 8, e1);
                for (int c = 0; c < C; ++c) {
                    store_floats(part[c] + x0, s0[c]);
                    store_floats(part[c] + x0 + 8, s1[c]);
                }
            }
        }
    }
    if (x0 < nx)
        block_row_impl(p, hc, y, x0, nx, dot, sq, part, energy, nullptr, 0, roots);  // the last positions of the row
}

template <int C, bool Parts>
__attribute__((target("avx2,fma"))) void block_row_avx2(const Prepared& p, const Boxes& hc, int y, int from, int nx,
                                                        int limit, float* dot, float* sq, float* const* part,
                                                        float* energy, const float* strips, const float* roots) {
    block_row_vec<C, Parts>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, roots);
}

// The sums by strips with AVX-512's 32 registers, which hold the weighted
// and squared sums per channel apart (still in 256-bit vectors).
template <int C>
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2,fma" MATCHER_PREFER_256))) void block_row_strips_avx512(
    const Prepared& p, const Boxes& hc, int y, int from, int nx, int limit, float* dot, float* sq, float* const* part,
    float* energy, const float* strips) {
    block_row_vec<C, true, false, true>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, nullptr);
}

template <int C, bool Parts>
__attribute__((target("avx512f,avx2,fma"))) void block_row_avx512(const Prepared& p, const Boxes& hc, int y, int from,
                                                                  int nx, int limit, float* dot, float* sq,
                                                                  float* const* part, float* energy,
                                                                  const float* strips, const float* roots) {
    block_row_vec<C, Parts, true>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, roots);
}

template <int C, int R>
__attribute__((target("avx512f,avx2,fma"))) void block_row_shared_avx512(const Prepared& p, const Boxes& hc, int y,
                                                                         int nx, float* dot, float* sq,
                                                                         float* const* part, float* energy,
                                                                         SharedBlockRows& share) {
    block_row_shared<C, R>(p, hc, y, nx, dot, sq, part, energy, share);
}

template <int C>
void block_row_any(const Prepared& p, const Boxes& hc, int y, int from, int nx, int limit, float* dot, float* sq,
                   float* const* part, float* energy, const float* strips, const float* roots, SharedBlockRows* share) {
    const bool parts = p.rest_n > 0;
#if defined(__x86_64__) || defined(__i386__)
    // Whole rows share their box rows' sums.
    if (share && has_avx512() && from == 0 && nx == limit) {
        switch (p.block_rows) {
            case 2:
                return block_row_shared_avx512<C, 2>(p, hc, y, nx, dot, sq, part, energy, *share);
            case 3:
                return block_row_shared_avx512<C, 3>(p, hc, y, nx, dot, sq, part, energy, *share);
            case 4:
                return block_row_shared_avx512<C, 4>(p, hc, y, nx, dot, sq, part, energy, *share);
            default:
                break;
        }
    }
    // (AVX-512 for the plain sums, and its registers for those by strips;
    // those with the roots are AVX2's.)
    if (has_avx512() && parts && strips)
        return block_row_strips_avx512<C>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips);
    if (has_avx512() && !roots && !strips)
        return parts ? block_row_avx512<C, true>(p, hc, y, from, nx, limit, dot, sq, part, energy, nullptr, nullptr)
                     : block_row_avx512<C, false>(p, hc, y, from, nx, limit, dot, sq, part, energy, nullptr, nullptr);
    if (has_avx2())
        return parts ? block_row_avx2<C, true>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, nullptr)
                     : block_row_avx2<C, false>(p, hc, y, from, nx, limit, dot, sq, part, energy, nullptr, roots);
#endif
    if (parts)
        block_row_vec<C, true>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, nullptr);
    else
        block_row_vec<C, false>(p, hc, y, from, nx, limit, dot, sq, part, energy, nullptr, roots);
}
#pragma GCC diagnostic pop
#endif

// Positions [from, to) of row y, whose work arrays hold `limit` positions.
// `strips`: the row's sums per strip and channel, where the rest is split
// by the strips (null otherwise). `roots`: see block_row_impl. `share`: the
// scan's shared sums (SharedBlockRows), where whole rows take them.
}  // namespace

void matcher::block_row(const Prepared& p, const Boxes& hc, int y, int from, int to, int limit, float* dot, float* sq,
                        float* const* part, float* energy, const float* strips, const float* roots,
                        SharedBlockRows* share) {
#if defined(__GNUC__)
    switch (p.channels) {
        case 1:
            return block_row_any<1>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
        case 2:
            return block_row_any<2>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
        case 3:
            return block_row_any<3>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
        default:
            return block_row_any<4>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
    }
#else
    (void)share;
    block_row_impl(p, hc, y, from, to, dot, sq, part, energy, strips, limit, roots);
#endif
}

namespace {}  // namespace

}  // namespace engine
