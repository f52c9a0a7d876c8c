// Making the per-template plan: block placement, covers, strips, runs and the
// packed weights.
#include "engine/matcher/matcher.hpp"
#include "engine/matcher/plan.hpp"
#include "engine/matcher/prepare.hpp"
#include "engine/matcher/unit.hpp"

namespace engine {

namespace {

// Where the whole B x B blocks of a template go, `counts` saying which of
// its pixels count. Without a mask they lie on the template's own grid (the
// group bound needs that). With one they may lie anywhere, since the box
// images hold the block sums at every position: in bands of B rows, each
// band's blocks packed from the left, the bands placed so that they hold the
// most blocks. The fewer pixels the blocks leave over, the tighter the bound.
template <typename Counts>
std::vector<Prepared::Block> block_places(int w, int h, int B, const Counts& counts, bool packed) {
    std::vector<Prepared::Block> out;
    if (!packed) {
        for (int by = 0; by + B <= h; by += B)
            for (int bx = 0; bx + B <= w; bx += B) {
                bool whole = true;
                for (int y = by; y < by + B; ++y)
                    for (int x = bx; x < bx + B; ++x) whole = whole && counts(x, y);
                if (whole) out.push_back({bx, by});
            }
        return out;
    }
    // The blocks of the band at row y, packed from the left (as many as fit).
    auto band = [&](int y) {
        std::vector<Prepared::Block> blocks;
        for (int x = 0, open = 0; x < w; ++x) {
            bool column = true;
            for (int r = y; r < y + B; ++r) column = column && counts(x, r);
            open = column ? open + 1 : 0;
            if (open == B) {
                blocks.push_back({x - B + 1, y});
                open = 0;
            }
        }
        return blocks;
    };
    // most[y]: the most blocks in bands within rows [y, h).
    std::vector<int> most(static_cast<size_t>(h) + B + 1, 0), here(static_cast<size_t>(h) + 1, 0);
    for (int y = h - B; y >= 0; --y) here[y] = static_cast<int>(band(y).size());
    for (int y = h - 1; y >= 0; --y) most[y] = std::max(most[y + 1], y + B <= h ? here[y] + most[y + B] : 0);
    for (int y = 0; y + B <= h;) {
        if (here[y] > 0 && here[y] + most[y + B] == most[y]) {
            const std::vector<Prepared::Block> blocks = band(y);
            out.insert(out.end(), blocks.begin(), blocks.end());
            y += B;
        } else {
            ++y;
        }
    }
    return out;
}

// Calls chunk(y, at, done) for chunks of `width` values (at most a row's)
// that take each template row from its first non-zero weight on until its
// last one is taken: the
// chunk starts at value `at` of row y, and its values before `done` are an
// earlier chunk's. A chunk that would pass the row's end ends there
// instead, so nothing outside the window is read.
template <typename Chunk>
void weighted_chunks(const Prepared& p, int width, Chunk&& chunk) {
    const int row = p.w * p.channels;
    for (int y = 0; y < p.h; ++y) {
        const size_t first = static_cast<size_t>(y) * row;
        auto taken = [&](int i) { return p.t[first + i] != 0; };
        int a = 0, b = row;
        while (a < row && !taken(a)) ++a;
        while (b > a && !taken(b - 1)) --b;
        for (int done = a; done < b;) {
            const int at = std::min(done, row - width);
            chunk(y, at, done);
            done = at + width;
        }
    }
}

// The arguments' checks: what the plan and the scan take for granted.
void check_arguments(const cv::Mat& img, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask) {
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
        if (mask.depth() != CV_8U || mask.size() != templ.size() ||
            (mask.channels() != 1 && mask.channels() != templ.channels()))
            throw std::invalid_argument("mask must be 8-bit, template-sized, 1 or template channels");
    }
}

// The plan in the making: the stages below fill `p` in the order prepare
// calls them, each from what the ones before it left here. (A part of the
// plan is made from a value, emplace(Part{}): clang 14 finds the parts,
// nested in Prepared, not default-constructible there.)
struct Planner {
    const cv::Mat& img;  // the haystack
    Prepared p;
    int C = 0;    // channels
    int row = 0;  // values per template row
    int B = 0;    // the block side, once chosen
    // One plane says which pixels count when every channel of the mask agrees.
    std::vector<uint8_t> on;
    bool planar_mask = true;
    double centre[4] = {0, 0, 0, 0};  // subtracted from T for its weights
    // The whole blocks where they are placed, before the plan takes them.
    std::vector<Prepared::Block> placed;
    // Where the band of blocks holding row y starts (-1: no band holds it),
    // and whether the strips are aligned to the bands (see place_blocks).
    std::vector<int> band_at;
    bool aligned = false;
    std::vector<int> strip_of;  // per pixel, the strip holding it (-1: none)
    // The owners of every column and row, for overlapping blocks.
    std::vector<int> owner_x, owner_y;
    std::vector<uint8_t> in_block;  // per pixel, whether a whole block (or, for the cover, a pair) takes it
    double spread = 0;              // of the weights about their part means, so far

    Planner(const cv::Mat& haystack, const cv::Mat& templ, MatchMethod method) : img(haystack) {
        p.method = method;
        p.channels = C = templ.channels();
        p.w = templ.cols;
        p.h = templ.rows;
        p.n = static_cast<int64_t>(p.w) * p.h;
        // Unmasked TM_CCORR_NORMED is masked with a mask that counts everywhere:
        // OpenCV's zero-denominator score (0) is the NaN-to-0 rule's result too.
        p.masked = method == MatchMethod::CcorrNormed;
        row = p.w * C;
    }

    double weight(int x, int y, int c) const { return p.t[static_cast<size_t>(y) * row + x * C + c] - centre[c]; }
    bool counts(int x, int y) const { return on[static_cast<size_t>(y) * p.w + x] != 0; }
    // Whether block b takes pixel (x, y): overlapping blocks share pixels,
    // each weighing in the first block that holds it.
    bool held(const Prepared::Block& b, int x, int y) const {
        return !p.overlapped || (owner_x[x] == b.dx && owner_y[y] == b.dy);
    }
    int strip_at(const Prepared::Block& b) const { return strip_of[static_cast<size_t>(b.dy) * p.w + b.dx]; }
    // Whether a strip may start at row y: when the strips are aligned to
    // the bands, not inside a band, so that each band's blocks can lie in
    // one strip.
    bool may_start(int y) const { return !aligned || y >= p.h || band_at[y] < 0 || band_at[y] == y; }

    // The weights' channel means over the size x size block at (bx, by),
    // each as `round` gives it, and their spread about those (all channels).
    // (Only the pixels that `holds` weigh: the others weigh nothing. The
    // block's weights are gathered first, row by row, each pixel's `holds`
    // asked once.)
    template <typename Round, typename Holds>
    double block_moments(int bx, int by, int size, Round round, double* means, Holds holds) const {
        static_assert(LARGE_BLOCK >= BLOCK && LARGE_BLOCK >= ODD_BLOCK && LARGE_BLOCK >= PAIR_BLOCK,
                      "no block is larger than the large ones");
        double w[4][LARGE_BLOCK * LARGE_BLOCK];
        int count = 0;
        for (int y = by; y < by + size; ++y)
            for (int x = bx; x < bx + size; ++x, ++count) {
                const bool in = holds(x, y);
                for (int c = 0; c < C; ++c) w[c][count] = in ? weight(x, y, c) : 0.0;
            }
        double block_spread = 0;
        for (int c = 0; c < C; ++c) {
            double s = 0;
            for (int i = 0; i < count; ++i) s += w[c][i];
            const double mean = round(s / (size * size));
            double channel_spread = 0;
            for (int i = 0; i < count; ++i) channel_spread += (w[c][i] - mean) * (w[c][i] - mean);
            block_spread += channel_spread;
            means[c] = mean;
        }
        return block_spread;
    }
    static bool every(int, int) { return true; }
    static double exact(double v) { return v; }
    static double as_float(double v) { return static_cast<double>(static_cast<float>(v)); }

    void exact_values(const cv::Mat& templ, const cv::Mat& mask);
    void row_tails();
    void dot_chunks();
    void choose_block(bool unmasked, bool fine);
    bool boundable() const;
    void weights();
    void runs();
    void place_blocks();
    void spans();
    std::vector<size_t> form_strips(const std::vector<Prepared::Span>& merged);
    void strips();
    void strip_means(const std::vector<size_t>& ends);
    void block_strips();
    void overlap();
    void edges();
    void whole_blocks();
    void rest();
    void strip_rests();
    bool on_grid() const;
    void tiles(bool on_grid);
    void mask_spread();
    void cover();
    void cover_whole();
    void cover_pairs_and_pixels();
    void margin();
};

// T (under the mask) as integers, which of its values count, and its sums.
void Planner::exact_values(const cv::Mat& templ, const cv::Mat& mask) {
    p.t.resize(static_cast<size_t>(row) * p.h);
    if (p.masked) p.m.assign(static_cast<size_t>(row) * p.h, 1);
    on.assign(static_cast<size_t>(p.n), 1);
    for (int y = 0; y < p.h; ++y) {
        const uint8_t* src = templ.ptr<uint8_t>(y);
        const uint8_t* msk = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
        for (int x = 0; x < p.w; ++x) {
            for (int c = 0; c < C; ++c) {
                const size_t at = static_cast<size_t>(y) * row + x * C + c;
                uint8_t v = src[x * C + c];
                if (msk) {
                    const bool in = msk[mask.channels() == 1 ? x : x * C + c] != 0;
                    p.m[at] = in ? 1 : 0;
                    if (!in) v = 0;
                    if (c == 0)
                        on[static_cast<size_t>(y) * p.w + x] = in;
                    else if (on[static_cast<size_t>(y) * p.w + x] != in)
                        planar_mask = false;
                }
                p.t[at] = v;
                p.sum[c] += v;
                p.sumsq += static_cast<int64_t>(v) * v;
            }
        }
    }
    p.t16.assign(p.t.begin(), p.t.end());
    for (uint8_t v : p.m) p.m16.push_back(v ? -1 : 0);
    int64_t sq_of_sums = 0;
    for (int c = 0; c < C; ++c) sq_of_sums += p.sum[c] * p.sum[c];
    p.nvar = static_cast<double>(p.n * p.sumsq - sq_of_sums);
}

// The last 16 values of the rows that 16 does not divide, and the lanes of
// each channel (Prepared::t16_tail, channel16).
void Planner::row_tails() {
    if (row < 16) return;
    const int whole = row & ~15;
    // The last chunk of a row ends at the row's end; its lanes before
    // `covered` belong to the row's whole chunks and weigh nothing there.
    const int covered = whole == row ? 16 : 16 - (row - whole);
    if (whole != row) {
        p.t16_tail.assign(static_cast<size_t>(16) * p.h, 0);
        if (p.masked) p.m16_tail.assign(static_cast<size_t>(16) * p.h, 0);
        for (int y = 0; y < p.h; ++y)
            for (int j = covered; j < 16; ++j) {
                const size_t from = static_cast<size_t>(y) * row + row - 16 + j;
                p.t16_tail[static_cast<size_t>(y) * 16 + j] = p.t16[from];
                if (p.masked) p.m16_tail[static_cast<size_t>(y) * 16 + j] = p.m16[from];
            }
    }
    // Only the unmasked scores take the window's own sums.
    const int stride = whole + 16;
    p.channel16.assign(p.masked ? 0 : static_cast<size_t>(C) * stride, 0);
    for (int c = 0; c < C && !p.masked; ++c) {
        for (int k = 0; k < whole; ++k) p.channel16[static_cast<size_t>(c) * stride + k] = k % C == c;
        for (int j = covered; j < 16; ++j)
            p.channel16[static_cast<size_t>(c) * stride + whole + j] = (row - 16 + j) % C == c;
    }
}

// The dot product alone, in chunks of 16 over each row's weighted stretch.
void Planner::dot_chunks() {
    if (row < 16) return;
    const int whole = row & ~15;
    weighted_chunks(p, 16, [&](int y, int at, int done) {
        const int16_t* wt = p.t16.data() + static_cast<size_t>(y) * row;
        p.dot_at.push_back(static_cast<int32_t>(static_cast<size_t>(y) * img.step) + at);
        for (int j = 0; j < 16; ++j) p.dot_weights.push_back(at + j >= done ? wt[at + j] : 0);
    });
    // Kept where it saves chunks (rows whose ends weigh nothing, as
    // under a round mask): over whole rows, the row-by-row loop, built
    // for the row's length, is the faster.
    const size_t row_chunks = static_cast<size_t>(whole / 16 + (whole != row ? 1 : 0)) * p.h;
    if (p.dot_at.size() >= row_chunks || p.dot_at.size() > MAX_DOT_CHUNKS ||
        img.step * static_cast<size_t>(p.h) > size_t{1} << 30) {
        p.dot_at.clear();
        p.dot_weights.clear();
    }
}

// The side of the blocks.
//
// Large blocks only where they tile the template: blocks that cover it
// leave no rest, and the group bound needs none.
// Without a mask, blocks of ODD_BLOCK where they leave fewer pixels over
// than blocks of BLOCK (the bar anchor, 26 x 6: 12 instead of 60): the
// rest is bounded as one part, far more loosely than blocks are, or
// (TM_CCOEFF_NORMED) taken by blocks that overlap others the less.
// TM_CCOEFF_NORMED templates of at least 16 pixels a side take blocks
// of BLOCK all the same, whose last ones overlap where they leave a
// rest: fewer blocks, whose bounds by positions and by columns cost
// less and rule out as much (README.md, measurement log; blocks of 3
// that divide a template overlap nowhere, and its scan bounds no columns).
// The bar anchor, 6 high, is the faster with blocks of 3.
// TM_CCOEFF_NORMED templates of many blocks (the bars' fallback, 196 x
// 32: 392 of 4 x 4) take large blocks where their last ones, overlapping,
// still lie on the tiles' grid: a quarter as many blocks to bound
// (README.md, measurement log; icons were slower with them).
void Planner::choose_block(bool unmasked, bool fine) {
    const MatchMethod method = p.method;
    auto left_over = [&](int side) { return p.n - static_cast<int64_t>(p.w / side) * (p.h / side) * side * side; };
    const bool odd = unmasked && left_over(ODD_BLOCK) < left_over(BLOCK) &&
                     !(method == MatchMethod::CcoeffNormed && std::min(p.w, p.h) >= 16);
    const bool large_fit = (p.w % LARGE_BLOCK == 0 && p.h % LARGE_BLOCK == 0) ||
                           (method == MatchMethod::CcoeffNormed && p.w % TILE == 0 && p.h % TILE == 0 &&
                            static_cast<size_t>(p.w / BLOCK) * static_cast<size_t>(p.h / BLOCK) >= MIN_GROUP_BLOCKS);
    p.block = unmasked && !fine && std::min(p.w, p.h) >= 4 * LARGE_BLOCK && large_fit ? LARGE_BLOCK
              : odd                                                                   ? ODD_BLOCK
                                                                                      : BLOCK;
    B = p.block;
}

// Whether any bound serves: else the plan takes exact scores only.
bool Planner::boundable() const {
    return p.method != MatchMethod::SqdiffNormed && planar_mask && img.cols >= B && img.rows >= B;
}

// The bounds take T's weights: T centred per channel for TM_CCOEFF_NORMED,
// T under the mask for TM_CCORR_NORMED.
void Planner::weights() {
    p.bound.emplace(Prepared::BlockBound{});
    if (p.method == MatchMethod::CcoeffNormed)
        for (int c = 0; c < C; ++c) centre[c] = static_cast<double>(p.sum[c]) / static_cast<double>(p.n);
}

// The mask's runs, row by row, and the pixels that count.
void Planner::runs() {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w;) {
            if (!counts(x, y)) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < p.w && counts(x, y)) ++x;
            p.runs.push_back({y, x0, x});
            p.counted += x - x0;
        }
    if (p.counted == p.n) p.runs.clear();  // every pixel counts: the window sums serve
}

// Where the whole blocks go, and whether the strips align to their bands.
void Planner::place_blocks() {
    placed = block_places(
        p.w, p.h, B, [&](int x, int y) { return counts(x, y); }, p.counted < p.n);
    band_at.assign(static_cast<size_t>(p.h), -1);
    for (const Prepared::Block& b : placed)
        for (int k = 0; k < B; ++k) band_at[b.dy + k] = b.dy;
    // The strips are aligned where the rest is a sixth of the counted
    // pixels or more (small round masks): there the bound with one rest is
    // loose, and many positions need exact scores. Elsewhere the strips'
    // sums for the block bound cost more than they save (measured).
    aligned = (p.counted - static_cast<int64_t>(placed.size()) * B * B) * MIN_REST_SHARE >= p.counted;
}

// The runs merged into spans: a run that the next rows repeat is taken
// once with them.
void Planner::spans() {
    // A rectangle's sums are exact in the integral images' 32 bits while its
    // sum of squares stays below 2^31: taller ones are split.
    const int64_t max_area = ((int64_t{1} << 31) - 1) / (int64_t{C} * 255 * 255);
    // The runs come row by row, left to right; so do the spans that
    // reach the row above (open) and those that reach this one (next).
    std::vector<size_t> open, next;
    int run_row = -1;
    size_t j = 0;
    for (const Prepared::Run& r : p.runs) {
        if (r.dy != run_row) {
            open.swap(next);
            if (r.dy != run_row + 1) open.clear();
            next.clear();
            run_row = r.dy;
            j = 0;
        }
        while (j < open.size() && p.spans[open[j]].x0 < r.x0) ++j;
        if (j < open.size()) {
            Prepared::Span& above = p.spans[open[j]];
            if (above.x0 == r.x0 && above.x1 == r.x1 &&
                static_cast<int64_t>(above.dy1 + 1 - above.dy0) * (r.x1 - r.x0) <= max_area) {
                ++above.dy1;
                next.push_back(open[j++]);
                continue;
            }
        }
        next.push_back(p.spans.size());
        p.spans.push_back({r.dy, r.dy + 1, r.x0, r.x1});
    }
}

// The spans as the sums take them, and where the strips end.
//
// Only tall rectangles pay: they read the integral images, which the
// rows' own sums do not bring into the cache (README.md, measurement log). A rectangle starts and ends
// where a band may: the rows it shares with a band that it does not
// hold whole go as single rows. The single rows go first, the
// rectangles after them.
std::vector<size_t> Planner::form_strips(const std::vector<Prepared::Span>& merged) {
    p.spans.clear();
    std::vector<Prepared::Span> rects;
    for (const Prepared::Span& r : merged) {
        int dy0 = r.dy0, dy1 = r.dy1;
        while (dy0 < dy1 && !may_start(dy0)) ++dy0;
        while (dy1 > dy0 && !may_start(dy1)) --dy1;
        if (dy1 - dy0 < MIN_RECT_ROWS)
            dy0 = dy1 = r.dy1;
        else
            rects.push_back({dy0, dy1, r.x0, r.x1});
        for (int dy = r.dy0; dy < r.dy1; ++dy)
            for (int x0 = r.x0; x0 < r.x1 && (dy < dy0 || dy >= dy1); x0 += MAX_RUN16)
                p.spans.push_back({dy, dy + 1, x0, std::min(r.x1, x0 + MAX_RUN16)});
    }
    // The single rows in row order, so that each strip's are neighbours.
    std::sort(p.spans.begin(), p.spans.end(), [](const Prepared::Span& a, const Prepared::Span& b) {
        return a.dy0 != b.dy0 ? a.dy0 < b.dy0 : a.x0 < b.x0;
    });
    p.single_spans = p.spans.size();
    p.spans.insert(p.spans.end(), rects.begin(), rects.end());
    // A strip of single rows takes as many as have at most MAX_RUN16
    // pixels together, so that its sums fit 16 bits. It ends only
    // where a band may start, unless a band's rows alone have more.
    auto width = [&](size_t i) { return static_cast<int64_t>(p.spans[i].x1 - p.spans[i].x0); };
    std::vector<size_t> ends;
    int64_t pixels = 0;  // in the strip so far
    for (size_t i = 0; i < p.single_spans;) {
        // The spans up to the next row where a strip may start.
        size_t j = i;
        int64_t unit = 0;
        do unit += width(j++);
        while (j < p.single_spans && (p.spans[j].dy0 == p.spans[j - 1].dy0 || !may_start(p.spans[j].dy0)));
        for (size_t k = i; k < j; ++k) {
            if (pixels > 0 && pixels + (unit <= MAX_RUN16 && k == i ? unit : width(k)) > MAX_RUN16) {
                ends.push_back(k);
                pixels = 0;
            }
            pixels += width(k);
        }
        i = j;
    }
    if (p.single_spans > 0) ends.push_back(p.single_spans);
    for (size_t i = p.single_spans; i < p.spans.size(); ++i) ends.push_back(i + 1);
    return ends;
}

// The strips: aligned to the bands, they serve the block bound's strips,
// where there are few enough of them to pay; otherwise as wide as fit.
void Planner::strips() {
    const std::vector<Prepared::Span> merged = std::move(p.spans);
    std::vector<size_t> ends = form_strips(merged);
    if (aligned && ends.size() > MAX_REST_STRIPS) {
        aligned = false;
        ends = form_strips(merged);
    }
    if (!p.runs.empty()) strip_means(ends);
}

// T's means over each strip, and what the strip bound needs of them.
void Planner::strip_means(const std::vector<size_t>& ends) {
    double strip_spread = 0;
    for (size_t end : ends) {
        const size_t first = p.strip_end.empty() ? 0 : p.strip_end.back(), i = end - 1;
        // Spans [first, i] are a strip.
        int64_t count = 0;
        for (size_t j = first; j <= i; ++j)
            count += static_cast<int64_t>(p.spans[j].dy1 - p.spans[j].dy0) * (p.spans[j].x1 - p.spans[j].x0);
        for (int c = 0; c < C; ++c) {
            auto each = [&](auto&& f) {
                for (size_t j = first; j <= i; ++j)
                    for (int y = p.spans[j].dy0; y < p.spans[j].dy1; ++y)
                        for (int x = p.spans[j].x0; x < p.spans[j].x1; ++x)
                            f(static_cast<double>(p.t[static_cast<size_t>(y) * row + x * C + c]));
            };
            double total = 0;
            each([&](double v) { total += v; });
            const double mean = total / static_cast<double>(count);
            each([&](double v) { strip_spread += (v - mean) * (v - mean); });
            p.strip_mean.push_back(mean);
        }
        p.strip_inv_n.push_back(1.0 / static_cast<double>(count));
        p.strip_end.push_back(end);
    }
    // The bound's two sums over the strips are taken in float, from
    // window sums exact in float (below 2^24). Each term is within three
    // roundings of its exact value (T's mean or one over the strip's
    // pixels, and the products), and the sum adds at most one per term:
    // with the terms all positive, both sums are within (terms + 2)
    // roundings of their exact values, and this is twice that.
    const double slack = static_cast<double>(p.strip_end.size() * C + 2) * FLOAT_EPS;
    for (double m : p.strip_mean) p.strip_mean_f.push_back(static_cast<float>(m));
    for (double v : p.strip_inv_n) p.strip_inv_n_f.push_back(static_cast<float>(v));
    if (slack <= 1e-3) p.strip_bound = Prepared::StripBound{strip_spread * (1 + 1e-9), slack};
}

// Masked, with runs: the rest split by the strips, each strip's rest a
// part of its own, where every block lies in one strip. The blocks go
// strip by strip.
void Planner::block_strips() {
    strip_of.assign(static_cast<size_t>(p.n), -1);
    for (size_t s = 0, i = 0; s < p.strip_end.size(); i = p.strip_end[s++])
        for (size_t j = i; j < p.strip_end[s]; ++j)
            for (int y = p.spans[j].dy0; y < p.spans[j].dy1; ++y)
                for (int x = p.spans[j].x0; x < p.spans[j].x1; ++x)
                    strip_of[static_cast<size_t>(y) * p.w + x] = static_cast<int>(s);
    bool apart = aligned && !p.strip_end.empty() && p.strip_end.size() <= MAX_REST_STRIPS;
    for (const Prepared::Block& b : placed)
        for (int y = b.dy; y < b.dy + B; ++y)
            for (int x = b.dx; x < b.dx + B; ++x)
                apart = apart && strip_of[static_cast<size_t>(y) * p.w + x] == strip_at(b);
    if (!apart) return;
    p.strip_rests.emplace(Prepared::StripRests{});
    std::stable_sort(placed.begin(), placed.end(),
                     [&](const Prepared::Block& a, const Prepared::Block& b) { return strip_at(a) < strip_at(b); });
    for (size_t s = 0, k = 0; s < p.strip_end.size(); ++s) {
        while (k < placed.size() && strip_at(placed[k]) == static_cast<int>(s)) ++k;
        p.strip_rests->block_end.push_back(k);
    }
}

// An unmasked TM_CCOEFF_NORMED template whose sides the blocks do not
// divide (as the bar anchor) has no rest instead: a last column of
// blocks ends at its right edge and a last row at its bottom, over
// pixels that blocks before them hold already. Each pixel weighs in the
// first block that holds it and nothing in the others, so the blocks'
// terms still add up to the score's numerator, and each block's term is
// bounded from the window's own spread over the whole block (the roots).
void Planner::overlap() {
    if (p.method == MatchMethod::CcoeffNormed && !p.masked && p.w >= B && p.h >= B && (p.w % B != 0 || p.h % B != 0) &&
        placed.size() == static_cast<size_t>(p.w / B) * (p.h / B)) {
        placed.clear();
        for (int by = 0; by < p.h; by += B)
            for (int bx = 0; bx < p.w; bx += B) placed.push_back({std::min(bx, p.w - B), std::min(by, p.h - B)});
        p.overlapped = true;
    }
    if (!p.overlapped) return;
    edges();
    // (The owners of every column and row, looked up: the blocks' moments
    // ask for them pixel by pixel.)
    auto owner = [this](int v, int side) { return std::min(v / B * B, side - B); };
    for (int x = 0; x < p.w; ++x) owner_x.push_back(owner(x, p.w));
    for (int y = 0; y < p.h; ++y) owner_y.push_back(owner(y, p.h));
}

// The test of overlapping blocks' positions: the blocks on the grid, then
// the pixels they leave.
void Planner::edges() {
    Prepared::EdgeTest& e = p.edges.emplace(Prepared::EdgeTest{});
    const ptrdiff_t strides[2] = {img.cols - B + 1, img.cols};
    double roots = 0;
    for (int by = 0; by + B <= p.h; by += B)
        for (int bx = 0; bx + B <= p.w; bx += B) {
            double means[4];
            const double block_spread = block_moments(bx, by, B, as_float, means, every);
            e.at[0].push_back(by * strides[0] + bx);
            for (int c = 0; c < C; ++c) e.mean[0].push_back(static_cast<float>(means[c]));
            e.root.push_back(float_above(std::sqrt(block_spread * (1 + 1e-9))));
            roots += static_cast<double>(e.root.back()) * e.root.back();
        }
    const int grid_w = p.w / B * B, grid_h = p.h / B * B;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (x >= grid_w || y >= grid_h) {
                e.at[1].push_back(y * strides[1] + x);
                for (int c = 0; c < C; ++c) e.mean[1].push_back(static_cast<float>(weight(x, y, c)));
            }
    for (const std::vector<float>& means : e.mean)
        for (float m : means) e.max_mean = std::max(e.max_mean, std::abs(static_cast<double>(m)));
    e.spread_root = std::sqrt(roots) * (1 + 1e-9);
    // Every part adds C + 1 terms at most (each within a rounding of
    // float of its product), and the pixels' weights are within one of
    // their own: twice that per term, with some to spare.
    const size_t parts = e.at[0].size() + e.at[1].size();
    e.slack = 2.0 * static_cast<double>(parts * (C + 2) + 8) * FLOAT_EPS;
}

// The whole blocks: their means and roots, and which pixels they take.
void Planner::whole_blocks() {
    in_block.assign(static_cast<size_t>(p.n), 0);
    for (const Prepared::Block& at : placed) {
        const int bx = at.dx, by = at.dy;
        p.bound->blocks.push_back({bx, by});
        // The spread is taken about the float means the bound uses.
        double means[4];
        const double block_spread =
            block_moments(bx, by, B, as_float, means, [&](int x, int y) { return held(at, x, y); });
        for (int c = 0; c < C; ++c) {
            p.bound->block_mean.push_back(static_cast<float>(means[c]));
            p.bound->max_mean = std::max(p.bound->max_mean, std::abs(means[c]));
        }
        spread += block_spread;
        p.bound->block_root.push_back(float_above(std::sqrt(block_spread * (1 + 1e-9))));
        for (int y = by; y < by + B; ++y)
            for (int x = bx; x < bx + B; ++x) in_block[static_cast<size_t>(y) * p.w + x] = 1;
    }
}

// The pixels the blocks leave: as a part of each strip, or as one part.
void Planner::rest() {
    p.bound->rest_n = p.overlapped ? 0 : p.counted - static_cast<int64_t>(p.bound->blocks.size()) * B * B;
    if (p.bound->rest_n > 0 && p.strip_rests) {
        strip_rests();
    } else if (p.bound->rest_n > 0) {
        for (int c = 0; c < C; ++c) {
            double s = 0;
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (counts(x, y) && !in_block[static_cast<size_t>(y) * p.w + x]) s += weight(x, y, c);
            p.bound->rest_mean[c] = s / static_cast<double>(p.bound->rest_n);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (counts(x, y) && !in_block[static_cast<size_t>(y) * p.w + x])
                        spread += (weight(x, y, c) - p.bound->rest_mean[c]) * (weight(x, y, c) - p.bound->rest_mean[c]);
        }
    } else {
        p.strip_rests.reset();  // no rest to split
    }
    p.bound->spread = spread * (1 + 1e-9);
}

// Each strip's rest, its T's means rounded to float as the bound takes
// them, the spread about those.
void Planner::strip_rests() {
    for (size_t s = 0; s < p.strip_end.size(); ++s) {
        int64_t count = 0;
        double total[4] = {0, 0, 0, 0};
        auto rest_of_strip = [&](auto&& f) {
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    const size_t at = static_cast<size_t>(y) * p.w + x;
                    if (strip_of[at] == static_cast<int>(s) && !in_block[at]) f(x, y);
                }
        };
        rest_of_strip([&](int x, int y) {
            ++count;
            for (int c = 0; c < C; ++c) total[c] += weight(x, y, c);
        });
        float mean[4] = {0, 0, 0, 0};
        for (int c = 0; c < C; ++c) {
            mean[c] = count > 0 ? static_cast<float>(total[c] / static_cast<double>(count)) : 0.0f;
            p.strip_rests->mean.push_back(mean[c]);
            p.bound->max_mean = std::max(p.bound->max_mean, std::abs(static_cast<double>(mean[c])));
        }
        p.strip_rests->inv_n.push_back(count > 0 ? static_cast<float>(1.0 / static_cast<double>(count)) : 0.0f);
        rest_of_strip([&](int x, int y) {
            for (int c = 0; c < C; ++c) spread += (weight(x, y, c) - mean[c]) * (weight(x, y, c) - mean[c]);
        });
    }
}

// Whether the blocks cover the template on the grid of the block size.
// (A template narrower or shorter than a block has no blocks, on the grid
// or off it.)
bool Planner::on_grid() const {
    bool grid = !p.bound->blocks.empty() &&
                static_cast<int64_t>(p.bound->blocks.size()) == static_cast<int64_t>(p.h / B) * (p.w / B);
    for (const Prepared::Block& b : p.bound->blocks)
        grid = grid && b.dx % B == 0 && b.dy % B == 0 && b.dx + B <= p.w && b.dy + B <= p.h;
    return grid;
}

// The tile bound and its packed words.
//
// The tile bound takes templates that the blocks cover on the grid of
// the block size (every unmasked template whose sides the size divides),
// a multiple of the tile's side, and those whose last blocks overlap
// the ones before (off the grid: they take the tiles' pools with their
// neighbours).
// For blocks of BLOCK, the packed words too (Prepared::packed).
// A block's term of the numerator is at most T's block sums
// times the window's over B^2, plus T's root times the window's
// (Cauchy-Schwarz about both means). T's sums s_bc are rounded
// to integers q_bc (|q| <= 4080, as the window's sums, in 16
// bits), 4 times its roots and the window's up to integers:
// the packed terms over 16 are the bound's but for the sum of
// (s_bc - q_bc) S_bc / 16 over the blocks and channels. With
// m_c the window's mean of channel c, that is the sum over c of
// shift_c m_c, shift_c the sum of s_bc - q_bc over the blocks,
// plus the sum of (s_bc - q_bc) (S_bc - 16 m_c) / 16, at most
// 1/32 times the sum of |S_bc - 16 m_c|: by Cauchy-Schwarz at
// most the root of (blocks * C) times the root of the sum of
// their squares, each at most 16 times the spread of its
// block's pixels about m_c; a pixel lies in `cover` blocks at
// most, so that sum is at most 16 cover times the window's
// spread about its means, nvar_W / n.
void Planner::tiles(bool on_grid) {
    if (p.method != MatchMethod::CcoeffNormed || p.bound->rest_n != 0 || p.counted != p.n ||
        !(on_grid || p.overlapped) || B % TILE != 0)
        return;
    Prepared::TilePlan& tiles = p.tiles.emplace(Prepared::TilePlan{});
    const bool packs = B == BLOCK;
    if (packs) p.packed.emplace(Prepared::Packed{});
    const ptrdiff_t stride = img.cols - B + 1;
    std::vector<uint8_t> in(packs ? static_cast<size_t>(p.n) : 0, 0);  // blocks over each pixel
    double largest = 0, mean_total = 0;
    // The blocks off the grid, packed after those on it.
    std::vector<ptrdiff_t> off_at;
    std::vector<uint32_t> off_words;
    for (const Prepared::Block& b : p.bound->blocks) {
        double means[4];
        const double block_spread =
            block_moments(b.dx, b.dy, B, exact, means, [&](int x, int y) { return held(b, x, y); });
        for (int c = 0; c < C; ++c) {
            tiles.mean.push_back(static_cast<float>(means[c]));
            largest = std::max(largest, std::abs(means[c]));
            mean_total += std::abs(means[c]);
        }
        tiles.root.push_back(float_above(std::sqrt(block_spread * (1 + 1e-9))));
        if (!packs) continue;
        const bool grid = !p.edges || (b.dx % B == 0 && b.dy % B == 0);
        uint32_t values[8] = {};
        for (int c = 0; c < C; ++c) {
            const double sum = means[c] * B * B;
            const double q = std::nearbyint(sum);
            p.packed->shift[c] += sum - q;
            if (grid) p.packed->grid_shift[c] += sum - q;
            values[c] = static_cast<uint16_t>(static_cast<int16_t>(q));
        }
        values[C] = static_cast<uint32_t>(std::ceil(4.0 * std::sqrt(block_spread) * (1 + 1e-9)));
        (grid ? p.packed->at : off_at).push_back(b.dy * stride + b.dx);
        for (int j = 0; j < packed_words(C); ++j)
            (grid ? p.packed->words : off_words).push_back(values[2 * j] | values[2 * j + 1] << 16);
        for (int y = b.dy; y < b.dy + B; ++y)
            for (int x = b.dx; x < b.dx + B; ++x) ++in[static_cast<size_t>(y) * p.w + x];
    }
    if (packs) {
        const double cover = *std::max_element(in.begin(), in.end());
        p.packed->rest =
            std::sqrt(static_cast<double>(p.bound->blocks.size()) * C * 16.0 * cover / static_cast<double>(p.n)) /
            32.0 * (1 + 1e-9);
        // The blocks on the grid cover each pixel once at most.
        p.packed->grid = p.packed->at.size();
        p.packed->grid_rest =
            std::sqrt(static_cast<double>(p.packed->grid) * C * 16.0 / static_cast<double>(p.n)) / 32.0 * (1 + 1e-9);
        p.packed->at.insert(p.packed->at.end(), off_at.begin(), off_at.end());
        p.packed->words.insert(p.packed->words.end(), off_words.begin(), off_words.end());
    }
    tiles.weight_energy = p.nvar / static_cast<double>(p.n);
    // The sums of the bound have at most n * C terms of at most
    // largest * 255 * B^2; double rounding stays far below this. The
    // block sums times the float means are added in float, TILE_CHUNK
    // blocks at a time: with the means' own rounding, that is at most
    // (TILE_CHUNK * C + 2) roundings of float of the sum of the terms'
    // sizes, at most mean_total * 255 * B^2.
    tiles.slack = 1e-10 * static_cast<double>(p.n) * C * 255.0 * (largest + 1) +
                  2.0 * (TILE_CHUNK * C + 2) * FLOAT_EPS * mean_total * 255.0 * B * B;
}

// Masked: T's spread under the mask about its channel means.
void Planner::mask_spread() {
    if (!p.masked) return;
    double squares_of_sums = 0;
    for (int c = 0; c < C; ++c) squares_of_sums += static_cast<double>(p.sum[c]) * static_cast<double>(p.sum[c]);
    p.mask_spread =
        std::max(0.0, static_cast<double>(p.sumsq) - squares_of_sums / static_cast<double>(p.counted)) * (1 + 1e-9);
}

// The cover of a mask with runs: the whole blocks, pairs packed into
// what they leave, then single pixels.
void Planner::cover() {
    if (!p.masked || p.runs.empty() || B != BLOCK) return;
    p.cover.emplace(Prepared::CoverPlan{});
    cover_whole();
    cover_pairs_and_pixels();
}

// The cover's whole blocks row by row, in bands of the same row, with
// their packed words.
void Planner::cover_whole() {
    Prepared::CoverPlan& plan = *p.cover;
    const ptrdiff_t stride = img.cols - Cover::SIZE[Cover::Whole] + 1;
    auto value = [&](int x, int y, int c) { return p.t[static_cast<size_t>(y) * row + x * C + c]; };
    int64_t inside = 0;  // T's energy in the whole blocks
    std::vector<size_t> order(p.bound->blocks.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return p.bound->blocks[a].dy != p.bound->blocks[b].dy ? p.bound->blocks[a].dy < p.bound->blocks[b].dy
                                                              : p.bound->blocks[a].dx < p.bound->blocks[b].dx;
    });
    plan.pair_row = static_cast<size_t>(COVER_STRIP + p.w);
    for (size_t k : order) {
        const Prepared::Block& b = p.bound->blocks[k];
        const Prepared::CoverBand* band = plan.bands.empty() ? nullptr : &plan.bands.back();
        if (!band || band->dy != b.dy || band->dx + static_cast<int>(band->end - band->begin) * B != b.dx ||
            band->end - band->begin == MAX_BAND_BLOCKS)
            plan.bands.push_back({b.dy, b.dx, plan.at[Cover::Whole].size(), plan.at[Cover::Whole].size()});
        ++plan.bands.back().end;
        plan.at[Cover::Whole].push_back(b.dy * stride + b.dx);
        plan.pair_at.push_back(b.dy * static_cast<ptrdiff_t>(plan.pair_row) + b.dx);
        plan.pair_reach = std::max(plan.pair_reach, b.dx);
        uint32_t values[8] = {};  // T's block sums, then 4 times its root rounded up
        for (int y = b.dy; y < b.dy + B; ++y)
            for (int x = b.dx; x < b.dx + B; ++x)
                for (int c = 0; c < C; ++c) {
                    inside += value(x, y, c) * value(x, y, c);
                    values[c] += value(x, y, c);
                }
        values[C] = static_cast<uint32_t>(std::ceil(4.0 * static_cast<double>(p.bound->block_root[k])));
        for (int j = 0; j < packed_words(C); ++j) plan.words.push_back(values[2 * j] | values[2 * j + 1] << 16);
    }
    plan.loose_energy = static_cast<double>(p.sumsq - inside);
}

// The cover's pairs packed into what the whole blocks leave, then the
// pixels left.
void Planner::cover_pairs_and_pixels() {
    Prepared::CoverPlan& plan = *p.cover;
    auto stride = [&](int part) { return static_cast<ptrdiff_t>(img.cols - Cover::SIZE[part] + 1); };
    auto value = [&](int x, int y, int c) { return p.t[static_cast<size_t>(y) * row + x * C + c]; };
    auto loose = [&](int x, int y) { return counts(x, y) && !in_block[static_cast<size_t>(y) * p.w + x]; };
    for (const Prepared::Block& b : block_places(p.w, p.h, PAIR_BLOCK, loose, true)) {
        plan.at[Cover::Pairs].push_back(b.dy * stride(Cover::Pairs) + b.dx);
        double means[4];
        const double pair_spread = block_moments(b.dx, b.dy, PAIR_BLOCK, exact, means, every);
        for (int c = 0; c < C; ++c) plan.mean[Cover::Pairs].push_back(static_cast<float>(means[c]));
        plan.root[Cover::Pairs].push_back(float_above(std::sqrt(pair_spread * (1 + 1e-9))));
        for (int y = b.dy; y < b.dy + PAIR_BLOCK; ++y)
            for (int x = b.dx; x < b.dx + PAIR_BLOCK; ++x) in_block[static_cast<size_t>(y) * p.w + x] = 1;
    }
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (loose(x, y)) {
                plan.at[Cover::Pixels].push_back(y * stride(Cover::Pixels) + x);
                for (int c = 0; c < C; ++c) {
                    plan.mean[Cover::Pixels].push_back(static_cast<float>(value(x, y, c)));
                    plan.pixel_energy += static_cast<double>(value(x, y, c)) * value(x, y, c);
                }
            }
}

// The relative rounding allowance of the block bound's float sums.
void Planner::margin() {
    const size_t terms = p.bound->blocks.size() * (C + 1) + p.runs.size() * (C + 1) + 16 +
                         (p.strip_rests ? p.strip_end.size() * C * 2 : 0);
    p.bound->margin = static_cast<double>(terms) * FLOAT_EPS * 4;
    // Overlapping blocks take a pixel's value into the block sums up to
    // four times (twice across, twice down): so many times the window's sum
    // bounds the block sums that the allowance is taken of.
    if (p.overlapped) p.bound->margin *= (p.w % B != 0 ? 2 : 1) * (p.h % B != 0 ? 2 : 1);
}

}  // namespace

Prepared matcher::prepare(const Haystack& hay, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask,
                          bool fine) {
    check_arguments(hay.image(), templ, method, mask);
    Planner plan(hay.image(), templ, method);
    // The exact score's part.
    plan.exact_values(templ, mask);
    plan.row_tails();
    plan.dot_chunks();
    plan.choose_block(mask.empty(), fine);
    if (!plan.boundable()) return std::move(plan.p);  // exact scores only

    // The bounds' parts.
    plan.weights();
    plan.runs();
    plan.place_blocks();
    plan.spans();
    plan.strips();
    plan.block_strips();
    plan.overlap();
    plan.whole_blocks();
    plan.rest();
    const bool on_grid = plan.on_grid();
    plan.tiles(on_grid);
    plan.mask_spread();
    plan.cover();
    plan.margin();
    return std::move(plan.p);
}

}  // namespace engine
