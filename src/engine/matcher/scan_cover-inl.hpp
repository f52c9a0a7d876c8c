#pragma once
// The scan's bands of rows bounded by the cover (masked TM_CCORR_NORMED with
// a positive cutoff from the start).
// Part of the scan's units (scan_unit.hpp), included after the stages it
// builds on; not a header of its own.

namespace engine {

namespace {

// The stripe's rows, COVER_ROWS at a time.
inline void Stripe::cover_rows() {
    for (int y = y0; y < y1; y += COVER_ROWS) {
        if (stopped(y)) break;
        cover_band(y, std::min(y1, y + COVER_ROWS));
    }
}

// Rows [y0, y1) (at most COVER_ROWS) bounded by the cover: the whole
// blocks bound every position; the other parts, runs of eight positions
// that those leave some in; exact scores, in row order, the positions that
// all parts leave in. The bounds go a strip of COVER_STRIP positions at a
// time, and the whole blocks box row by box row, each row's bands of
// blocks added to the sums of the position rows they serve: every box row
// is read once a strip, while it is in the processor's first cache; or,
// where they are many, pairs of rows first (cover_by_pairs).
inline void Stripe::cover_band(int y0, int y1) {
    const int rows = y1 - y0;
    const Boxes& whole = *scan.cover_boxes[Cover::Whole];
    whole.ready(y0, y1 + p.h - BLOCK);
    scan.cover_roots[0]->make_packed(whole, y0, y1 + p.h - BLOCK);
    if (std::any_of(p.cover->bands.begin(), p.cover->bands.end(),
                    [](const Prepared::CoverBand& band) { return band.at_once(); }))
        scan.cover_roots[0]->make_energies(whole, y0, y1 + p.h - BLOCK);
    bool others_ready = false;
    const size_t strip = COVER_STRIP, row_size = static_cast<size_t>(nx);
    float* const num = at_least(work.cover, (2 * COVER_ROWS + 1) * strip);
    float* const den = num + COVER_ROWS * strip;
    float* const both = den + COVER_ROWS * strip;  // the whole blocks' bound of a pair of rows
    // Whether the whole blocks bound pairs of rows first: where they
    // are many.
    const bool by_pairs = p.cover->at[Cover::Whole].size() >= MIN_PAIR_BLOCKS && rows >= 2;
    uint8_t* const keep = at_least(work.keep, COVER_ROWS * row_size + 8);  // (8 to spare for eight_bytes)
    const size_t whole_parts = p.cover->at[Cover::Whole].size();
    const size_t pairs = p.cover->at[Cover::Pairs].size(), pixels = p.cover->at[Cover::Pixels].size();
    const size_t parts = whole_parts + pairs + pixels;
    const double cutoff = current_cutoff() - 1e-9;
    const CoverTest first(p, cutoff, whole_parts * (C + 1), whole_parts, p.cover->loose_energy);
    const CoverTest paired(p, cutoff, (whole_parts + pairs) * (C + 1), whole_parts + pairs, p.cover->pixel_energy);
    const CoverTest all(p, cutoff, parts * (C + 1), parts, 0.0);
    for (int from = 0; from < nx; from += COVER_STRIP) {
        const int to = std::min(nx, from + COVER_STRIP);
        std::fill(num, num + rows * strip, 0.0f);
        std::fill(den, den + rows * strip, 0.0f);
        for (int r = 0; r < rows; ++r) std::fill(keep + r * row_size + from, keep + r * row_size + to, 1);
        if (whole_parts > 0) cover_whole_blocks(first, by_pairs, y0, y1, from, to, num, den, both, keep);
        // Where the whole blocks leave few positions, their exact
        // scores cost less than the other parts' sums (and their box
        // planes, if no template has made them yet).
        int left = 0;
        for (int r = 0; r < rows; ++r)
            for (int x = from; x < to; ++x) left += keep[r * row_size + x];
        if (left * COVER_SPARSE <= rows * (to - from)) continue;
        for (int r = 0; r < rows; ++r)
            cover_other_parts(paired, all, others_ready, y0, y1, r, from, to, num + r * strip - from,
                              den + r * strip - from, keep + r * row_size);
    }
    cover_exact(y0, rows, keep);
}

// The whole blocks' test of positions [from, to) of rows [y0, y1), one
// strip: box row by box row, or by pairs of rows first. num and den: per
// row, COVER_STRIP values from `from`; keep, per row, nx from 0.
inline void Stripe::cover_whole_blocks(const CoverTest& first, bool by_pairs, int y0, int y1, int from, int to,
                                       float* num, float* den, float* both, uint8_t* keep) {
    const int rows = y1 - y0;
    const Boxes& whole = *scan.cover_boxes[Cover::Whole];
    const size_t strip = COVER_STRIP, row_size = static_cast<size_t>(nx);
    if (!(by_pairs && first.any)) {
        const int top = p.cover->bands.front().dy, bottom = p.cover->bands.back().dy;
        for (int box_row = y0 + top; box_row < y1 + bottom; ++box_row)
            for (const Prepared::CoverBand& band : p.cover->bands) {
                const int y = box_row - band.dy;
                if (y < y0 || y >= y1) continue;
                const size_t r = static_cast<size_t>(y - y0);
                band_terms(p, band, *scan.cover_roots[0], whole, y, from, to, num + r * strip, den + r * strip);
            }
        for (int r = 0; r < rows; ++r)
            first.apply(num + r * strip, den + r * strip, 0, to - from, keep + r * row_size + from);
    } else {
        cover_by_pairs(p, *scan.cover_roots[0], whole, first, y0, rows, from, to, num, den, both, keep, row_size, work);
    }
}

// Runs of eights of positions [a, b) that keep leaves some in, across gaps
// of one or two (fewer, longer runs cost less): each(first, end).
template <typename Each>
inline void Stripe::runs_of_eights(const uint8_t* keep, int a, int b, Each&& each) {
    auto left_in = [&](int at) __attribute__((always_inline)) { return eight_bytes(keep, at, b) != 0; };
    for (int j = a; j < b; j += 8) {
        if (!left_in(j)) continue;
        int k = j + 8;
        for (int next = k; next < b && next <= k + 16; next += 8)
            if (left_in(next)) k = next + 8;
        each(j, std::min(b, k));
        j = k - 8;
    }
}

// The pairs of row y0 + r of a strip [from, to) of rows [y0, y1), with
// what the single pixels may add; then the single pixels where those leave
// some in. n_r, d_r and k_r: the row's sums and verdicts, indexed by
// position. others_ready: whether the pairs' and the pixels' planes are
// made for the band.
inline void Stripe::cover_other_parts(const CoverTest& paired, const CoverTest& all, bool& others_ready, int y0, int y1,
                                      int r, int from, int to, float* n_r, float* d_r, uint8_t* k_r) {
    const size_t pairs = p.cover->at[Cover::Pairs].size(), pixels = p.cover->at[Cover::Pixels].size();
    const int y = y0 + r;
    runs_of_eights(
        k_r, from, to, [&](int j, int end) __attribute__((always_inline)) {
            if (!others_ready) {
                for (int part : {Cover::Pairs, Cover::Pixels})
                    scan.cover_boxes[part]->ready(y0, y1 + p.h - Cover::SIZE[part]);
                scan.cover_roots[1]->make_roots(*scan.cover_boxes[Cover::Pairs], y0, y1 + p.h - PAIR_BLOCK);
                others_ready = true;
            }
            cover_terms(p, Cover::Pairs, 0, pairs, *scan.cover_boxes[Cover::Pairs], scan.cover_roots[1]->roots.get(), y,
                        j, end, n_r + j, d_r + j);
            paired.apply(n_r, d_r, j, end, k_r);
            runs_of_eights(
                k_r, j, end, [&](int i, int last) __attribute__((always_inline)) {
                    cover_terms(p, Cover::Pixels, 0, pixels, *scan.cover_boxes[Cover::Pixels], nullptr, y, i, last,
                                n_r + i, d_r + i);
                    all.apply(n_r, d_r, i, last, k_r);
                });
        });
}

// The exact scores, in row order, of the positions of rows [y0, y0 + rows)
// that keep leaves in.
inline void Stripe::cover_exact(int y0, int rows, const uint8_t* keep) {
    const size_t row_size = static_cast<size_t>(nx);
    for (int r = 0; r < rows; ++r) {
        const int y = y0 + r;
        if (stopped(y)) break;
        const uint8_t* const k_r = keep + r * row_size;
        for (int x = next_flagged(k_r, 0, nx); x < nx; x = next_flagged(k_r, x + 1, nx)) {
            if (req.goal == Goal::First && scan.stop.load(std::memory_order_relaxed)) break;
            if (req.goal == Goal::Best && out.any && out.score >= PERFECT) break;  // the rest of the row comes after it
            consider(exact_score(p, img, x, y), x, y);
        }
    }
}

}  // namespace

}  // namespace engine
