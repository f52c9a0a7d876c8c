#include "engine/matcher.hpp"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {

// Side of the square blocks whose sums bound a position's score.
constexpr int BLOCK = 4;
constexpr double NO_CUTOFF = -std::numeric_limits<double>::infinity();
// Unit roundoff of float, for the error margins of the float block sums.
constexpr double FLOAT_EPS = 1.2e-7;
constexpr int64_t MAX_TEMPLATE_PIXELS = 4'000'000;

}  // namespace

// Running sums of one haystack, shared by every template matched against it.
struct Haystack::Cache {
    std::once_flag once;
    int width = 0, height = 0, channels = 0;
    int istride = 0;                          // width + 1
    // Integral images hold exact integers in double, so that whole rows of
    // window sums can be taken with vector arithmetic.
    std::vector<std::vector<double>> isum;    // per channel integral of the pixels
    std::vector<double> isq;                  // integral of the squares, all channels together
    int bstride = 0, brows = 0;               // box images: (height-3) x (width-3)
    std::vector<std::vector<float>> box;      // per channel sums over 4x4 blocks
    std::vector<float> boxsq;                 // sums of squares (all channels) over 4x4 blocks

    double rect(const std::vector<double>& integral, int x, int y, int w, int h) const
    {
        const double* top = integral.data() + static_cast<size_t>(y) * istride;
        const double* bottom = integral.data() + static_cast<size_t>(y + h) * istride;
        return bottom[x + w] - top[x + w] - bottom[x] + top[x];
    }

    // Sums over the w x h windows at (0..nx-1, y) into out[0..nx-1].
    void rect_row(const std::vector<double>& integral, int y, int w, int h, int nx, double* out) const
    {
        const double* top = integral.data() + static_cast<size_t>(y) * istride;
        const double* bottom = integral.data() + static_cast<size_t>(y + h) * istride;
        for (int x = 0; x < nx; ++x)
            out[x] = bottom[x + w] - top[x + w] - bottom[x] + top[x];
    }

    void build(const cv::Mat& img)
    {
        width = img.cols;
        height = img.rows;
        channels = img.channels();
        istride = width + 1;
        const size_t isize = static_cast<size_t>(height + 1) * istride;
        isum.assign(channels, std::vector<double>(isize, 0.0));
        isq.assign(isize, 0.0);
        std::vector<int32_t> row(static_cast<size_t>(width) * (channels + 1));
        for (int y = 0; y < height; ++y) {
            const uint8_t* p = img.ptr<uint8_t>(y);
            const size_t above = static_cast<size_t>(y) * istride;
            const size_t here = above + istride;
            for (int c = 0; c < channels; ++c) {
                int32_t run = 0;
                double* dst = isum[c].data() + here + 1;
                const double* up = isum[c].data() + above + 1;
                for (int x = 0; x < width; ++x) {
                    run += p[x * channels + c];
                    dst[x] = up[x] + run;
                }
            }
            int64_t run = 0;
            double* dst = isq.data() + here + 1;
            const double* up = isq.data() + above + 1;
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c)
                    run += p[x * channels + c] * p[x * channels + c];
                dst[x] = up[x] + static_cast<double>(run);
            }
        }
        if (width < BLOCK || height < BLOCK)
            return;
        bstride = width - BLOCK + 1;
        brows = height - BLOCK + 1;
        const size_t bsize = static_cast<size_t>(brows) * bstride;
        box.assign(channels, std::vector<float>(bsize));
        boxsq.assign(bsize, 0.f);
        std::vector<double> tmp(bstride);
        for (int y = 0; y < brows; ++y) {
            const size_t at = static_cast<size_t>(y) * bstride;
            for (int c = 0; c < channels; ++c) {
                rect_row(isum[c], y, BLOCK, BLOCK, bstride, tmp.data());
                std::transform(tmp.begin(), tmp.end(), box[c].begin() + at, [](double v) { return static_cast<float>(v); });
            }
            rect_row(isq, y, BLOCK, BLOCK, bstride, tmp.data());
            std::transform(tmp.begin(), tmp.end(), boxsq.begin() + at, [](double v) { return static_cast<float>(v); });
        }
    }
};

Haystack::Haystack(const cv::Mat& image) : image_(image), cache_(std::make_unique<Cache>())
{
    if (image.empty() || image.depth() != CV_8U || image.channels() > 4 || image.dims != 2)
        throw std::invalid_argument("haystack must be a non-empty 8-bit image with 1 to 4 channels");
}

Haystack::~Haystack() = default;
Haystack::Haystack(Haystack&&) noexcept = default;
Haystack& Haystack::operator=(Haystack&&) noexcept = default;

const Haystack::Cache& Haystack::cache() const
{
    std::call_once(cache_->once, [this] { cache_->build(image_); });
    return *cache_;
}

namespace {

// A template made ready for one matching: its pixels as integers for the
// exact score, and its block means for the bound.
struct Prepared {
    MatchMethod method = MatchMethod::CcoeffNormed;
    int channels = 0, w = 0, h = 0;
    int64_t n = 0;              // pixels per channel
    bool masked = false;
    std::vector<uint8_t> t;     // h rows of w*channels values: T, or T*M when masked
    std::vector<uint8_t> m;     // the same layout, 1 where the mask counts (masked only)
    int64_t sumsq = 0;          // sum of t^2
    int64_t sum[4] = {0, 0, 0, 0};
    double nvar = 0;            // n * sum of (T - mean)^2 over all channels (exact)

    // Bound: the weights (T centred per channel for CcoeffNormed, T*M for
    // CcorrNormed) averaged over 4x4 blocks, and the rest of the template
    // (the strips beyond the last whole block) as one part.
    bool bounded = false;
    int nbx = 0, nby = 0;
    std::vector<float> block_mean;   // (block * channels + c)
    std::vector<uint8_t> inner;      // block lies wholly inside the mask
    int64_t rest_n = 0;
    double rest_mean[4] = {0, 0, 0, 0};
    double spread = 0;               // sum of squared deviations of the weights from their part means
    double max_mean = 0;             // largest |block mean|
    int terms = 0;                   // float terms summed per position
};

Prepared prepare(const Haystack& hay, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask)
{
    const cv::Mat& img = hay.image();
    if (templ.empty() || templ.depth() != CV_8U || templ.dims != 2)
        throw std::invalid_argument("template must be a non-empty 8-bit image");
    if (templ.channels() != img.channels())
        throw std::invalid_argument("template and haystack differ in channel count");
    if (templ.cols > img.cols || templ.rows > img.rows)
        throw std::invalid_argument("template is larger than the haystack");
    // The exact sums are 64-bit integers; this keeps n * (sum of squares) in range.
    if (static_cast<int64_t>(templ.cols) * templ.rows > MAX_TEMPLATE_PIXELS)
        throw std::invalid_argument("template has too many pixels");
    if (!mask.empty()) {
        if (method != MatchMethod::CcorrNormed)
            throw std::invalid_argument("a mask is supported with TM_CCORR_NORMED only");
        if (mask.depth() != CV_8U || mask.size() != templ.size()
            || (mask.channels() != 1 && mask.channels() != templ.channels()))
            throw std::invalid_argument("mask must be 8-bit, template-sized, 1 or template channels");
    }

    Prepared p;
    p.method = method;
    p.channels = templ.channels();
    p.w = templ.cols;
    p.h = templ.rows;
    p.n = static_cast<int64_t>(p.w) * p.h;
    // Unmasked TM_CCORR_NORMED is masked with a mask that counts everywhere:
    // OpenCV's zero-denominator score (0) is the NaN-to-0 rule's result too.
    p.masked = method == MatchMethod::CcorrNormed;
    const int C = p.channels;
    const int row = p.w * C;
    p.t.resize(static_cast<size_t>(row) * p.h);
    if (p.masked)
        p.m.assign(static_cast<size_t>(row) * p.h, 1);
    for (int y = 0; y < p.h; ++y) {
        const uint8_t* src = templ.ptr<uint8_t>(y);
        const uint8_t* msk = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
        for (int x = 0; x < p.w; ++x)
            for (int c = 0; c < C; ++c) {
                const size_t at = static_cast<size_t>(y) * row + x * C + c;
                uint8_t v = src[x * C + c];
                if (msk) {
                    const bool on = msk[mask.channels() == 1 ? x : x * C + c] != 0;
                    p.m[at] = on ? 1 : 0;
                    if (!on)
                        v = 0;
                }
                p.t[at] = v;
                p.sum[c] += v;
                p.sumsq += static_cast<int64_t>(v) * v;
            }
    }
    int64_t sq_of_sums = 0;
    for (int c = 0; c < C; ++c)
        sq_of_sums += p.sum[c] * p.sum[c];
    p.nvar = static_cast<double>(p.n * p.sumsq - sq_of_sums);

    if (method == MatchMethod::SqdiffNormed)
        return p;

    // Weights of the bound and their part means.
    double centre[4] = {0, 0, 0, 0};
    if (method == MatchMethod::CcoeffNormed)
        for (int c = 0; c < C; ++c)
            centre[c] = static_cast<double>(p.sum[c]) / static_cast<double>(p.n);
    auto weight = [&](int x, int y, int c) {
        return p.t[static_cast<size_t>(y) * row + x * C + c] - centre[c];
    };
    const Haystack::Cache& cache = hay.cache();
    p.nbx = cache.box.empty() ? 0 : p.w / BLOCK;
    p.nby = cache.box.empty() ? 0 : p.h / BLOCK;
    p.bounded = true;
    double spread = 0;
    for (int by = 0; by < p.nby; ++by)
        for (int bx = 0; bx < p.nbx; ++bx) {
            bool inner = true;
            for (int c = 0; c < C; ++c) {
                double s = 0;
                for (int y = by * BLOCK; y < (by + 1) * BLOCK; ++y)
                    for (int x = bx * BLOCK; x < (bx + 1) * BLOCK; ++x) {
                        s += weight(x, y, c);
                        if (p.masked && !p.m[static_cast<size_t>(y) * row + x * C + c])
                            inner = false;
                    }
                const double mean = s / (BLOCK * BLOCK);
                for (int y = by * BLOCK; y < (by + 1) * BLOCK; ++y)
                    for (int x = bx * BLOCK; x < (bx + 1) * BLOCK; ++x)
                        spread += (weight(x, y, c) - mean) * (weight(x, y, c) - mean);
                p.block_mean.push_back(static_cast<float>(mean));
                p.max_mean = std::max(p.max_mean, std::abs(mean));
            }
            p.inner.push_back(inner ? 1 : 0);
        }
    // The float means differ from the exact ones; the bound uses the float
    // ones, so the spread must be about them: widen it by their error.
    const int cover_w = p.nbx * BLOCK, cover_h = p.nby * BLOCK;
    p.rest_n = p.n - static_cast<int64_t>(cover_w) * cover_h;
    if (p.rest_n > 0) {
        for (int c = 0; c < C; ++c) {
            double s = 0;
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (x >= cover_w || y >= cover_h)
                        s += weight(x, y, c);
            p.rest_mean[c] = s / static_cast<double>(p.rest_n);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (x >= cover_w || y >= cover_h)
                        spread += (weight(x, y, c) - p.rest_mean[c]) * (weight(x, y, c) - p.rest_mean[c]);
        }
    }
    // Rounding the block means to float adds at most 16 * (mean * eps)^2 per
    // block and channel to the spread about them; a relative widening covers it.
    p.spread = spread * (1 + 1e-9) + static_cast<double>(p.block_mean.size()) * BLOCK * BLOCK
               * std::pow(p.max_mean * FLOAT_EPS, 2) * 4;
    p.terms = static_cast<int>(p.block_mean.size()) + p.nbx * p.nby;
    return p;
}

// Sums of one row of template positions over the template's 4x4 blocks:
// the weighted block sums (dot), the squared block sums (sq), the block sums
// of squares (energy) and those of the blocks wholly inside the mask (inside).
[[gnu::always_inline]] inline void block_row_impl(const Prepared& p, const Haystack::Cache& hc, int y, int nx, float* dot,
                           float* sq, float* energy, float* inside)
{
    std::fill(dot, dot + nx, 0.f);
    std::fill(sq, sq + nx, 0.f);
    std::fill(energy, energy + nx, 0.f);
    std::fill(inside, inside + nx, 0.f);
    const int C = p.channels;
    int b = 0;
    for (int by = 0; by < p.nby; ++by)
        for (int bx = 0; bx < p.nbx; ++bx, ++b) {
            const size_t at = static_cast<size_t>(y + by * BLOCK) * hc.bstride + bx * BLOCK;
            const float* e = hc.boxsq.data() + at;
            for (int x = 0; x < nx; ++x)
                energy[x] += e[x];
            if (p.inner[b])
                for (int x = 0; x < nx; ++x)
                    inside[x] += e[x];
            for (int c = 0; c < C; ++c) {
                const float wgt = p.block_mean[static_cast<size_t>(b) * C + c];
                const float* s = hc.box[c].data() + at;
                for (int x = 0; x < nx; ++x) {
                    dot[x] += wgt * s[x];
                    sq[x] += s[x] * s[x];
                }
            }
        }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void block_row_avx2(const Prepared& p, const Haystack::Cache& hc,
                                                        int y, int nx, float* dot, float* sq,
                                                        float* energy, float* inside)
{
    block_row_impl(p, hc, y, nx, dot, sq, energy, inside);
}
#endif

void block_row(const Prepared& p, const Haystack::Cache& hc, int y, int nx, float* dot, float* sq,
               float* energy, float* inside)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2)
        return block_row_avx2(p, hc, y, nx, dot, sq, energy, inside);
#endif
    block_row_impl(p, hc, y, nx, dot, sq, energy, inside);
}

// Exact sums of the template against the window at (x, y): sum of t*I, and
// (masked) the sum of I^2 under the mask.
void exact_sums(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot, int64_t& masked_sq)
{
    const int row = p.w * p.channels;
    dot = 0;
    masked_sq = 0;
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* a = p.t.data() + static_cast<size_t>(r) * row;
        const uint8_t* s = img.ptr<uint8_t>(y + r) + static_cast<size_t>(x) * p.channels;
        int32_t d = 0;
        for (int k = 0; k < row; ++k)
            d += static_cast<int32_t>(a[k]) * s[k];
        dot += d;
        if (p.masked) {
            const uint8_t* m = p.m.data() + static_cast<size_t>(r) * row;
            int32_t q = 0;
            for (int k = 0; k < row; ++k)
                q += static_cast<int32_t>(m[k]) * s[k] * s[k];
            masked_sq += q;
        }
    }
}

std::atomic<long> g_exact{0};
enum class Goal { Best, First, All };

struct Request {
    Goal goal = Goal::Best;
    double threshold = NO_CUTOFF;  // scores below it do not count
};

struct Found {
    bool any = false;
    double score = 0;
    cv::Point loc;
    std::vector<MatchResult> all;
};

// Whether a is a better answer than b for the method (ties go to the first in row-major order).
bool better(MatchMethod method, double a, cv::Point la, double b, cv::Point lb)
{
    if (a != b)
        return method == MatchMethod::SqdiffNormed ? a < b : a > b;
    return la.y != lb.y ? la.y < lb.y : la.x < lb.x;
}

void raise_to(std::atomic<double>& value, double candidate)
{
    double seen = value.load(std::memory_order_relaxed);
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
    }
}

struct Scan {
    const Prepared& p;
    const cv::Mat& img;
    const Haystack::Cache& hc;
    Request req;
    int nx, ny;
    std::atomic<bool> stop{false};
    std::atomic<double> shared_best{NO_CUTOFF};  // best score any stripe has found (maximising methods)

    Found rows(int y0, int y1)
    {
        Found out;
        const bool maximise = p.method != MatchMethod::SqdiffNormed;
        const bool use_bound = p.bounded && maximise;
        const bool blocks = use_bound && p.nbx > 0 && p.nby > 0;
        const int C = p.channels;
        const double n = static_cast<double>(p.n);
        const double margin = (p.terms + 8) * FLOAT_EPS * 2;
        const int cover_w = p.nbx * BLOCK, cover_h = p.nby * BLOCK;
        const bool rest = use_bound && p.rest_n > 0;
        const bool covered = rest && cover_w > 0 && cover_h > 0;
        // Scores compared against the float threshold may be this much below it.
        const double all_slack = req.goal == Goal::All ? 1e-6 : 0;

        // Per-row work arrays, one value per position of the row.
        std::vector<float> fbuf(blocks ? static_cast<size_t>(nx) * 4 : 0);
        float* dot = fbuf.data();
        float* sq = dot + (blocks ? nx : 0);
        float* energy = sq + (blocks ? nx : 0);
        float* inside = energy + (blocks ? nx : 0);
        std::vector<double> dbuf(static_cast<size_t>(nx) * (2 * C + 5));
        double* win[4];
        double* cov[4];
        for (int c = 0; c < C; ++c) {
            win[c] = dbuf.data() + static_cast<size_t>(c) * nx;
            cov[c] = dbuf.data() + static_cast<size_t>(C + c) * nx;
        }
        double* win_sq = dbuf.data() + static_cast<size_t>(2 * C) * nx;
        double* nvar_win = win_sq + nx;
        double* cov_sq = nvar_win + nx;
        double* bound = cov_sq + nx;
        double* limit = bound + nx;
        std::vector<uint8_t> verdict(nx);  // 0: ruled out, 1: exact score needed, 2: scores 0

        auto consider = [&](double s, int x, int y) {
            if (!(s >= req.threshold - all_slack) && maximise)
                return;
            if (req.goal == Goal::All) {
                if (static_cast<float>(s) >= static_cast<float>(req.threshold))
                    out.all.push_back({static_cast<double>(static_cast<float>(s)), {x, y}});
                return;
            }
            if (!out.any || better(p.method, s, {x, y}, out.score, out.loc)) {
                out.any = true;
                out.score = s;
                out.loc = {x, y};
                if (maximise)
                    raise_to(shared_best, s);
            }
            if (req.goal == Goal::First)
                stop.store(true, std::memory_order_relaxed);
        };

        for (int y = y0; y < y1; ++y) {
            if (stop.load(std::memory_order_relaxed))
                break;
            // Window sums of the row, exact.
            for (int c = 0; c < C; ++c)
                hc.rect_row(hc.isum[c], y, p.w, p.h, nx, win[c]);
            hc.rect_row(hc.isq, y, p.w, p.h, nx, win_sq);
            for (int x = 0; x < nx; ++x) {
                double ss = 0;
                for (int c = 0; c < C; ++c)
                    ss += win[c][x] * win[c][x];
                nvar_win[x] = n * win_sq[x] - ss;
            }
            for (int x = 0; x < nx; ++x) {
                const bool zero = p.method == MatchMethod::CcoeffNormed ? nvar_win[x] == 0 : p.masked && win_sq[x] == 0;
                verdict[x] = zero ? 2 : 1;
            }

            double cutoff = req.threshold - all_slack;
            if (req.goal == Goal::Best)
                cutoff = std::max({cutoff, out.any ? out.score : NO_CUTOFF,
                                   shared_best.load(std::memory_order_relaxed)});
            const bool prune = use_bound && cutoff > NO_CUTOFF
                               && (p.method == MatchMethod::CcoeffNormed || cutoff > 0);
            if (prune) {
                // Upper bound of each numerator from block sums, widened by the
                // rounding of the float sums; then the least numerator that
                // reaches the cutoff.
                if (blocks) {
                    block_row(p, hc, y, nx, dot, sq, energy, inside);
                    for (int x = 0; x < nx; ++x) {
                        double win_sum = 0;
                        for (int c = 0; c < C; ++c)
                            win_sum += win[c][x];
                        bound[x] = dot[x] + margin * p.max_mean * win_sum;
                        limit[x] = static_cast<double>(energy[x]) - static_cast<double>(sq[x]) / (BLOCK * BLOCK);
                    }
                } else {
                    std::fill(bound, bound + nx, 0.0);
                    std::fill(limit, limit + nx, 0.0);
                }
                if (rest) {
                    // The strips beyond the last whole block, as one part.
                    for (int c = 0; c < C; ++c) {
                        if (covered)
                            hc.rect_row(hc.isum[c], y, cover_w, cover_h, nx, cov[c]);
                        else
                            std::fill(cov[c], cov[c] + nx, 0.0);
                    }
                    if (covered)
                        hc.rect_row(hc.isq, y, cover_w, cover_h, nx, cov_sq);
                    else
                        std::fill(cov_sq, cov_sq + nx, 0.0);
                    const double rest_n = static_cast<double>(p.rest_n);
                    for (int x = 0; x < nx; ++x) {
                        double ss = 0;
                        for (int c = 0; c < C; ++c) {
                            const double r = win[c][x] - cov[c][x];
                            bound[x] += p.rest_mean[c] * r;
                            ss += r * r;
                        }
                        limit[x] += (win_sq[x] - cov_sq[x]) - ss / rest_n;
                    }
                }
                for (int x = 0; x < nx; ++x) {
                    double spread_win = std::max(limit[x], 0.0) + margin * win_sq[x];
                    spread_win = std::min(spread_win, nvar_win[x] / n);
                    bound[x] += std::sqrt(p.spread * spread_win) * (1 + 1e-12);
                }
                if (p.method == MatchMethod::CcoeffNormed) {
                    for (int x = 0; x < nx; ++x)
                        if (verdict[x] == 1 && bound[x] < (cutoff - 1e-9) * std::sqrt(p.nvar * nvar_win[x]) / n)
                            verdict[x] = 0;
                } else if (blocks) {
                    const double keep = 1 - margin;
                    const double a = static_cast<double>(p.sumsq);
                    for (int x = 0; x < nx; ++x) {
                        const double low = static_cast<double>(inside[x]) * keep;
                        if (verdict[x] == 1 && low > 0 && bound[x] < cutoff * std::sqrt(a * low) * (1 - 1e-12))
                            verdict[x] = 0;
                    }
                }
            }

            for (int x = 0; x < nx; ++x) {
                if (verdict[x] == 0)
                    continue;
                if (req.goal == Goal::First && stop.load(std::memory_order_relaxed))
                    break;
                if (verdict[x] == 2) {
                    // A flat window under TM_CCOEFF_NORMED scores 0 in OpenCV; a window
                    // black under the mask gives NaN there, which counts as 0.
                    consider(0.0, x, y);
                    continue;
                }
                int64_t d = 0, masked_sq = 0;
                g_exact.fetch_add(1, std::memory_order_relaxed);
                exact_sums(p, img, x, y, d, masked_sq);
                double s = 0;
                switch (p.method) {
                case MatchMethod::CcoeffNormed: {
                    double cross = 0;
                    for (int c = 0; c < C; ++c)
                        cross += static_cast<double>(p.sum[c]) * win[c][x];
                    const double num = n * static_cast<double>(d) - cross;
                    const double t = std::sqrt(p.nvar * nvar_win[x]);
                    // Exact sums keep |num| <= t; equality is a perfect (anti-)match.
                    s = std::abs(num) < t ? num / t : (std::abs(num) < t * 1.125 ? (num > 0 ? 1 : -1) : 0);
                    break;
                }
                case MatchMethod::CcorrNormed: {
                    const double denom = std::sqrt(static_cast<double>(p.sumsq) * static_cast<double>(masked_sq));
                    s = denom > 0 ? static_cast<double>(d) / denom : 0.0;
                    break;
                }
                case MatchMethod::SqdiffNormed: {
                    const double num = static_cast<double>(p.sumsq) + win_sq[x] - 2.0 * static_cast<double>(d);
                    const double t = std::sqrt(static_cast<double>(p.sumsq) * win_sq[x]);
                    s = num < t ? num / t : 1.0;
                    break;
                }
                }
                consider(s, x, y);
            }
        }
        return out;
    }
};

Found run(const Haystack& hay, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask, Request req)
{
    const Prepared p = prepare(hay, templ, method, mask);
    const cv::Mat& img = hay.image();
    const int nx = img.cols - p.w + 1, ny = img.rows - p.h + 1;

    // Templates whose score is the same everywhere.
    double constant = std::numeric_limits<double>::quiet_NaN();
    if (method == MatchMethod::CcoeffNormed && p.nvar == 0)
        constant = 1.0;  // a flat template: OpenCV scores every position 1
    if (p.masked && p.sumsq == 0)
        constant = 0.0;  // black under the mask: NaN in OpenCV, 0 here
    if (!std::isnan(constant)) {
        Found f;
        const bool counts = req.goal == Goal::All
            ? static_cast<float>(constant) >= static_cast<float>(req.threshold)
            : constant >= req.threshold;
        if (!counts)
            return f;
        f.any = true;
        f.score = constant;
        if (req.goal == Goal::All)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                    f.all.push_back({constant, {x, y}});
        return f;
    }

    Scan scan{p, img, hay.cache(), req, nx, ny};
    const int stripes = std::min(ny, std::max(1, cv::getNumThreads() * 4));
    std::vector<Found> parts(stripes);
    auto body = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            parts[i] = scan.rows(static_cast<int>(static_cast<int64_t>(ny) * i / stripes),
                                 static_cast<int>(static_cast<int64_t>(ny) * (i + 1) / stripes));
    };
    if (stripes == 1)
        body(cv::Range(0, 1));
    else
        cv::parallel_for_(cv::Range(0, stripes), body, stripes);

    if (getenv("MSTATS")) fprintf(stderr, "exact %ld of %d\n", g_exact.exchange(0), nx*ny);
    Found result;
    for (Found& part : parts) {
        if (req.goal == Goal::All) {
            result.all.insert(result.all.end(), part.all.begin(), part.all.end());
            continue;
        }
        if (part.any && (!result.any || better(method, part.score, part.loc, result.score, result.loc))) {
            result.any = true;
            result.score = part.score;
            result.loc = part.loc;
        }
    }
    result.any = result.any || !result.all.empty();
    return result;
}

void require_maximising(MatchMethod method)
{
    if (method == MatchMethod::SqdiffNormed)
        throw std::invalid_argument("threshold tests are for TM_CCOEFF_NORMED and TM_CCORR_NORMED");
}

}  // namespace

MatchResult best_match(const Haystack& haystack, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask)
{
    const Found f = run(haystack, templ, method, mask, {Goal::Best, NO_CUTOFF});
    return {f.score, f.loc};
}

std::optional<MatchResult> best_match_at_least(const Haystack& haystack, const cv::Mat& templ,
                                               MatchMethod method, double threshold, const cv::Mat& mask)
{
    require_maximising(method);
    const Found f = run(haystack, templ, method, mask, {Goal::Best, threshold});
    if (!f.any)
        return std::nullopt;
    return MatchResult{f.score, f.loc};
}

bool matches_at_least(const Haystack& haystack, const cv::Mat& templ, MatchMethod method, double threshold,
                      const cv::Mat& mask)
{
    require_maximising(method);
    return run(haystack, templ, method, mask, {Goal::First, threshold}).any;
}

std::vector<MatchResult> all_matches_at_least(const Haystack& haystack, const cv::Mat& templ,
                                              MatchMethod method, double threshold, const cv::Mat& mask)
{
    require_maximising(method);
    return run(haystack, templ, method, mask, {Goal::All, threshold}).all;
}

}  // namespace engine
