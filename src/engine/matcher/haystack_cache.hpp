#pragma once
// The per-screenshot sums that every template matched against one haystack
// shares (Haystack::Cache): made by haystack.cpp, read by the scan.

#include "engine/matcher/matcher.hpp"
#include "engine/matcher/pools.hpp"
#include "engine/matcher/tuning.hpp"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace engine {

// Running sums of one haystack, shared by every template matched against it.
struct Haystack::Cache {
    std::once_flag once, once_rows;  // dimensions, row sums
    // Row prefix sums (width + 1 per row), per channel and of the squares of
    // all channels: sums over the runs of a template's mask.
    // The sums per channel are kept in 16 bits, wrapping: a run's sum is
    // the wrapped difference of two, right while it fits 16 bits (runs of
    // at most MAX_RUN16 pixels).
    int rstride = 0;
    matcher::PooledArray<uint16_t> rowsum[4];
    matcher::PooledArray<int32_t> rowsq;

    // Made from the integral images: each row's prefix sums are the
    // difference of two of their rows (wrapping, and exact: a row's sums
    // fit 31 bits).
    struct Integral;
    void build_rows(const Integral& ii);
    void allocate_rows();

    int width = 0, height = 0, channels = 0;

    // Integral images, (height + 1) x (width + 1) per plane: per channel,
    // then of the squares of all channels. In 32 bits that wrap: a window's
    // sum is the wrapped difference of its four corners, right while the
    // sum fits 32 bits.
    //
    // On one thread the rows are summed as the scans first need them (in
    // order, each row from the one above), so that the scans read them
    // while they are still in the processor's caches; with more threads
    // they are all made at once, in bands in parallel. Readers make sure
    // of the rows they read with ready().
    struct Integral {
        std::once_flag once;
        int stride = 0;
        matcher::PooledArray<uint32_t> planes;
        const uint32_t* plane(int c, int rows) const { return planes.get() + static_cast<size_t>(c) * rows * stride; }
        // With `row_sums`, the cache's row sums come along (made with the
        // same running sums).
        void build(const cv::Mat& img, Cache* row_sums = nullptr);
        // Makes sure the sums of image rows [0, last) are made (plane rows
        // [0, last]); waits while another thread makes them.
        void ready(int last) const {
            last = std::min(last, rows_);
            if (last > made_.load(std::memory_order_acquire)) make_rows(last);
        }

        // Whether the planes are set up (made, or made as they are first
        // needed): the box rows then come from them (see Boxes::allocate).
        bool built() const { return built_.load(std::memory_order_acquire); }

    private:
        void make_rows(int last) const;
        std::atomic<bool> built_{false};
        mutable std::mutex making_;
        mutable std::atomic<int> made_{0};  // image rows summed
        int rows_ = 0;                      // of the image
        cv::Mat img_;                       // its rows are summed from (one thread)
        Cache* row_sums_ = nullptr;
    };
    mutable Integral integral;

    const Integral& integral_of(const cv::Mat& img) const {
        std::call_once(integral.once, [&] { integral.build(img); });
        return integral;
    }

    void build(const cv::Mat& img) {
        width = img.cols;
        height = img.rows;
        channels = img.channels();
    }

    struct Tiles;
    // Box rows from row `first` on, one stride of the box planes apart: the
    // box planes' own (first 0), or a band of them made apart.
    struct BoxRows {
        const float* box[4] = {};
        const float* boxsq = nullptr;
        int first = 0;
        bool apart = false;
        size_t at(int y, int bstride) const { return static_cast<size_t>(y - first) * bstride; }
    };
    // Box images of one block size: per channel sums and sums of squares
    // (all channels) over the blocks at every position, from the integral
    // images or from the single pixels' (see allocate). Single pixels keep
    // their channels' values as bytes (value, not box), a quarter of the
    // floats' memory, and the sums of squares as floats. Made in bands of
    // BAND box rows as the scans first need them, so that the scans read
    // them while they are still in the processor's caches (and a scan that
    // ends early needs few); readers make sure of the rows they read with
    // ready().
    struct Boxes {
        std::once_flag once;
        int size = 0, bstride = 0, brows = 0;  // (height - size + 1) x (width - size + 1)
        // Left uninitialised until made: the planes are large and every
        // value is written.
        matcher::PooledArray<float> planes;
        float* box[4] = {};
        float* boxsq = nullptr;
        matcher::PooledArray<uint8_t> values;
        uint8_t* value[4] = {};
        static constexpr int BAND = 16;
        // The box rows come from the integral images `ii` where a scan has
        // set those up (for its window sums), else from the single pixels'
        // planes (`pixels`): the integral images would cost more to make
        // than the box rows cost to sum from the pixels (README.md,
        // measurement log). Single pixels' come from the image (both null).
        void allocate(const Integral* ii, const Boxes* pixels, const cv::Mat& img, int size);
        // Makes sure box rows [first, last) are made; waits for any that
        // another thread is making. Single pixels' sums of squares only
        // with `squares` (a test that reads the values alone needs none).
        void ready(int first, int last, bool squares = true) const;
        int channels() const { return channels_; }
        BoxRows rows() const { return {{box[0], box[1], box[2], box[3]}, boxsq, 0}; }
        // Whether the band of box row y is made.
        bool band_ready(int y) const { return band_made_[y / BAND].load(std::memory_order_acquire) == 2; }
        // Box rows [first, last) made apart, into `room` (the planes keep
        // nothing).
        BoxRows rows_apart(int first, int last, std::vector<float>& room) const;
        // The integral images the rows come from, where they do.
        const Integral* integral_source() const { return integral_ && integral_->built() ? integral_ : nullptr; }

    private:
        // Box rows [first, last) into the planes `out` (from their row
        // out_first on).
        void make_rows(int first, int last, float* const* out, int out_first) const;
        // Per band, 0: not made, 1: being made, 2: made.
        std::unique_ptr<std::atomic<uint8_t>[]> band_made_;
        std::unique_ptr<std::atomic<uint8_t>[]> squares_made_;  // single pixels: the same for the squares
        const Integral* integral_ = nullptr;                    // what the rows come from
        const Boxes* pixels_ = nullptr;
        cv::Mat img_;  // (single pixels: the image's own rows)
        int channels_ = 0;
    };
    // Made on first use, for the block sizes the bounds use (the small
    // ones and single pixels cover what the blocks leave of a mask).
    mutable Boxes boxes[5];
    // Where a block size's boxes and tiles lie in their arrays.
    static int slot(int size) {
        return size == BLOCK ? 0 : size == LARGE_BLOCK ? 1 : size == ODD_BLOCK ? 2 : size == PAIR_BLOCK ? 3 : 4;
    }

    // The boxes of a block size, none of their rows made yet (ready()
    // makes them).
    const Boxes& boxes_of(const cv::Mat& img, int size) const {
        Boxes& b = boxes[slot(size)];
        std::call_once(b.once, [&] {
            if (size == PIXEL_BLOCK)
                b.allocate(nullptr, nullptr, img, size);
            else
                b.allocate(&integral, &boxes_of(img, PIXEL_BLOCK), img, size);
        });
        return b;
    }

    // The block sums pooled over tiles of TILE x TILE block positions: per
    // channel the largest (hi) and smallest (lo) sum, and the square root of
    // the largest spread of the pixels of a block about the block's own
    // mean (all channels), rounded up to float.
    // A template's blocks lie on its own grid of the block size, a multiple
    // of TILE, so the positions of a tile meet every block in one tile (the
    // overlapping last blocks of a template whose sides the size does not
    // divide are taken at the next place on the grid: see on_tile_grid).
    struct Tiles {
        std::once_flag once;
        int tw = 0, th = 0;                // tiles across and down the box planes
        matcher::TileValues hi[4], lo[4];  // block sums: integers, exact in float
        matcher::TileValues root;
        // And per block position (laid out as the box planes): the square
        // root of the spread of the block's pixels about its own means,
        // rounded up to float. Only bounds with a low cutoff need them.
        // Made with the tiles when such a bound is the first to ask for the
        // tiles, else row by row as scans first need them (a scan that ends
        // early needs few); per box row, 0: not made, 1: being made, 2: made.
        std::once_flag roots_once;
        matcher::PooledArray<float> roots;
        std::unique_ptr<std::atomic<uint8_t>[]> roots_made;
        bool pool_roots = false;  // the pooling makes them, from the spreads it has at hand
        // Set by a scan that will bound nearly every row from the packed
        // sums (a low threshold): the pooling then packs the rows whose
        // roots it makes too, while they are in the processor's caches.
        std::atomic<bool> pool_packed{false};
        void allocate_roots(int bstride, int brows);
        // Makes box rows [first, last) of the roots, but those made already;
        // waits for any that another thread is making.
        void make_roots(const Boxes& boxes, int first, int last) const;
        // For the sums by 16-bit multiply-adds (a cover's whole blocks): per
        // block position, the block sums per channel and then four times
        // the root of the spread rounded up to an integer (below 4096),
        // as pairs of 16-bit lanes in words of 32 bits: word plane j holds
        // values 2j and 2j + 1 (packed_words() planes, laid out as the box
        // planes; a lane past the values is 0). Made row by row, with the
        // roots under them, as scans first need them; per box row, 0: not
        // made, 1: being made, 2: made.
        std::once_flag packed_once;
        matcher::PooledArray<uint32_t> packed;
        std::unique_ptr<std::atomic<uint8_t>[]> packed_made;
        size_t packed_plane = 0;  // words per plane
        // And per box row, the sums of the box sums of squares at every
        // size-th place up to each place (E[x] = boxsq[x] + E[x - size]),
        // modulo 2^32: the energy of a row of whole blocks side by side is
        // the difference of two, exact while it is below 2^32. Made row by
        // row as scans first need them, as the packed sums.
        matcher::PooledArray<uint32_t> energies;
        std::unique_ptr<std::atomic<uint8_t>[]> energies_made;
        void allocate_packed(const Boxes& boxes);
        // Makes box rows [first, last) of the packed sums (and of the
        // roots under the rows it makes).
        void make_packed(const Boxes& boxes, int first, int last) const;
        // Box row r of the packed sums, unless it is made, from the box
        // rows `from` and the row's roots rt.
        void pack_row_once(const Boxes& boxes, const BoxRows& from, const float* rt, int r) const;
        void pack_row(const Boxes& boxes, const BoxRows& from, const float* rt, int r) const;
        // Makes box rows [first, last) of the energies.
        void make_energies(const Boxes& boxes, int first, int last) const;
        // Made in bands of BAND tile rows as scans first need them (a scan
        // that ends early needs few), with the box rows under them; per
        // band, 0: not made, 1: being made, 2: made.
        static constexpr int BAND = Boxes::BAND / TILE;
        int bands = 0;
        std::unique_ptr<std::atomic<uint8_t>[]> band_made;
        int channels = 0;
        void size_for(const Boxes& boxes, int channels);
        void make_band(const Boxes& boxes, int band);
        // The tiles pooled again over four neighbouring tiles, for the
        // bound over groups of four tiles (templates of many blocks): per
        // tile row and phase f (0 to 3), gw() values, the q-th the pool of
        // tiles [4q + f, 4q + f + 4) (those of them that there are). Set up
        // by the first template that takes them; each tile row made once,
        // by whichever thread first needs it (0: not made, 1: being made,
        // 2: made).
        std::once_flag groups_once;
        int gw() const { return (tw + 3) / 4; }
        matcher::TileValues group_hi[4], group_lo[4], group_root;
        std::unique_ptr<std::atomic<uint8_t>[]> group_made;
        void group_row(int ti);
        // Pools tile row ti (spreads: TILE box rows of work).
        void pool_row(const Boxes& boxes, const BoxRows& from, int ti, int32_t* spreads);
    };
    // (Those of the odd size have no tiles, since its blocks are off the
    // tiles' grid, and those of the smaller sizes only roots.)
    mutable Tiles tiles[5];

    // Makes sure tile rows [first, last) of the tiles of this block size are
    // made (and with them the box rows under them).
    void tile_rows(int size, int first, int last) const;
    // The tiles (set up by tiles_of) with room for their pools over groups
    // of four tiles, none made yet; group_rows makes tile rows [first, last)
    // of them (and the tile rows under them).
    const Tiles& groups_of(int size) const;
    void group_rows(int size, int first, int last) const;

    // The picture averaged over COARSE x COARSE blocks (as sums), for the
    // guide to where a template's best score lies: per channel, rows of
    // cw values padded to stride; and integral images of the block sums
    // per channel and of their squares (all channels), (ch + 1) x (cw + 1).
    struct Averaged {
        std::once_flag once;
        int cw = 0, ch = 0, stride = 0;
        matcher::PooledArray<float> planes;
        matcher::PooledArray<double> ii;
        size_t plane_size() const { return static_cast<size_t>(ch + 1) * stride; }
        size_t ii_size() const { return static_cast<size_t>(ch + 1) * (cw + 1); }
        void build(const cv::Mat& img);
    };
    mutable Averaged averaged;

    const Averaged& averaged_of(const cv::Mat& img) const {
        std::call_once(averaged.once, [&] { averaged.build(img); });
        return averaged;
    }

    // The tiles, none of their rows made yet (tile_rows makes them, with
    // the box rows under them). With `roots`, a scan that bounds with the
    // roots asks: if the tiles are set up now, their pooling makes the
    // roots too.
    const Tiles& tiles_of(const cv::Mat& img, int size, bool roots = false) const {
        Tiles& t = tiles[slot(size)];
        std::call_once(t.once, [&] {
            if (roots) {
                roots_of(img, size);
                t.pool_roots = true;
            }
            t.size_for(boxes_of(img, size), channels);
        });
        return t;
    }

    // The tiles with room for their roots, none made yet.
    const Tiles& roots_of(const cv::Mat& img, int size) const {
        Tiles& t = tiles[slot(size)];
        std::call_once(t.roots_once,
                       [&] { t.allocate_roots(std::max(0, img.cols - size + 1), std::max(0, img.rows - size + 1)); });
        return t;
    }

    // The tiles with room for their roots and packed sums, none made yet.
    const Tiles& packed_of(const cv::Mat& img, int size) const {
        Tiles& t = tiles[slot(size)];
        roots_of(img, size);
        std::call_once(t.packed_once, [&] { t.allocate_packed(boxes_of(img, size)); });
        return t;
    }

    // The same, and from now on the pooling packs the rows it pools.
    void pack_when_pooled(const cv::Mat& img, int size) const {
        packed_of(img, size);
        tiles[slot(size)].pool_packed.store(true, std::memory_order_release);
    }
};

}  // namespace engine
