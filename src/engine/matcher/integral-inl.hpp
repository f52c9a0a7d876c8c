#pragma once
// The per-screenshot integral images and row sums, and the Haystack itself.
// Part of haystack.cpp's unit, included there after the stages it builds on;
// not a header of its own.

namespace engine {

namespace {

// Where image row y's sums go in each plane, and the row above them (zeros
// for row zero_row: a band's first, summed on its own); the sums' first
// column is 0.
template <int C>
[[gnu::always_inline]] inline void integral_row_start(uint32_t* planes, size_t plane, int stride, int y, int zero_row,
                                                      const uint32_t* zero, uint32_t** dst, const uint32_t** above) {
    for (int c = 0; c <= C; ++c) {
        dst[c] = planes + c * plane + static_cast<size_t>(y + 1) * stride;
        above[c] = y == zero_row ? zero : dst[c] - stride;
        dst[c][0] = 0;
    }
}

// The row sums of one image row (rows of the cache's row-sum planes), made
// with the integral images where they are wanted.
struct RowOut {
    uint16_t* sum[4] = {};
    int32_t* sq = nullptr;
};

// Where image row y's row sums go, when the cache's are wanted (rows not
// null); their first column is 0.
[[gnu::always_inline]] inline RowOut row_out(Haystack::Cache* rows, int C, int y) {
    RowOut out;
    if (!rows) return out;
    const size_t at = static_cast<size_t>(y) * rows->rstride;
    for (int c = 0; c < C; ++c) {
        out.sum[c] = rows->rowsum[c].get() + at;
        out.sum[c][0] = 0;
    }
    out.sq = rows->rowsq.get() + at;
    out.sq[0] = 0;
    return out;
}

// Pixels [from, to) of a row's integral sums, one by one, `run` holding the
// row's sums so far per plane (and with out.sq, its row sums).
template <int C>
[[gnu::always_inline]] inline void integral_pixels(const uint8_t* p, int from, int to, uint32_t* const* dst,
                                                   const uint32_t* const* above, uint32_t* run, const RowOut& out) {
    for (int x = from; x < to; ++x) {
        uint32_t q = 0;
        for (int c = 0; c < C; ++c) {
            const uint32_t v = p[x * C + c];
            run[c] += v;
            dst[c][x + 1] = above[c][x + 1] + run[c];
            q += v * v;
        }
        run[C] += q;
        dst[C][x + 1] = above[C][x + 1] + run[C];
        if (out.sq) {
            for (int c = 0; c < C; ++c) out.sum[c][x + 1] = static_cast<uint16_t>(run[c]);
            out.sq[x + 1] = static_cast<int32_t>(run[C]);
        }
    }
}

// Rows [first, last) of the integral images. With `alone`, the row above
// `first` is taken as 0 (the bands after the first get their offsets
// after); otherwise it is the plane's row above, made already.
template <int C>
[[gnu::always_inline]] inline void integral_rows_impl(const cv::Mat& img, uint32_t* planes, int stride, int first,
                                                      int last, Haystack::Cache* rows, bool alone) {
    const int W = img.cols;
    const size_t plane = static_cast<size_t>(img.rows + 1) * stride;
    std::vector<uint32_t> zero(alone ? static_cast<size_t>(stride) : 0, 0);
    for (int y = first; y < last; ++y) {
        uint32_t* dst[C + 1];
        const uint32_t* above[C + 1];
        integral_row_start<C>(planes, plane, stride, y, alone ? first : -1, zero.data(), dst, above);
        uint32_t run[C + 1] = {};
        integral_pixels<C>(img.ptr<uint8_t>(y), 0, W, dst, above, run, row_out(rows, C, y));
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The running sum of eight 32-bit lanes (wrapping, as the scalar sum).
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i running_sum8(__m256i v) {
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const __m256i low_total = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(3));
    return _mm256_add_epi32(v, _mm256_blend_epi32(_mm256_setzero_si256(), low_total, 0xF0));
}

// integral_rows_impl eight pixels at a time (1, 3 or 4 channels): each
// channel's bytes of eight pixels are spread to 32-bit lanes (two channels
// to the two 16-bit halves of one lane, whose sums over eight pixels stay
// below 2^16, so that they are summed along the row at once), summed along
// the row in the lanes, with the row's total so far, and added to the row
// above. The last pixels of a row, whose loads would pass its end, go one
// by one. The same sums, bit for bit.
template <int C>
__attribute__((target("avx2"))) void integral_rows_avx2(const cv::Mat& img, uint32_t* planes, int stride, int first,
                                                        int last, Haystack::Cache* rows, bool alone) {
    static_assert(C == 1 || C == 3 || C == 4);
    const int W = img.cols;
    const size_t plane = static_cast<size_t>(img.rows + 1) * stride;
    std::vector<uint32_t> zero(alone ? static_cast<size_t>(stride) : 0, 0);
    // Loads of 16 bytes at 0 and 12 (3 channels: pixels 0-3 and 4-7 at the
    // start of each half) or of 32 (4 channels) or 8 (1 channel).
    constexpr int reach = C == 3 ? 28 : C * 8;
    const int vector_end = W * C >= reach ? (W * C - reach) / C + 1 : 0;  // pixels x < vector_end start a load
    // Channels 2k and 2k + 1 of each pixel to the 16-bit halves of its lane
    // (with 3 channels, channel 2 alone).
    constexpr int PAIRS = (C + 1) / 2;
    __m256i pick[PAIRS];
    for (int k = 0; k < PAIRS; ++k) {
        alignas(32) int8_t m[32];
        for (int i = 0; i < 32; ++i) {
            const int c = 2 * k + (i % 4) / 2;
            m[i] = i % 2 == 0 && c < C ? static_cast<int8_t>(c + C * ((i % 16) / 4)) : int8_t{-1};
        }
        pick[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
    }
    const __m256i low16 = _mm256_set1_epi32(0xffff), last_lane = _mm256_set1_epi32(7);
    const __m256i low_halves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8,
                                                9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int y = first; y < last; ++y) {
        const uint8_t* p = img.ptr<uint8_t>(y);
        uint32_t* dst[C + 1];
        const uint32_t* above[C + 1];
        integral_row_start<C>(planes, plane, stride, y, alone ? first : -1, zero.data(), dst, above);
        const RowOut out = row_out(rows, C, y);
        __m256i carry[C + 1];
        for (int c = 0; c <= C; ++c) carry[c] = _mm256_setzero_si256();
        int x = 0;
        for (; x < vector_end; x += 8) {
            const uint8_t* at = p + static_cast<size_t>(x) * C;
            // Per plane, the running sums of the eight pixels alone.
            __m256i within[C + 1];
            if constexpr (C == 1) {
                const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
                // Values below 256 in 32-bit lanes: as 16-bit pairs (v, 0), madd squares them.
                within[0] = running_sum8(v);
                within[1] = running_sum8(_mm256_madd_epi16(v, v));
            } else {
                const __m256i bytes = C == 3 ? _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(at + 12),
                                                                   reinterpret_cast<const __m128i*>(at))
                                             : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
                // As 16-bit pairs, madd squares the two channels of a lane and adds them.
                __m256i q = _mm256_setzero_si256();
                for (int k = 0; k < PAIRS; ++k) {
                    const __m256i v = _mm256_shuffle_epi8(bytes, pick[k]);
                    q = _mm256_add_epi32(q, _mm256_madd_epi16(v, v));
                    const __m256i s = running_sum8(v);
                    within[2 * k] = _mm256_and_si256(s, low16);
                    if (2 * k + 1 < C) within[2 * k + 1] = _mm256_srli_epi32(s, 16);
                }
                within[C] = running_sum8(q);
            }
            for (int c = 0; c <= C; ++c) {
                const __m256i run = _mm256_add_epi32(within[c], carry[c]);
                carry[c] = _mm256_permutevar8x32_epi32(run, last_lane);
                const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above[c] + x + 1));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst[c] + x + 1), _mm256_add_epi32(up, run));
                if (!out.sq) continue;
                if (c == C) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.sq + x + 1), run);
                } else {
                    // The low 16 bits of each lane (the sums wrap), packed.
                    const __m256i low = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(run, low_halves), 0x08);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.sum[c] + x + 1), _mm256_castsi256_si128(low));
                }
            }
        }
        uint32_t run[C + 1];
        for (int c = 0; c <= C; ++c) run[c] = static_cast<uint32_t>(_mm256_cvtsi256_si32(carry[c]));
        integral_pixels<C>(p, x, W, dst, above, run, out);
    }
}
#endif

void integral_rows(const cv::Mat& img, uint32_t* planes, int stride, int first, int last, Haystack::Cache* rows,
                   bool alone) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) {
        switch (img.channels()) {
            case 1:
                return integral_rows_avx2<1>(img, planes, stride, first, last, rows, alone);
            case 3:
                return integral_rows_avx2<3>(img, planes, stride, first, last, rows, alone);
            case 4:
                return integral_rows_avx2<4>(img, planes, stride, first, last, rows, alone);
            default:
                break;
        }
    }
#endif
    switch (img.channels()) {
        case 1:
            return integral_rows_impl<1>(img, planes, stride, first, last, rows, alone);
        case 2:
            return integral_rows_impl<2>(img, planes, stride, first, last, rows, alone);
        case 3:
            return integral_rows_impl<3>(img, planes, stride, first, last, rows, alone);
        default:
            return integral_rows_impl<4>(img, planes, stride, first, last, rows, alone);
    }
}

}  // namespace

void Haystack::Cache::Integral::build(const cv::Mat& img, Cache* row_sums) {
    stride = img.cols + 1;
    if (row_sums) row_sums->allocate_rows();
    const int rows = img.rows + 1, C = img.channels();
    const size_t plane = static_cast<size_t>(rows) * stride;
    planes.reset(plane * (C + 1));
    for (int c = 0; c <= C; ++c) std::fill(planes.get() + c * plane, planes.get() + c * plane + stride, 0u);
    rows_ = img.rows;
    if (cv::getNumThreads() <= 1) {
        img_ = img;  // made as they are first needed
        row_sums_ = row_sums;
        built_.store(true, std::memory_order_release);
        return;
    }
    // Every row counts as made: no reader sees the planes before this
    // returns (they come through the once flag).
    made_.store(img.rows, std::memory_order_release);
    // In bands of image rows, each summed down from 0; then every band after
    // the first adds the last row of the bands above it.
    const int bands = std::max(1, std::min(img.rows / 32, cv::getNumThreads()));
    auto band_start = [&](int band) { return static_cast<int>(static_cast<int64_t>(img.rows) * band / bands); };
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        for (int band = r.start; band < r.end; ++band)
            integral_rows(img, planes.get(), stride, band_start(band), band_start(band + 1), row_sums, true);
    });
    if (bands == 1) {
        built_.store(true, std::memory_order_release);
        return;
    }
    std::vector<uint32_t> offsets(static_cast<size_t>(bands) * (C + 1) * stride, 0);
    auto offset = [&](int band, int c) { return offsets.data() + (static_cast<size_t>(band) * (C + 1) + c) * stride; };
    for (int band = 1; band < bands; ++band)
        for (int c = 0; c <= C; ++c) {
            const uint32_t* last = planes.get() + c * plane + static_cast<size_t>(band_start(band)) * stride;
            const uint32_t* before = offset(band - 1, c);
            uint32_t* out = offset(band, c);
            for (int x = 0; x < stride; ++x) out[x] = before[x] + last[x];
        }
    cv::parallel_for_(cv::Range(1, bands), [&](const cv::Range& r) {
        for (int band = r.start; band < r.end; ++band)
            for (int c = 0; c <= C; ++c) {
                const uint32_t* add = offset(band, c);
                for (int y = band_start(band) + 1; y <= band_start(band + 1); ++y) {
                    uint32_t* row = planes.get() + c * plane + static_cast<size_t>(y) * stride;
                    for (int x = 0; x < stride; ++x) row[x] += add[x];
                }
            }
    });
    built_.store(true, std::memory_order_release);
}

void Haystack::Cache::Integral::make_rows(int last) const {
    const std::lock_guard<std::mutex> lock(making_);
    const int from = made_.load(std::memory_order_relaxed);
    if (last <= from) return;  // another thread made them meanwhile
    // A few rows more than asked for: fewer, longer runs.
    last = std::min(rows_, std::max(last, from + 16));
    integral_rows(img_, planes.get(), stride, from, last, row_sums_, false);
    made_.store(last, std::memory_order_release);
}

void Haystack::Cache::allocate_rows() {
    rstride = width + 1;  // the integral images' stride
    for (int c = 0; c < channels; ++c) rowsum[c].reset(static_cast<size_t>(height) * rstride);
    rowsq.reset(static_cast<size_t>(height) * rstride);
}

void Haystack::Cache::build_rows(const Integral& ii) {
    ii.ready(height);
    allocate_rows();
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int c = 0; c <= channels; ++c) {
            const uint32_t* plane = ii.plane(c, height + 1);
            for (int y = rows.start; y < rows.end; ++y) {
                const uint32_t* above = plane + static_cast<size_t>(y) * rstride;
                const uint32_t* below = above + rstride;
                if (c < channels) {
                    uint16_t* dst = rowsum[c].get() + static_cast<size_t>(y) * rstride;
                    for (int x = 0; x < rstride; ++x) dst[x] = static_cast<uint16_t>(below[x] - above[x]);
                } else {
                    int32_t* dst = rowsq.get() + static_cast<size_t>(y) * rstride;
                    for (int x = 0; x < rstride; ++x) dst[x] = static_cast<int32_t>(below[x] - above[x]);
                }
            }
        }
    });
}

Haystack::Haystack(const cv::Mat& image) : image_(image), cache_(std::make_unique<Cache>()) {
    if (image.empty() || image.depth() != CV_8U || image.channels() > 4 || image.dims != 2)
        throw std::invalid_argument("haystack must be a non-empty 8-bit image with 1 to 4 channels");
}

Haystack::~Haystack() = default;
Haystack::Haystack(Haystack&&) noexcept = default;
Haystack& Haystack::operator=(Haystack&&) noexcept = default;

const Haystack::Cache& Haystack::cache(bool row_sums) const {
    std::call_once(cache_->once, [this] { cache_->build(image_); });
    if (row_sums)
        std::call_once(cache_->once_rows, [this] {
            // With the integral images when they are not made yet; else from them.
            Cache& c = *cache_;
            bool together = false;
            std::call_once(c.integral.once, [&] {
                c.integral.build(image_, &c);
                together = true;
            });
            if (!together) c.build_rows(c.integral);
        });
    return *cache_;
}

namespace {}  // namespace

}  // namespace engine
