#pragma once
// The scan's tile rows: the window sums of a tile row's rows, the bounds of
// its tiles (and of their groups), and the column bound of overlapping
// blocks without tiles.
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

// The tile rows the tile row's bounds read: its own and those of the
// template's blocks below, with the box rows under them; the integral
// image rows that the tile row's windows read, and the box rows that its
// blocks do.
inline void Stripe::ready_sums(int ty, int rows) {
    if (tiles) {
        const int first = ty / TILE, last = first + (p.h - p.block + TILE - 1) / TILE + 1;
        hc.tile_rows(p.block, first, last);
    }
    if (integral || runs) hc.integral.ready(ty + rows - 1 + p.h);
    if (reads_boxes) boxes->ready(ty, ty + rows + p.h - p.block);
}

// Window sums of the tile row's rows, exact: every term is an integer
// below 2^53. (Masked scans with runs take the sums under the mask
// instead: mask_run_sums.)
inline void Stripe::window_sums(int ty, int rows) {
    for (int r = 0; r < rows; ++r) {
        double* win[4] = {};
        for (int c = 0; c < C; ++c) win[c] = wslot(r, c);
        double* win_sq = wslot(r, SQ);
        double* nvar_win = wslot(r, NVAR);
        if (integral) {
            integral_window_row(*integral, img.rows + 1, C, ty + r, p.w, p.h, 0, nx, n, win, win_sq, nvar_win);
        } else {
            if (ty + r == y0)
                sums->start(y0);
            else
                sums->next();
            sums->row(nx, win, win_sq);
            for (int x = 0; x < nx; ++x) nvar_win[x] = n * win_sq[x];
            for (int c = 0; c < C; ++c)
                for (int x = 0; x < nx; ++x) nvar_win[x] -= win[c][x] * win[c][x];
        }
        if (p.masked && !runs) {
            std::copy(win_sq, win_sq + nx, wslot(r, MASK_SQ));
        }
    }
}

// The sums under the mask of the tile row's rows, along its runs.
inline void Stripe::mask_run_sums(int ty, int rows) {
    double* under[TILE][7] = {};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c <= C + 2; ++c) under[r][c] = wslot(r, MASK + c);
    run_sums(p, hc, ty, rows, nx, under, strip_sums);
}

// The window sums of positions [from, to) of the tile row's rows, from
// the integral images.
inline void Stripe::window_rows(int ty, int rows, int from, int to) {
    for (int r = 0; r < rows; ++r) {
        double* win[4] = {};
        for (int c = 0; c < C; ++c) win[c] = wslot(r, c);
        integral_window_row(*integral, img.rows + 1, C, ty + r, p.w, p.h, from, to, n, win, wslot(r, SQ),
                            wslot(r, NVAR));
    }
}

// Each column's smallest variance of positions [from, to) over the
// windows of a tile row's `rows` rows that are not flat (inf where all
// are), into bound (free until the positions are bounded).
inline void Stripe::column_least(int from, int to, int rows) {
    constexpr double none = std::numeric_limits<double>::infinity();
    std::fill(bound + from, bound + to, none);
    for (int r = 0; r < rows; ++r) {
        const double* nv = wslot(r, NVAR);
        for (int x = from; x < to; ++x) bound[x] = std::min(bound[x], nv[x] > 0 ? nv[x] : none);
    }
}

// The smallest variance over the windows that are not flat, of each of
// tiles [j0, j1) (0 where all are): down the rows first, then across each
// tile.
inline void Stripe::least_variances(int j0, int j1, int rows) {
    const int from = j0 * TILE, to = std::min(nx, j1 * TILE);
    column_least(from, to, rows);
    const double* column_min = bound;
    for (int j = j0; j < j1; ++j) {
        const double* m = column_min + j * TILE;
        const double least = (j + 1) * TILE <= nx ? std::min(std::min(m[0], m[1]), std::min(m[2], m[3]))
                                                  : *std::min_element(column_min + j * TILE, column_min + nx);
        tmin[j] = std::isinf(least) ? 0.0 : least;
    }
}

// The tile bounds of tile row ty (its tiles' smallest variances in tmin):
// those that pass the box planes are left in (see Scan::tiles_whole).
inline void Stripe::bound_tiles(int ty) {
    const int whole = std::min(ty + TILE, scan.ny) - 1 + scan.reach_y <= img.rows - p.block ? scan.tiles_whole : 0;
    if (whole > 0)
        tile_row(p, scan.tile_at.data(), static_cast<size_t>(ty / TILE) * tiles->tw, 0, whole, tmin, tnum, tspr,
                 tbound);
    for (int j = whole; j < tcount; ++j) tnum[j] = tspr[j] = tbound[j] = std::numeric_limits<double>::infinity();
}

// The tile bounds of tile row ti from the groups of four tiles first. A
// group that its bound rules out leaves its tiles that bound (its pools
// hold theirs, its least variance is theirs at most); the others get their
// own, in runs.
inline void Stripe::bound_groups(int ti, double cutoff) {
    hc.group_rows(p.block, ti, ti + (p.h - p.block + TILE - 1) / TILE + 1);
    for (int g = 0; g < gcount; ++g) gmin[g] = *std::min_element(tmin + 4 * g, tmin + std::min(tcount, 4 * g + 4));
    tile_row(p, scan.group_at.data(), static_cast<size_t>(ti) * 4 * tiles->gw(), 0, gcount, gmin, gnum, gtop, gbound);
    auto ruled_out = [&](int g) __attribute__((always_inline)) {
        return !(gmin[g] == 0 && gtop[g] > 0) && gbound[g] < cutoff - 1e-9;
    };
    for (int g = 0; g < gcount;) {
        if (ruled_out(g)) {
            for (int j = 4 * g; j < std::min(tcount, 4 * g + 4); ++j) {
                tspr[j] = gtop[g];
                tbound[j] = gbound[g];
            }
            ++g;
            continue;
        }
        int k = g + 1;
        while (k < gcount && !ruled_out(k)) ++k;
        tile_row(p, scan.tile_at.data(), static_cast<size_t>(ti) * tiles->tw, 4 * g, std::min(tcount, 4 * k), tmin,
                 tnum, tspr, tbound);
        g = k;
    }
}

// The tile bounds of tile row ty where the tiles may rule out most of its
// positions (see tile_row): first from a lower bound of each tile's window
// variances; where that leaves the tile in, again from its windows' own,
// whose sums are made only there.
inline void Stripe::sparse_tile_bounds(int ty, int rows) {
    common_nvar_row(*integral, img.rows + 1, C, ty, rows, nx, p.w, p.h, n, tmin);
    const double cutoff = current_cutoff();
    if (by_groups)
        bound_groups(ty / TILE, cutoff);
    else
        bound_tiles(ty);
    uint8_t* const left_in = verdict;  // free until the rows are scanned
    int count = 0;
    for (int j = 0; j < tcount; ++j) {
        // A lower bound of 0 bounds nothing where the numerators may be positive.
        left_in[j] = (tmin[j] == 0 && tspr[j] > 0) || !(tbound[j] < cutoff - 1e-9);
        count += left_in[j];
    }
    // Where more than a quarter are left in, whole rows cost less.
    const bool dense = 4 * count > tcount;
    dense_rows = dense ? dense_rows + 1 : 0;
    if (dense) {
        window_rows(ty, rows, 0, nx);
        least_variances(0, tcount, rows);
        for (int j = 0; j < tcount; ++j) tbound[j] = tile_bound(p, tspr[j], tmin[j]);
    } else {
        // In runs of the tiles left in, across gaps of a tile
        // or two (fewer, longer runs cost less).
        for (int j = 0; j < tcount;) {
            if (!left_in[j]) {
                tbound[j] = 0.0;
                ++j;
                continue;
            }
            int k = j + 1;
            for (int next = k; next < tcount && next <= k + 2; ++next)
                if (left_in[next]) k = next + 1;
            window_rows(ty, rows, j * TILE, std::min(nx, k * TILE));
            least_variances(j, k, rows);
            for (; j < k; ++j) tbound[j] = left_in[j] ? tile_bound(p, tspr[j], tmin[j]) : 0.0;
        }
    }
}

// Makes sure of box rows [first, last) of the roots and of the packed sums
// (of those the scan reads).
inline void Stripe::roots_for(int first, int last) {
    if (!root_tiles) {
        root_tiles = packed ? &hc.packed_of(img, p.block) : &hc.roots_of(img, p.block);
        roots = root_tiles->roots.get();
    }
    if (first < roots_from || last > roots_to) {
        if (packed) root_tiles->make_packed(*boxes, first, last);
        if (reads_planes) root_tiles->make_roots(*boxes, first, last);
        roots_from = first;
        roots_to = last;
    }
}

// The largest of whole_bound per run of eight positions, into
// group_bound: whole runs by a tree of maxima, whose branches do not wait
// on one another.
inline void Stripe::runs_of_eight() {
    const int whole = nx / 8;
    for (int j = 0; j < whole; ++j) {
        const double* w = whole_bound + j * 8;
        const double a = std::max(w[0], w[1]), b = std::max(w[2], w[3]);
        const double c = std::max(w[4], w[5]), d = std::max(w[6], w[7]);
        group_bound[j] = std::max(std::max(a, b), std::max(c, d));
    }
    if (whole * 8 < nx) group_bound[whole] = *std::max_element(whole_bound + whole * 8, whole_bound + nx);
}

// The places of the column bound's pools: the blocks' distinct rows, and
// per block the offsets of its root's pool and of its sums' (the largest
// or the smallest as its weight is positive or not).
inline void Stripe::take_columns() {
    for (const Prepared::Block& b : p.bound->blocks)
        if (std::find(column_dy.begin(), column_dy.end(), b.dy) == column_dy.end()) column_dy.push_back(b.dy);
    for (size_t i = 0; i < p.bound->blocks.size(); ++i) {
        const size_t k = static_cast<size_t>(std::find(column_dy.begin(), column_dy.end(), p.bound->blocks[i].dy) -
                                             column_dy.begin());
        const size_t base = k * column_planes * pool_stride + p.bound->blocks[i].dx;
        column_at.push_back(base);
        for (int c = 0; c < C; ++c)
            column_at.push_back(base + (1 + (p.bound->block_mean[i * C + c] > 0 ? c : C + c)) * pool_stride);
    }
}

// The roots and block sums of tile row ty's `rows` rows pooled down the box
// rows of each of the blocks' distinct rows, into work.pool: the largest
// (and smallest) of the column's rows, four of them (fewer rows repeat
// their last).
inline void Stripe::pool_columns(int ty, int rows) {
    const int bw = boxes->bstride;
    float* const pool = at_least(work.pool, column_dy.size() * column_planes * pool_stride);
    for (size_t k = 0; k < column_dy.size(); ++k) {
        const size_t first = static_cast<size_t>(ty + column_dy[k]) * bw;
        float* const pooled = pool + k * column_planes * pool_stride;
        auto down = [&](const float* src, float* hi, float* lo) __attribute__((always_inline)) {
            const float* r[TILE];
            for (int j = 0; j < TILE; ++j) r[j] = src + first + static_cast<size_t>(std::min(j, rows - 1)) * bw;
            if (!lo)
                for (int x = 0; x < bw; ++x) hi[x] = std::max(std::max(r[0][x], r[1][x]), std::max(r[2][x], r[3][x]));
            else
                for (int x = 0; x < bw; ++x) {
                    const float a = r[0][x], b = r[1][x], c = r[2][x], d = r[3][x];
                    hi[x] = std::max(std::max(a, b), std::max(c, d));
                    lo[x] = std::min(std::min(a, b), std::min(c, d));
                }
        };
        down(roots, pooled, nullptr);
        for (int c = 0; c < C; ++c)
            down(boxes->box[c], pooled + (1 + c) * pool_stride, pooled + (1 + C + c) * pool_stride);
        for (int j = 0; j < column_planes; ++j)
            std::fill(pooled + j * pool_stride + bw, pooled + (j + 1) * pool_stride, 0.0f);
    }
}

// The columns' numerators' two sums from the pools, into dot and energy
// (free until the positions are bounded), 32 columns at a time: each
// weight read once for four vectors.
inline void Stripe::column_numerators() {
    const float* const pool = work.pool.data();
    for (int x0 = 0; x0 < nx; x0 += 32) {
        float dots[32] = {}, energies[32] = {};
#if defined(__GNUC__)
        vf8 d[4] = {}, e[4] = {};
        const size_t* at = column_at.data();
        for (size_t i = 0; i < p.bound->blocks.size(); ++i, at += C + 1) {
            const float r = p.bound->block_root[i];
            for (int v = 0; v < 4; ++v) e[v] += r * load_floats<vf8>(pool + at[0] + x0 + 8 * v);
            for (int c = 0; c < C; ++c) {
                const float m = p.bound->block_mean[i * C + c];
                for (int v = 0; v < 4; ++v) d[v] += m * load_floats<vf8>(pool + at[1 + c] + x0 + 8 * v);
            }
        }
        for (int v = 0; v < 4; ++v) {
            store_floats(dots + 8 * v, d[v]);
            store_floats(energies + 8 * v, e[v]);
        }
#else
        const size_t* at = column_at.data();
        for (size_t i = 0; i < p.bound->blocks.size(); ++i, at += C + 1)
            for (int k = 0; k < 32; ++k) {
                energies[k] += p.bound->block_root[i] * pool[at[0] + x0 + k];
                for (int c = 0; c < C; ++c) dots[k] += p.bound->block_mean[i * C + c] * pool[at[1 + c] + x0 + k];
            }
#endif
        const int len = std::min(32, nx - x0);
        std::copy(dots, dots + len, dot + x0);
        std::copy(energies, energies + len, energy + x0);
    }
}

// The column bound of tile row ty's `rows` rows (see Stripe::columns), into
// whole_bound per column, and their largest per run of eight columns into
// group_bound.
inline void Stripe::column_bounds(int ty, int rows) {
    roots_for(ty, ty + rows + p.h - p.block);
    pool_columns(ty, rows);
    column_numerators();
    column_least(0, nx, rows);
    // All windows flat (their scores 0) or a numerator of at most 0:
    // at most 0. (Without branches, so that it vectorises.)
    const double up = 1 + 2.0 * static_cast<double>(p.bound->blocks.size() + 2) * FLOAT_EPS;
    const double n = static_cast<double>(p.n), nvar = p.nvar;
    for (int x = 0; x < nx; ++x) {
        const double top = static_cast<double>(dot[x]) + column_allowance + static_cast<double>(energy[x]) * up;
        const double over = n * top / std::sqrt(nvar * bound[x]);
        whole_bound[x] = top > 0 ? over * (1 + 1e-9) : 0.0;
    }
    runs_of_eight();
}

}  // namespace

}  // namespace engine
