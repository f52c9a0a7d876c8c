#pragma once
// The running sums of the template-sized windows of one row of positions.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace engine {

// Exact sums over the template-sized windows of one row of positions, kept
// as running column sums while a stripe of rows is scanned downwards.
class WindowSums {
public:
    WindowSums(const cv::Mat& img, int w, int h)
        : img_(img), w_(w), h_(h), c_(img.channels()), col_(static_cast<size_t>(img.cols) * (c_ + 1), 0) {}

    // Positions the sums at row y; moves down one row at a time from there.
    void start(int y) {
        std::fill(col_.begin(), col_.end(), 0);
        for (int r = y; r < y + h_; ++r) swap_rows(img_.ptr<uint8_t>(r), nullptr);
        y_ = y;
    }

    void next() {
        swap_rows(img_.ptr<uint8_t>(y_ + h_), img_.ptr<uint8_t>(y_));
        ++y_;
    }

    // Window sums per channel (win[c]) and of the squares of all channels,
    // as differences of prefix sums along the row: per channel in 32 bits,
    // wrapping (a window's sum fits, so its difference is right), and of the
    // squares in 64 bits.
    void row(int nx, double* const* win, double* win_sq) const {
        switch (c_) {
            case 1:
                return row_c<1>(nx, win, win_sq);
            case 2:
                return row_c<2>(nx, win, win_sq);
            case 3:
                return row_c<3>(nx, win, win_sq);
            default:
                return row_c<4>(nx, win, win_sq);
        }
    }

private:
    template <int C>
    void row_c(int nx, double* const* win, double* win_sq) const {
        const int W = img_.cols;
        const int32_t* col = col_.data();
        const int32_t* sq = col + static_cast<size_t>(W) * C;
        const size_t stride = static_cast<size_t>(W) + 1;
        prefix_.resize(stride * C);
        prefix_sq_.resize(stride);
        uint32_t* pre[C];
        uint32_t run[C];
        for (int c = 0; c < C; ++c) {
            pre[c] = prefix_.data() + stride * c;
            pre[c][0] = run[c] = 0;
        }
        int64_t* pre_sq = prefix_sq_.data();
        int64_t run_sq = 0;
        pre_sq[0] = 0;
        for (int x = 0; x < W; ++x) {
            for (int c = 0; c < C; ++c) {
                run[c] += static_cast<uint32_t>(col[x * C + c]);
                pre[c][x + 1] = run[c];
            }
            run_sq += sq[x];
            pre_sq[x + 1] = run_sq;
        }
        for (int c = 0; c < C; ++c) {
            double* out = win[c];
            const uint32_t* lo = pre[c];
            const uint32_t* hi = pre[c] + w_;
            for (int x = 0; x < nx; ++x) out[x] = static_cast<double>(static_cast<int32_t>(hi[x] - lo[x]));
        }
        for (int x = 0; x < nx; ++x) win_sq[x] = static_cast<double>(pre_sq[x + w_] - pre_sq[x]);
    }

    // Adds row `in` to the column sums and takes row `out` (if any) away.
    void swap_rows(const uint8_t* in, const uint8_t* out) {
        const int W = img_.cols, C = c_;
        if (!out) out = zeros(static_cast<size_t>(W) * C);
        update(in, out, W, C, col_.data(), col_.data() + static_cast<size_t>(W) * C);
    }

    template <int C>
    static void update_c(const uint8_t* __restrict in, const uint8_t* __restrict out, int W, int32_t* __restrict col,
                         int32_t* __restrict sq) {
        for (int i = 0; i < W * C; ++i) col[i] += in[i] - out[i];
        for (int x = 0; x < W; ++x) {
            int32_t d = 0;
            for (int c = 0; c < C; ++c) d += in[x * C + c] * in[x * C + c] - out[x * C + c] * out[x * C + c];
            sq[x] += d;
        }
    }

    static void update(const uint8_t* in, const uint8_t* out, int W, int C, int32_t* col, int32_t* sq) {
        switch (C) {
            case 1:
                return update_c<1>(in, out, W, col, sq);
            case 2:
                return update_c<2>(in, out, W, col, sq);
            case 3:
                return update_c<3>(in, out, W, col, sq);
            default:
                return update_c<4>(in, out, W, col, sq);
        }
    }

    const uint8_t* zeros(size_t n) {
        zeros_.resize(n, 0);
        return zeros_.data();
    }

    const cv::Mat& img_;
    int w_, h_, c_;
    int y_ = 0;
    // Sums over rows [y, y + h): per channel, interleaved as the pixels are,
    // then of the squares of all channels.
    std::vector<int32_t> col_;
    std::vector<uint8_t> zeros_;
    mutable std::vector<uint32_t> prefix_;
    mutable std::vector<int64_t> prefix_sq_;
};

}  // namespace engine
