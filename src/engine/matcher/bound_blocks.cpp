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
        const Prepared::StripRests& rests = *p.strip_rests;
        for (int x0 = from; x0 < nx; x0 += L) {
            const int len = std::min(L, nx - x0);
            float d[L] = {}, q[L] = {}, e[L] = {}, rq[L] = {};
            for (size_t st = 0, b0 = 0; st < rests.block_end.size(); b0 = rests.block_end[st++]) {
                float s[4][L] = {};
                for (size_t b = b0; b < rests.block_end[st]; ++b) {
                    const size_t at =
                        static_cast<size_t>(y + p.bound->blocks[b].dy) * hc.bstride + p.bound->blocks[b].dx + x0;
                    for (int k = 0; k < len; ++k) e[k] += hc.boxsq[at + k];
                    for (int c = 0; c < C; ++c) {
                        const float wgt = p.bound->block_mean[b * C + c];
                        const float* src = hc.box[c] + at;
                        for (int k = 0; k < len; ++k) {
                            d[k] += wgt * src[k];
                            q[k] += src[k] * src[k];
                            s[c][k] += src[k];
                        }
                    }
                }
                const float inv = rests.inv_n[st];
                if (inv == 0) continue;
                for (int c = 0; c < C; ++c) {
                    const float mean = rests.mean[st * C + c];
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
        for (size_t b = 0; b < p.bound->blocks.size(); ++b) {
            const size_t at = static_cast<size_t>(y + p.bound->blocks[b].dy) * hc.bstride + p.bound->blocks[b].dx + x0;
            if (roots) {
                const float r = p.bound->block_root[b];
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
                const float wgt = p.bound->block_mean[b * C + c];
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
// channel (s).
template <int C, bool Parts>
[[gnu::always_inline]] inline void add_blocks(const Prepared& p, const Boxes& hc, int y, int x0, size_t b0, size_t b1,
                                              vf8& d0, vf8& d1, vf8& q0, vf8& q1, vf8& e0, vf8& e1, vf8 (&s0)[C],
                                              vf8 (&s1)[C]) {
    const float* wgt = p.bound->block_mean.data() + b0 * C;
    for (size_t i = b0; i < b1; ++i) {
        const size_t at = static_cast<size_t>(y + p.bound->blocks[i].dy) * hc.bstride + p.bound->blocks[i].dx + x0;
        if constexpr (Parts) {
            e0 += load_floats<vf8>(hc.boxsq + at);
            e1 += load_floats<vf8>(hc.boxsq + at + 8);
        }
        for (int c = 0; c < C; ++c, ++wgt) {
            const vf8 a0 = load_floats<vf8>(hc.box[c] + at), a1 = load_floats<vf8>(hc.box[c] + at + 8);
            d0 += *wgt * a0;
            d1 += *wgt * a1;
            q0 += a0 * a0;
            q1 += a1 * a1;
            if constexpr (Parts) {
                s0[c] += a0;
                s1[c] += a1;
            }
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
    const float* wgt = p.bound->block_mean.data();
    vf8 odd[V] = {};
    for (size_t i = 0; i < p.bound->blocks.size(); ++i, wgt += C) {
        const size_t at = static_cast<size_t>(y + p.bound->blocks[i].dy) * hc.bstride + p.bound->blocks[i].dx + x0;
        const float r = p.bound->block_root[i];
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

// block_row_impl for 16 positions at a time, with every sum in registers.
// A short stretch takes a whole 16 too, where the row has them (`limit`
// positions): the sums past its end are made and not used. Without Parts,
// only dot and sq: the blocks cover every counted pixel, so their sums per
// channel and of squares are the window's (or the mask's) own. With the
// roots, dot and energy, 32 positions at a time where more than 16 are left.
template <int C, bool Parts>
[[gnu::always_inline]] inline void block_row_vec(const Prepared& p, const Boxes& hc, int y, int from, int nx, int limit,
                                                 float* dot, float* sq, float* const* part, float* energy,
                                                 const float* strips, const float* roots) {
    int x0 = from;
    if (Parts && strips) {
        const Prepared::StripRests& rests = *p.strip_rests;
        for (; x0 < nx && x0 + 16 <= limit; x0 += 16) {
            vf8 d0 = {}, d1 = {}, q0 = {}, q1 = {}, e0 = {}, e1 = {}, r0 = {}, r1 = {};
            for (size_t st = 0, b0 = 0; st < rests.block_end.size(); b0 = rests.block_end[st++]) {
                vf8 s0[C] = {}, s1[C] = {};
                add_blocks<C, true>(p, hc, y, x0, b0, rests.block_end[st], d0, d1, q0, q1, e0, e1, s0, s1);
                const float inv = rests.inv_n[st];
                if (inv == 0) continue;
                for (int c = 0; c < C; ++c) {
                    const float mean = rests.mean[st * C + c];
                    const float* m = strips + (st * C + c) * static_cast<size_t>(limit) + x0;
                    const vf8 a0 = load_floats<vf8>(m) - s0[c], a1 = load_floats<vf8>(m + 8) - s1[c];
                    d0 += mean * a0;
                    d1 += mean * a1;
                    r0 += (a0 * a0) * inv;
                    r1 += (a1 * a1) * inv;
                }
            }
            store_floats(dot + x0, d0);
            store_floats(dot + x0 + 8, d1);
            store_floats(sq + x0, q0);
            store_floats(sq + x0 + 8, q1);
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
    } else {
        for (; x0 < nx && x0 + 16 <= limit; x0 += 16) {
            vf8 d0 = {}, d1 = {}, q0 = {}, q1 = {}, e0 = {}, e1 = {};
            vf8 s0[C] = {}, s1[C] = {};
            add_blocks<C, Parts>(p, hc, y, x0, 0, p.bound->blocks.size(), d0, d1, q0, q1, e0, e1, s0, s1);
            store_floats(dot + x0, d0);
            store_floats(dot + x0 + 8, d1);
            store_floats(sq + x0, q0);
            store_floats(sq + x0 + 8, q1);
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

template <int C>
void block_row_any(const Prepared& p, const Boxes& hc, int y, int from, int nx, int limit, float* dot, float* sq,
                   float* const* part, float* energy, const float* strips, const float* roots) {
    const bool parts = p.bound->rest_n > 0;
#if defined(__x86_64__) || defined(__i386__)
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
// by the strips (null otherwise). `roots`: see block_row_impl.
}  // namespace

void matcher::block_row(const Prepared& p, const Boxes& hc, int y, int from, int to, int limit, float* dot, float* sq,
                        float* const* part, float* energy, const float* strips, const float* roots) {
#if defined(__GNUC__)
    switch (p.channels) {
        case 1:
            return block_row_any<1>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots);
        case 2:
            return block_row_any<2>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots);
        case 3:
            return block_row_any<3>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots);
        default:
            return block_row_any<4>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots);
    }
#else
    block_row_impl(p, hc, y, from, to, dot, sq, part, energy, strips, limit, roots);
#endif
}

namespace {}  // namespace

}  // namespace engine
