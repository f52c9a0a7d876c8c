#pragma once
// The coarse guide: a correlation of 4x4 block averages that points the search at its likely best.
// Part of matcher.cpp's unit, included there after the stages it builds on;
// not a header of its own.

namespace engine {

namespace {

// A guide to where the best score lies, so that the bound starts from a
// high cutoff: the template and the picture averaged over COARSE x COARSE
// blocks, and their centred correlation, each block weighed by its share
// of the mask, at every COARSE-th position. Only the ranking counts: the
// positions under the best coarse scores then get exact scores.
struct CoarseTerm {
    size_t at;  // from a position's first value in the averaged planes
    float weight;
};

struct CoarsePick {
    double score;
    int x, y;  // coarse position
};

// What the coarse correlation needs of a template: its terms, its blocks
// across and down, and the picture's channels.
struct CoarseTemplate {
    std::vector<CoarseTerm> terms;
    int tw = 0, th = 0, channels = 0;
};

// The coarse scores of row y, positions [0, nx), up to a factor of the
// template's own (0 where the correlation is not positive or the window is
// flat). `out` holds nx rounded up to 64; `spread`, nx.
[[gnu::always_inline]] inline void coarse_row_impl(const Haystack::Cache::Averaged& a, const CoarseTemplate& t, int y,
                                                   int nx, float* out, double* spread) {
    const std::vector<CoarseTerm>& terms = t.terms;
    const float* base = a.planes.get() + static_cast<size_t>(y) * a.stride;
#if defined(__GNUC__)
    // Eight sums in flight, so that the multiply-adds do not wait on each other.
    for (int x = 0; x < nx; x += 64) {
        vf8 acc[8] = {};
        for (const CoarseTerm& term : terms) {
            const float* src = base + term.at + x;
            for (int k = 0; k < 8; ++k) {
                vf8 v;
                std::memcpy(&v, src + 8 * k, sizeof v);
                acc[k] += term.weight * v;
            }
        }
        std::memcpy(out + x, acc, sizeof acc);
    }
#else
    std::fill(out, out + nx, 0.0f);
    for (const CoarseTerm& term : terms)
        for (int x = 0; x < nx; ++x) out[x] += term.weight * base[term.at + x];
#endif
    // Each window's spread over its coarse box, from the integral images.
    const size_t iw = static_cast<size_t>(a.cw) + 1, isize = a.ii_size();
    const double inv_cells = 1.0 / (static_cast<double>(t.tw) * t.th);
    std::fill(spread, spread + nx, 0.0);
    for (int c = 0; c <= t.channels; ++c) {
        const double* top = a.ii.get() + c * isize + static_cast<size_t>(y) * iw;
        const double* bottom = top + static_cast<size_t>(t.th) * iw;
        const bool squares = c == t.channels;
        for (int x = 0; x < nx; ++x) {
            const double s = (bottom[x + t.tw] - bottom[x]) - (top[x + t.tw] - top[x]);
            spread[x] += squares ? s : -s * s * inv_cells;
        }
    }
    for (int x = 0; x < nx; ++x)
        out[x] = out[x] > 0 && spread[x] > 0 ? static_cast<float>(out[x] / std::sqrt(spread[x])) : 0.0f;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void coarse_row_avx2(const Haystack::Cache::Averaged& a, const CoarseTemplate& t,
                                                         int y, int nx, float* out, double* spread) {
    coarse_row_impl(a, t, y, nx, out, spread);
}
#endif

void coarse_row(const Haystack::Cache::Averaged& a, const CoarseTemplate& t, int y, int nx, float* out,
                double* spread) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return coarse_row_avx2(a, t, y, nx, out, spread);
#endif
    coarse_row_impl(a, t, y, nx, out, spread);
}

// Rows [first, last) of the averaged picture's planes: per row the sums of
// its COARSE image rows, then of COARSE neighbouring pixels across, at every
// place at once (in place: each reads only places after its own, not yet
// summed; `sums` holds the row's values and 3 C to spare), of which every
// COARSE-th pixel's are the blocks'. In 16 bits: a block sums to at most
// 16 * 255.
[[gnu::always_inline]] inline void averaged_rows_impl(Haystack::Cache::Averaged& a, const cv::Mat& img, int first,
                                                      int last, uint16_t* sums) {
    static_assert(COARSE == 4, "the rows and pixels are summed four at a time");
    const int C = img.channels();
    const size_t n = static_cast<size_t>(a.cw) * COARSE * C, plane = a.plane_size();
    std::fill(sums + n, sums + n + 3 * C, 0);
    for (int y = first; y < last; ++y) {
        const uint8_t* r0 = img.ptr<uint8_t>(y * COARSE);
        const uint8_t* r1 = img.ptr<uint8_t>(y * COARSE + 1);
        const uint8_t* r2 = img.ptr<uint8_t>(y * COARSE + 2);
        const uint8_t* r3 = img.ptr<uint8_t>(y * COARSE + 3);
        for (size_t i = 0; i < n; ++i) sums[i] = static_cast<uint16_t>(r0[i] + r1[i] + r2[i] + r3[i]);
        for (size_t i = 0; i < n; ++i)
            sums[i] = static_cast<uint16_t>(sums[i] + sums[i + C] + sums[i + 2 * C] + sums[i + 3 * C]);
        for (int c = 0; c < C; ++c) {
            float* out = a.planes.get() + c * plane + static_cast<size_t>(y) * a.stride;
            for (int x = 0; x < a.cw; ++x) out[x] = static_cast<float>(sums[static_cast<size_t>(x) * COARSE * C + c]);
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void averaged_rows_avx2(Haystack::Cache::Averaged& a, const cv::Mat& img, int first,
                                                        int last, uint16_t* sums) {
    averaged_rows_impl(a, img, first, last, sums);
}
#endif

void averaged_rows(Haystack::Cache::Averaged& a, const cv::Mat& img, int first, int last, uint16_t* sums) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) return averaged_rows_avx2(a, img, first, last, sums);
#endif
    averaged_rows_impl(a, img, first, last, sums);
}

// Rows 1 to ch of the averaged picture's integral images (row 0 is 0): all
// planes along each row at once, so that their running sums do not wait on
// each other. Every value is an integer below 2^53, exact in double.
template <int C>
void averaged_integrals(Haystack::Cache::Averaged& a) {
    const size_t plane = a.plane_size(), iw = static_cast<size_t>(a.cw) + 1, isize = a.ii_size();
    for (int y = 0; y < a.ch; ++y) {
        const float* in[C];
        const double* up[C + 1];
        double* out[C + 1];
        for (int c = 0; c <= C; ++c) {
            if (c < C) in[c] = a.planes.get() + c * plane + static_cast<size_t>(y) * a.stride;
            up[c] = a.ii.get() + c * isize + static_cast<size_t>(y) * iw;
            out[c] = a.ii.get() + c * isize + static_cast<size_t>(y + 1) * iw;
            out[c][0] = 0;
        }
        double run[C + 1] = {};
        for (int x = 0; x < a.cw; ++x) {
            double squares = 0;
            for (int c = 0; c < C; ++c) {
                const double v = in[c][x];
                squares += v * v;
                run[c] += v;
                out[c][x + 1] = up[c][x + 1] + run[c];
            }
            run[C] += squares;
            out[C][x + 1] = up[C][x + 1] + run[C];
        }
    }
}

}  // namespace

void Haystack::Cache::Averaged::build(const cv::Mat& img) {
    const int C = img.channels();
    cw = img.cols / COARSE;
    ch = img.rows / COARSE;
    stride = cw + COARSE_PAD;
    const size_t plane = plane_size();
    planes.reset(plane * C);
    // The rows below write all but the padding.
    for (int c = 0; c < C; ++c) {
        float* p = planes.get() + c * plane;
        for (int y = 0; y < ch; ++y)
            std::fill(p + static_cast<size_t>(y) * stride + cw, p + static_cast<size_t>(y + 1) * stride, 0.0f);
        std::fill(p + static_cast<size_t>(ch) * stride, p + plane, 0.0f);
    }
    cv::parallel_for_(cv::Range(0, ch), [&](const cv::Range& range) {
        thread_local std::vector<uint16_t> sums;
        sums.resize(static_cast<size_t>(cw) * COARSE * C + 3 * C);
        averaged_rows(*this, img, range.start, range.end, sums.data());
    });
    // The integral images, row by row from the one above.
    const size_t iw = static_cast<size_t>(cw) + 1, isize = ii_size();
    ii.reset(isize * (C + 1));
    for (int c = 0; c <= C; ++c) std::fill(ii.get() + c * isize, ii.get() + c * isize + iw, 0.0);
    switch (C) {
        case 1:
            return averaged_integrals<1>(*this);
        case 2:
            return averaged_integrals<2>(*this);
        case 3:
            return averaged_integrals<3>(*this);
        default:
            return averaged_integrals<4>(*this);
    }
}

namespace {

// The best COARSE_PICKS coarse positions, best first (none where the
// template is too small to average or flat once averaged).
std::vector<CoarsePick> coarse_picks(const Prepared& p, const Haystack::Cache& hc, const cv::Mat& img, int nx, int ny) {
    const int C = p.channels, tw = p.w / COARSE, th = p.h / COARSE;
    if (tw < 2 || th < 2) return {};
    // The template's blocks: their values weighed by the mask, centred on
    // their weighted means.
    const size_t row = static_cast<size_t>(p.w) * C;
    std::vector<double> value(static_cast<size_t>(tw) * th * C), share(static_cast<size_t>(tw) * th);
    double mean[4] = {0, 0, 0, 0}, shares = 0;
    for (int by = 0; by < th; ++by)
        for (int bx = 0; bx < tw; ++bx) {
            const size_t b = static_cast<size_t>(by) * tw + bx;
            for (int y = by * COARSE; y < (by + 1) * COARSE; ++y)
                for (int x = bx * COARSE; x < (bx + 1) * COARSE; ++x) {
                    const size_t at = static_cast<size_t>(y) * row + static_cast<size_t>(x) * C;
                    share[b] += p.masked ? p.m[at] : 1;
                    for (int c = 0; c < C; ++c) value[b * C + c] += p.t[at + c];
                }
            share[b] /= COARSE * COARSE;
            shares += share[b];
            for (int c = 0; c < C; ++c) mean[c] += share[b] * value[b * C + c];
        }
    if (shares <= 0) return {};
    const Haystack::Cache::Averaged& a = hc.averaged_of(img);
    const size_t plane = a.plane_size();
    CoarseTemplate t;
    t.tw = tw;
    t.th = th;
    t.channels = C;
    bool flat = true;
    for (int by = 0; by < th; ++by)
        for (int bx = 0; bx < tw; ++bx) {
            const size_t b = static_cast<size_t>(by) * tw + bx;
            for (int c = 0; c < C; ++c) {
                const double w = share[b] * (value[b * C + c] - mean[c] / shares);
                flat = flat && std::abs(w) < 1e-6;
                t.terms.push_back({c * plane + static_cast<size_t>(by) * a.stride + bx, static_cast<float>(w)});
            }
        }
    if (flat) return {};
    const int cx = (nx - 1) / COARSE + 1, cy = (ny - 1) / COARSE + 1;
    // Bands of rows on every thread, each keeping its own best; then the
    // best of them all. Ties keep the order of the positions, as on one
    // thread.
    const int bands = std::min(cy, std::max(1, cv::getNumThreads()));
    std::vector<std::vector<CoarsePick>> found(bands);
    auto body = [&](const cv::Range& range) {
        thread_local std::vector<float> score;
        thread_local std::vector<double> spread;
        score.resize(static_cast<size_t>(cx) + COARSE_PAD);
        spread.resize(static_cast<size_t>(cx));
        for (int band = range.start; band < range.end; ++band) {
            std::vector<CoarsePick>& picks = found[band];
            float least = 0;  // the score to beat
            for (int y = cy * band / bands; y < cy * (band + 1) / bands; ++y) {
                coarse_row(a, t, y, cx, score.data(), spread.data());
                for (int x = 0; x < cx; ++x) {
                    if (!(score[x] > least)) continue;
                    if (picks.size() == COARSE_PICKS) picks.pop_back();
                    auto at = std::upper_bound(picks.begin(), picks.end(), score[x],
                                               [](double v, const CoarsePick& q) { return v > q.score; });
                    picks.insert(at, {score[x], x, y});
                    if (picks.size() == COARSE_PICKS) least = static_cast<float>(picks.back().score);
                }
            }
        }
    };
    if (bands == 1)
        body(cv::Range(0, 1));
    else
        cv::parallel_for_(cv::Range(0, bands), body, bands);
    std::vector<CoarsePick> picks;
    for (const std::vector<CoarsePick>& band : found) picks.insert(picks.end(), band.begin(), band.end());
    std::stable_sort(picks.begin(), picks.end(),
                     [](const CoarsePick& l, const CoarsePick& r) { return l.score > r.score; });
    picks.resize(std::min(picks.size(), static_cast<size_t>(COARSE_PICKS)));
    return picks;
}

}  // namespace

}  // namespace engine
