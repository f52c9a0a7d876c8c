#include "engine/matcher/matcher.hpp"
#include "engine/matcher/isa.hpp"
#include "engine/matcher/targets.hpp"
#include "engine/matcher/vectors.hpp"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace engine {

namespace {

using namespace matcher::vec;

// Sides of the square blocks whose sums bound a position's score: the
// small ones fit masks and small icons, the large ones make the bound four
// times cheaper on large opaque templates, and the odd ones fit opaque
// templates whose sides the small ones do not divide (as the bar anchor).
constexpr int BLOCK = 4;
constexpr int LARGE_BLOCK = 8;
constexpr int ODD_BLOCK = 3;
// And the sizes that cover the pixels a mask's blocks leave: pairs of
// pixels in both directions, then single pixels.
constexpr int PAIR_BLOCK = 2;
constexpr int PIXEL_BLOCK = 1;
// Words of packed 16-bit sums per block position (Tiles::packed): the
// channels' block sums and the root, two to a word.
constexpr int packed_words(int C)
{
    return (C + 2) / 2;
}
// The cover's whole blocks whose 16-bit products a 32-bit sum can take: a
// block adds less than 5 * 4096^2 to it (four channels' sums and the root,
// each below 4096).
constexpr size_t PACKED_RUN = 16;
// Thresholds below this leave so many positions to rule out that finer
// bounds pay for themselves.
constexpr double FINE_BELOW = 0.7;
// Side of the square tiles of positions that one group bound covers.
constexpr int TILE = 4;  // the tile-minimum loop is written out for 4
// Where the tiles' pools take a block at dx (or dy) of a template: its own
// place on the tiles' grid, or for an overlapping last block of a template
// whose side the block size does not divide, the next place on the grid.
// There the block reaches past the template; the pixels it holds are the
// same (those its neighbour before does not), and the others weigh nothing
// either way, so its weights' mean and root are its own. The positions of
// a tile then meet its box positions in one tile, as every other block's,
// but at the last positions of a row or column, where they pass the box
// planes (see Scan::tiles_whole).
constexpr int on_tile_grid(int d)
{
    return (d + TILE - 1) / TILE * TILE;
}

// Rows of positions where the bound of overlapping blocks leaves fewer than
// so many have exact scores without the test of the pixels those leave.
constexpr int EDGE_MIN_LEFT = 16;
// Blocks whose terms of the group bound are added up in float before double.
constexpr int TILE_CHUNK = 16;
// Templates of at least so many blocks, whose tile bound costs much, bound
// groups of four tiles first with a positive cutoff: one group bound costs
// as much as one tile bound and rules out most of a screen that the
// template is not on.
constexpr size_t MIN_GROUP_BLOCKS = 128;
// The guide to where the best score lies: the side of the blocks it
// averages, the padding of its rows (the positions of a row go 64 at a
// time), and how many of its best positions get exact scores.
constexpr int COARSE = 4;
constexpr int COARSE_PAD = 64;
constexpr int COARSE_PICKS = 32;
// The largest templates (in averaged values) that a threshold test guides:
// up to 23 x 23 pixels of 3 channels. (Measured on a 25 px icon, 108
// values: where it was not on the screen, its guide took 10 to 15 % of
// the test; where it was, the test without the guide still took less than
// a twentieth of OpenCV's time. A pass waits for the icons that are not
// there.)
constexpr int64_t MAX_FIRST_GUIDE_TERMS = 75;
constexpr double NO_CUTOFF = -std::numeric_limits<double>::infinity();
// A score this close to 1, the largest there is, is a perfect match: a later
// position could pass it by the roundings alone.
constexpr double PERFECT = 1 - 1e-12;
// Unit roundoff of float, for the error margins of the float block sums.
constexpr double FLOAT_EPS = 1.2e-7;
constexpr int64_t MAX_TEMPLATE_PIXELS = 4'000'000;
// The cover's bound goes through bands of so many rows of positions, a
// strip of so many positions at a time.
constexpr int COVER_ROWS = 32;
constexpr int COVER_STRIP = 128;
// Where the whole blocks leave at most one position in so many of a strip,
// the exact scores of those cost less than the other parts of the cover,
// which are then not summed there (measured: at one in 16, masked icons of
// 25 to 35 px took longer over their exact scores than over the parts).
constexpr int COVER_SPARSE = 32;
// The least whole blocks of a cover for which they bound pairs of rows
// before single rows: measured, 21 blocks (a 25 px round icon) lose by
// 5-7 %, 36 (30 px) gain 4 %, 48 and 67 (35 and 40 px) 6 and 13 %.
constexpr size_t MIN_PAIR_BLOCKS = 32;
// The most whole blocks of a cover's band, whose energy (below 4 * 16 *
// 255^2 a block) then stays below 2^31; and the fewest whose energy is
// taken at once (Tiles::energies) rather than block by block: below that,
// the running sums would cost about what they save (measured).
constexpr size_t MAX_BAND_BLOCKS = 512;
constexpr size_t MIN_ENERGY_BAND = 5;

// The float nearest above v (or v itself): for bounds that rounding to
// float must not lower.
float float_above(double v)
{
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}
// Chunks of 16 values of a template's rows whose products a 32-bit lane of
// two accumulators can sum (each chunk adds at most 2 * 255^2 to a lane).
constexpr size_t MAX_DOT_CHUNKS = 16384;
// Rows of a mask with the same run that its sums take as one rectangle.
constexpr int MIN_RECT_ROWS = 8;
// The widest run whose sum per channel fits 16 bits (257 * 255 = 65535).
constexpr int MAX_RUN16 = 257;
// The most strips whose sums the block bound takes one by one, and the
// smallest share of a mask's pixels outside the blocks (one in so many)
// for which it does.
constexpr size_t MAX_REST_STRIPS = 4;
constexpr int64_t MIN_REST_SHARE = 6;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The hot loops are built for plain x86-64, for AVX2 with FMA and some for
// AVX-512, and chosen by the one instruction set of the process (targets.hpp).
using matcher::ByteDot;
using matcher::has_avx2;
using matcher::has_avx512;
#endif

// The large planes of the haystack sums come from a small process-wide pool
// of the blocks that earlier haystacks left: they are made again for every
// grab, and memory fresh from the system costs more to touch than the sums
// cost to make.
//
// On Linux, blocks of HUGE_PAGE bytes or more lie on huge pages where the
// system gives them: the bounds read the planes a block row apart, a few
// KiB, so that with small pages nearly every read of a new row misses the
// processor's address cache (measured: 3-8 % of most shapes' time).
class BlockPool {
public:
    static BlockPool& instance()
    {
        static BlockPool* pool = new BlockPool;  // never destroyed: blocks may return during exit
        return *pool;
    }

    void* take(size_t bytes)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < free_.size(); ++i)
                if (free_[i].bytes == bytes) {
                    void* block = free_[i].block;
                    kept_ -= bytes;
                    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                    return block;
                }
        }
        return allocate(bytes);
    }

    void give(void* block, size_t bytes)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The oldest blocks go first when the pool is full.
            while (!free_.empty() && kept_ + bytes > MAX_KEPT) {
                release(free_.front().block, free_.front().bytes);
                kept_ -= free_.front().bytes;
                free_.erase(free_.begin());
            }
            if (kept_ + bytes <= MAX_KEPT) {
                free_.push_back({block, bytes});
                kept_ += bytes;
                return;
            }
        }
        release(block, bytes);
    }

private:
#if defined(__linux__)
    static constexpr size_t HUGE_PAGE = size_t{2} << 20;  // the huge page of x86-64 and most others

    static void* allocate(size_t bytes)
    {
        if (bytes < HUGE_PAGE)
            return ::operator new(bytes);
        void* block = nullptr;
        if (posix_memalign(&block, HUGE_PAGE, bytes) != 0)
            throw std::bad_alloc();
        // Only a hint: without it (or without huge pages) the block serves
        // as it is. Only its whole huge pages take it, so that none reaches
        // past the block's end.
        madvise(block, bytes / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
        return block;
    }

    static void release(void* block, size_t bytes)
    {
        if (bytes < HUGE_PAGE)
            ::operator delete(block);
        else
            std::free(block);
    }
#else
    static void* allocate(size_t bytes) { return ::operator new(bytes); }
    static void release(void* block, size_t) { ::operator delete(block); }
#endif

    // Enough for the planes of the few haystacks of one pass.
    static constexpr size_t MAX_KEPT = size_t{160} << 20;
    struct Free {
        void* block;
        size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Free> free_;
    size_t kept_ = 0;
};

// An array of n values (left uninitialised) from the pool.
template <typename T>
class PooledArray {
public:
    PooledArray() = default;
    PooledArray(const PooledArray&) = delete;
    PooledArray& operator=(const PooledArray&) = delete;
    ~PooledArray() { release(); }

    void reset(size_t n)
    {
        release();
        data_ = static_cast<T*>(BlockPool::instance().take(n * sizeof(T)));
        n_ = n;
    }
    T* get() const { return data_; }

private:
    void release()
    {
        if (data_)
            BlockPool::instance().give(data_, n_ * sizeof(T));
        data_ = nullptr;
    }
    T* data_ = nullptr;
    size_t n_ = 0;
};

// The values of the tiles (or of their groups), one per tile, from the
// pool and left uninitialised: every value of a tile row is written before
// any reader takes the row.
class TileValues {
public:
    void resize(size_t n) { values_.reset(n); }
    float* data() const { return values_.get(); }
    float& operator[](size_t i) const { return values_.get()[i]; }

private:
    PooledArray<float> values_;
};

}  // namespace

// Running sums of one haystack, shared by every template matched against it.
struct Haystack::Cache {
    std::once_flag once, once_rows;  // dimensions, row sums
    // Row prefix sums (width + 1 per row), per channel and of the squares of
    // all channels: sums over the runs of a template's mask.
    // The sums per channel are kept in 16 bits, wrapping: a run's sum is
    // the wrapped difference of two, right while it fits 16 bits (runs of
    // at most MAX_RUN16 pixels).
    int rstride = 0;
    PooledArray<uint16_t> rowsum[4];
    PooledArray<int32_t> rowsq;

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
        PooledArray<uint32_t> planes;
        const uint32_t* plane(int c, int rows) const { return planes.get() + static_cast<size_t>(c) * rows * stride; }
        // With `row_sums`, the cache's row sums come along (made with the
        // same running sums).
        void build(const cv::Mat& img, Cache* row_sums = nullptr);
        // Makes sure the sums of image rows [0, last) are made (plane rows
        // [0, last]); waits while another thread makes them.
        void ready(int last) const
        {
            last = std::min(last, rows_);
            if (last > made_.load(std::memory_order_acquire))
                make_rows(last);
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

    const Integral& integral_of(const cv::Mat& img) const
    {
        std::call_once(integral.once, [&] { integral.build(img); });
        return integral;
    }

    void build(const cv::Mat& img)
    {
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
        PooledArray<float> planes;
        float* box[4] = {};
        float* boxsq = nullptr;
        PooledArray<uint8_t> values;
        uint8_t* value[4] = {};
        static constexpr int BAND = 16;
        // The box rows come from the integral images `ii` where a scan has
        // set those up (for its window sums), else from the single pixels'
        // planes (`pixels`): the integral images would cost more to make
        // than the box rows cost to sum from the pixels (measured: masked
        // icons of 25 to 40 px, 2-5 % faster). Single pixels' come from the
        // image (both null).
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
        const Integral* integral_ = nullptr;  // what the rows come from
        const Boxes* pixels_ = nullptr;
        cv::Mat img_;                         // (single pixels: the image's own rows)
        int channels_ = 0;
    };
    // Made on first use, for the block sizes the bounds use (the small
    // ones and single pixels cover what the blocks leave of a mask).
    mutable Boxes boxes[5];
    // Where a block size's boxes and tiles lie in their arrays.
    static int slot(int size)
    {
        return size == BLOCK ? 0 : size == LARGE_BLOCK ? 1 : size == ODD_BLOCK ? 2 : size == PAIR_BLOCK ? 3 : 4;
    }

    // The boxes of a block size, none of their rows made yet (ready()
    // makes them).
    const Boxes& boxes_of(const cv::Mat& img, int size) const
    {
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
        int tw = 0, th = 0;  // tiles across and down the box planes
        TileValues hi[4], lo[4];  // block sums: integers, exact in float
        TileValues root;
        // And per block position (laid out as the box planes): the square
        // root of the spread of the block's pixels about its own means,
        // rounded up to float. Only bounds with a low cutoff need them.
        // Made with the tiles when such a bound is the first to ask for the
        // tiles, else row by row as scans first need them (a scan that ends
        // early needs few); per box row, 0: not made, 1: being made, 2: made.
        std::once_flag roots_once;
        PooledArray<float> roots;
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
        PooledArray<uint32_t> packed;
        std::unique_ptr<std::atomic<uint8_t>[]> packed_made;
        size_t packed_plane = 0;  // words per plane
        // And per box row, the sums of the box sums of squares at every
        // size-th place up to each place (E[x] = boxsq[x] + E[x - size]),
        // modulo 2^32: the energy of a row of whole blocks side by side is
        // the difference of two, exact while it is below 2^32. Made row by
        // row as scans first need them, as the packed sums.
        PooledArray<uint32_t> energies;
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
        TileValues group_hi[4], group_lo[4], group_root;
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
        PooledArray<float> planes;
        PooledArray<double> ii;
        size_t plane_size() const { return static_cast<size_t>(ch + 1) * stride; }
        size_t ii_size() const { return static_cast<size_t>(ch + 1) * (cw + 1); }
        void build(const cv::Mat& img);
    };
    mutable Averaged averaged;

    const Averaged& averaged_of(const cv::Mat& img) const
    {
        std::call_once(averaged.once, [&] { averaged.build(img); });
        return averaged;
    }

    // The tiles, none of their rows made yet (tile_rows makes them, with
    // the box rows under them). With `roots`, a scan that bounds with the
    // roots asks: if the tiles are set up now, their pooling makes the
    // roots too.
    const Tiles& tiles_of(const cv::Mat& img, int size, bool roots = false) const
    {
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
    const Tiles& roots_of(const cv::Mat& img, int size) const
    {
        Tiles& t = tiles[slot(size)];
        std::call_once(t.roots_once, [&] {
            t.allocate_roots(std::max(0, img.cols - size + 1), std::max(0, img.rows - size + 1));
        });
        return t;
    }

    // The tiles with room for their roots and packed sums, none made yet.
    const Tiles& packed_of(const cv::Mat& img, int size) const
    {
        Tiles& t = tiles[slot(size)];
        roots_of(img, size);
        std::call_once(t.packed_once, [&] { t.allocate_packed(boxes_of(img, size)); });
        return t;
    }

    // The same, and from now on the pooling packs the rows it pools.
    void pack_when_pooled(const cv::Mat& img, int size) const
    {
        packed_of(img, size);
        tiles[slot(size)].pool_packed.store(true, std::memory_order_release);
    }
};

namespace {

// Box rows [first, last) from the integral images (planes of `rows` rows):
// per channel and of the squares. Every sum is an exact integer below 2^24,
// so exact in float.
// (Into the planes `out`, C channels and the squares, from their row
// `out_first` on: the box planes, or a band made apart.)
[[gnu::always_inline]] inline void box_rows_impl(const Haystack::Cache::Boxes& boxes,
                                                 const Haystack::Cache::Integral& ii, int rows, int C, int first,
                                                 int last, float* const* out_planes, int out_first)
{
    const int B = boxes.size, bw = boxes.bstride;
    for (int y = first; y < last; ++y)
        for (int c = 0; c <= C; ++c) {
            const uint32_t* top = ii.plane(c, rows) + static_cast<size_t>(y) * ii.stride;
            const uint32_t* bottom = top + static_cast<size_t>(B) * ii.stride;
            float* out = out_planes[c] + static_cast<size_t>(y - out_first) * bw;
            for (int x = 0; x < bw; ++x)
                out[x] = static_cast<float>(static_cast<int32_t>((bottom[x + B] - bottom[x]) - (top[x + B] - top[x])));
        }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void box_rows_avx2(const Haystack::Cache::Boxes& boxes,
                                                   const Haystack::Cache::Integral& ii, int rows, int C, int first,
                                                   int last, float* const* out, int out_first)
{
    box_rows_impl(boxes, ii, rows, C, first, last, out, out_first);
}
#endif

// The same for single pixels, from the image's rows: each value (the sums
// of their squares come apart, pixel_squares). `split(src, out, width)` splits
// the first pixels of a row into the channels' planes and says how many it
// did; the rest go one by one.
template <int C, typename Split>
[[gnu::always_inline]] inline void pixel_rows_impl(const Haystack::Cache::Boxes& boxes, const cv::Mat& img, int first,
                                                   int last, Split&& split)
{
    const int bw = boxes.bstride;
    for (int y = first; y < last; ++y) {
        const uint8_t* src = img.ptr<uint8_t>(y);
        uint8_t* out[C];
        for (int c = 0; c < C; ++c)
            out[c] = boxes.value[c] + static_cast<size_t>(y) * bw;
        for (int x = split(src, out, bw); x < bw; ++x)
            for (int c = 0; c < C; ++c)
                out[c][x] = src[x * C + c];
    }
}

// Rows [first, last) of the sums of the squares of single pixels' values,
// from their planes.
template <int C>
[[gnu::always_inline]] inline void pixel_squares_impl(const Haystack::Cache::Boxes& boxes, int first, int last)
{
    const int bw = boxes.bstride;
    for (int y = first; y < last; ++y) {
        const size_t row = static_cast<size_t>(y) * bw;
        const uint8_t* v[C];
        for (int c = 0; c < C; ++c)
            v[c] = boxes.value[c] + row;
        float* sq = boxes.boxsq + row;
        for (int x = 0; x < bw; ++x) {
            int32_t q = 0;
            for (int c = 0; c < C; ++c)
                q += int32_t{v[c][x]} * v[c][x];
            sq[x] = static_cast<float>(q);
        }
    }
}

constexpr auto split_none = [](const uint8_t*, uint8_t* const*, int) { return 0; };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Three channels, sixteen pixels at a time: each channel's bytes gathered
// from the three loads of 16 that hold them.
__attribute__((target("avx2"))) int split_three(const uint8_t* src, uint8_t* const* out, int width)
{
    auto lanes = [](int c, int part) __attribute__((always_inline)) {
        alignas(16) int8_t m[16];
        for (int i = 0; i < 16; ++i) {
            const int at = 3 * i + c - 16 * part;
            m[i] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -1);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    };
    __m128i pick[3][3];
    for (int c = 0; c < 3; ++c)
        for (int part = 0; part < 3; ++part)
            pick[c][part] = lanes(c, part);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 32));
        for (int c = 0; c < 3; ++c) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, pick[c][0]), _mm_shuffle_epi8(b, pick[c][1])),
                                           _mm_shuffle_epi8(d, pick[c][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + x), v);
        }
    }
    return x;
}

template <int C>
__attribute__((target("avx2"))) void pixel_rows_avx2(const Haystack::Cache::Boxes& boxes, const cv::Mat& img,
                                                     int first, int last)
{
    if constexpr (C == 3)
        pixel_rows_impl<C>(boxes, img, first, last, split_three);
    else
        pixel_rows_impl<C>(boxes, img, first, last, split_none);
}
#endif

template <int C>
void pixel_rows_c(const Haystack::Cache::Boxes& boxes, const cv::Mat& img, int first, int last)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return pixel_rows_avx2<C>(boxes, img, first, last);
#endif
    pixel_rows_impl<C>(boxes, img, first, last, split_none);
}

void pixel_rows(const Haystack::Cache::Boxes& boxes, const cv::Mat& img, int first, int last)
{
    switch (img.channels()) {
    case 1: return pixel_rows_c<1>(boxes, img, first, last);
    case 2: return pixel_rows_c<2>(boxes, img, first, last);
    case 3: return pixel_rows_c<3>(boxes, img, first, last);
    default: return pixel_rows_c<4>(boxes, img, first, last);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <int C>
__attribute__((target("avx2"))) void pixel_squares_avx2(const Haystack::Cache::Boxes& boxes, int first, int last)
{
    pixel_squares_impl<C>(boxes, first, last);
}
#endif

template <int C>
void pixel_squares_c(const Haystack::Cache::Boxes& boxes, int first, int last)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return pixel_squares_avx2<C>(boxes, first, last);
#endif
    pixel_squares_impl<C>(boxes, first, last);
}

void pixel_squares(const Haystack::Cache::Boxes& boxes, int first, int last)
{
    switch (boxes.channels()) {
    case 1: return pixel_squares_c<1>(boxes, first, last);
    case 2: return pixel_squares_c<2>(boxes, first, last);
    case 3: return pixel_squares_c<3>(boxes, first, last);
    default: return pixel_squares_c<4>(boxes, first, last);
    }
}

// Box rows [first, last) of B x B blocks from the single pixels' rows
// [first, last + B - 1) (their values and sums of squares), into the planes
// `out` as box_rows_impl: per box row, the sums down the blocks' rows, then
// across. The same integers as box_rows_impl's: per channel below 2^16, of
// the squares below 2^24 (exact in float, in any order).
template <int B>
[[gnu::always_inline]] inline void pixel_box_rows_impl(const Haystack::Cache::Boxes& boxes,
                                                       const Haystack::Cache::Boxes& pixels, int first, int last,
                                                       float* const* out_planes, int out_first)
{
    static_assert(B * B * 255 < 65536);
    const int bw = boxes.bstride, pw = pixels.bstride, C = boxes.channels();
    thread_local std::vector<uint16_t> down_values;
    thread_local std::vector<float> down_squares;
    down_values.resize(static_cast<size_t>(pw));
    down_squares.resize(static_cast<size_t>(pw));
    uint16_t* __restrict dv = down_values.data();
    float* __restrict dq = down_squares.data();
    for (int y = first; y < last; ++y) {
        const size_t top = static_cast<size_t>(y) * pw;
        for (int c = 0; c < C; ++c) {
            const uint8_t* v = pixels.value[c] + top;
            for (int x = 0; x < pw; ++x) {
                uint16_t s = v[x];
                for (int r = 1; r < B; ++r)
                    s = static_cast<uint16_t>(s + v[static_cast<size_t>(r) * pw + x]);
                dv[x] = s;
            }
            float* __restrict out = out_planes[c] + static_cast<size_t>(y - out_first) * bw;
            for (int x = 0; x < bw; ++x) {
                uint16_t s = dv[x];
                for (int i = 1; i < B; ++i)
                    s = static_cast<uint16_t>(s + dv[x + i]);
                out[x] = static_cast<float>(s);
            }
        }
        const float* q = pixels.boxsq + top;
        for (int x = 0; x < pw; ++x) {
            float s = q[x];
            for (int r = 1; r < B; ++r)
                s += q[static_cast<size_t>(r) * pw + x];
            dq[x] = s;
        }
        float* __restrict out = out_planes[C] + static_cast<size_t>(y - out_first) * bw;
        for (int x = 0; x < bw; ++x) {
            float s = dq[x];
            for (int i = 1; i < B; ++i)
                s += dq[x + i];
            out[x] = s;
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <int B>
__attribute__((target("avx2"))) void pixel_box_rows_avx2(const Haystack::Cache::Boxes& boxes,
                                                         const Haystack::Cache::Boxes& pixels, int first, int last,
                                                         float* const* out, int out_first)
{
    pixel_box_rows_impl<B>(boxes, pixels, first, last, out, out_first);
}
#endif

template <int B>
void pixel_box_rows_b(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Boxes& pixels, int first, int last,
                      float* const* out, int out_first)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return pixel_box_rows_avx2<B>(boxes, pixels, first, last, out, out_first);
#endif
    pixel_box_rows_impl<B>(boxes, pixels, first, last, out, out_first);
}

void pixel_box_rows(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Boxes& pixels, int first, int last,
                    float* const* out, int out_first)
{
    switch (boxes.size) {
    case PAIR_BLOCK: return pixel_box_rows_b<PAIR_BLOCK>(boxes, pixels, first, last, out, out_first);
    case ODD_BLOCK: return pixel_box_rows_b<ODD_BLOCK>(boxes, pixels, first, last, out, out_first);
    case BLOCK: return pixel_box_rows_b<BLOCK>(boxes, pixels, first, last, out, out_first);
    default: return pixel_box_rows_b<LARGE_BLOCK>(boxes, pixels, first, last, out, out_first);
    }
}

void box_rows(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Integral& ii, int rows, int C, int first,
              int last, float* const* out, int out_first)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return box_rows_avx2(boxes, ii, rows, C, first, last, out, out_first);
#endif
    box_rows_impl(boxes, ii, rows, C, first, last, out, out_first);
}

}  // namespace

void Haystack::Cache::Boxes::allocate(const Integral* ii, const Boxes* pixels, const cv::Mat& img, int B)
{
    size = B;
    integral_ = ii;
    pixels_ = pixels;
    img_ = img;
    channels_ = img.channels();
    const int width = img.cols, height = img.rows;
    if (width < B || height < B)
        return;
    bstride = width - B + 1;
    brows = height - B + 1;
    const size_t bsize = static_cast<size_t>(brows) * bstride;
    if (B == PIXEL_BLOCK) {
        planes.reset(bsize);
        values.reset(bsize * channels_);
        for (int c = 0; c < channels_; ++c)
            value[c] = values.get() + bsize * c;
        boxsq = planes.get();
    } else {
        planes.reset(bsize * (channels_ + 1));
        for (int c = 0; c < channels_; ++c)
            box[c] = planes.get() + bsize * c;
        boxsq = planes.get() + bsize * channels_;
    }
    band_made_ = std::make_unique<std::atomic<uint8_t>[]>((brows + BAND - 1) / BAND);
    if (B == PIXEL_BLOCK)
        squares_made_ = std::make_unique<std::atomic<uint8_t>[]>((brows + BAND - 1) / BAND);
}

namespace {

// The block area of the sizes that have tiles (4 and 8; and 2), as a shift.
constexpr int area_shift(int B)
{
    return B == PAIR_BLOCK ? 2 : B == BLOCK ? 4 : 6;
}

// The spreads of the blocks of box row y, times the block area: area * (sum
// of squares) less each channel's block sum squared. The box sums are
// integers, exact in float. The spread is exact in 32 bits: area * (sum of
// squares) is at most 64 * 4 * 64 * 255^2, below 2^31, and the spread lies
// between 0 and that.
[[gnu::always_inline]] inline void block_spreads(const Haystack::Cache::Boxes& boxes, int C, int y, int32_t* v)
{
    const int bw = boxes.bstride;
    const size_t row = static_cast<size_t>(y) * bw;
    const float* sq = boxes.boxsq + row;
    const int32_t area = boxes.size * boxes.size;
    for (int x = 0; x < bw; ++x)
        v[x] = static_cast<int32_t>(sq[x]) * area;
    for (int c = 0; c < C; ++c) {
        const float* src = boxes.box[c] + row;
        for (int x = 0; x < bw; ++x) {
            const int32_t b = static_cast<int32_t>(src[x]);
            v[x] -= b * b;
        }
    }
}

// The root of a block's spread from the spread times the block area (v, as
// block_spreads gives it), rounded up to float: sqrt(v) * root_up(B). The
// integer rounded to float, its root rounded, 1 / B rounded (exact but for
// blocks of 3) and the product each lose less than a relative 2^-24, and
// 1 + 2^-21 more than makes up for the four.
inline float root_up(int B)
{
    return (1.0f + 0x1p-21f) / static_cast<float>(B);
}

// The roots of the spreads of a box row's blocks, from block_spreads' v,
// into the row's place `out`.
[[gnu::always_inline]] inline void block_roots(const Haystack::Cache::Boxes& boxes, const int32_t* v, float* out)
{
    const int bw = boxes.bstride;
    const float up = root_up(boxes.size);
    for (int x = 0; x < bw; ++x)
        out[x] = std::sqrt(static_cast<float>(v[x])) * up;
}

// A block's root as the packed sums hold it: four times it, rounded up to
// an integer (every build of the packing rounds it so).
inline uint32_t packed_root(float root)
{
    return static_cast<uint32_t>(std::ceil(4.0f * root));
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// packed_root of eight roots.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i packed_root_avx2(__m256 root)
{
    return _mm256_cvttps_epi32(
        _mm256_round_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), root), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
}
#endif

// The tiles from tj on of tile row ti (its first tile at `at`, `rows` box
// rows), one block position at a time: the rest of a row that the vectors
// leave. sums(dy, x, d) gives a position's block sums per channel and of
// the squares as integers (exact in float); each(dy, x, spread, d) then
// sees its spread times the block area with them.
template <int C, typename Sums, typename Each>
[[gnu::always_inline]] inline void pool_rest(Haystack::Cache::Tiles& t, size_t at, int tj, int rows, int bw,
                                             int shift, float up, Sums&& sums, Each&& each)
{
    for (; tj < t.tw; ++tj) {
        const int x0 = tj * TILE, x1 = std::min(bw, x0 + TILE);
        int32_t k = 0;
        float hi[C] = {}, lo[C] = {};
        for (int dy = 0; dy < rows; ++dy)
            for (int x = x0; x < x1; ++x) {
                int32_t d[C + 1];
                sums(dy, x, d);
                int32_t spread = d[C] << shift;
                const bool first = dy == 0 && x == x0;
                for (int c = 0; c < C; ++c) {
                    spread -= d[c] * d[c];
                    const float b = static_cast<float>(d[c]);
                    hi[c] = first ? b : std::max(hi[c], b);
                    lo[c] = first ? b : std::min(lo[c], b);
                }
                k = first ? spread : std::max(k, spread);
                each(dy, x, spread, d);
            }
        for (int c = 0; c < C; ++c) {
            t.hi[c][at + tj] = hi[c];
            t.lo[c][at + tj] = lo[c];
        }
        t.root[at + tj] = std::sqrt(static_cast<float>(k)) * up;
    }
}

// One tile row of the tiles: per tile, the largest and smallest block sums
// per channel and the largest block spread, from the tile row's box rows;
// and, where the tiles make them, the rows' roots of the block spreads
// (`spreads`: TILE rows of work). Two tiles (eight block positions) at a
// time in vectors, their maxima across each tile's four lanes by swapping
// lanes pairwise, then the pairs.
template <int C>
[[gnu::always_inline]] inline void pool_tile_row(const Haystack::Cache::Boxes& boxes,
                                                 const Haystack::Cache::BoxRows& from, int ti,
                                                 Haystack::Cache::Tiles& t, int32_t* spreads)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    const int bw = boxes.bstride, bh = boxes.brows;
    const int shift = area_shift(boxes.size);
    const float up = root_up(boxes.size);
    auto root_of = [up](int32_t k) { return std::sqrt(static_cast<float>(k)) * up; };
    const int rows = std::min(TILE, bh - ti * TILE);
    const size_t at = static_cast<size_t>(ti) * t.tw;
    const float* sq[TILE] = {};
    const float* box[C][TILE] = {};
    int32_t* v[TILE] = {};  // each row's spreads, for its roots
    for (int dy = 0; dy < rows; ++dy) {
        const size_t row = from.at(ti * TILE + dy, bw);
        sq[dy] = from.boxsq + row;
        for (int c = 0; c < C; ++c)
            box[c][dy] = from.box[c] + row;
        v[dy] = spreads + static_cast<size_t>(dy) * bw;
    }
    // The box sums are integers, exact in float. A block's spread times the
    // area, area * (sum of squares) less each channel's sum squared, is
    // exact in 32 bits: area * (sum of squares) is at most 64 * 4 * 64 *
    // 255^2, below 2^31, and the spread lies between 0 and that.
    auto load = [](const float* from) {
        vf8 r;
        std::memcpy(&r, from, sizeof r);
        return r;
    };
    const bool keep = t.pool_roots;
    int tj = 0;
    for (; (tj + 2) * TILE <= bw; tj += 2) {
        const int x = tj * TILE;
        vf8 hi[C], lo[C];
        vi8 k;
        // Box row dy of the two tiles into the maxima and minima; the first
        // row starts them.
        auto row = [&](int dy, bool first) __attribute__((always_inline)) {
            vi8 spread = __builtin_convertvector(load(sq[dy] + x), vi8) << shift;
            for (int c = 0; c < C; ++c) {
                const vf8 b = load(box[c][dy] + x);
                const vi8 whole = __builtin_convertvector(b, vi8);
                spread -= whole * whole;
                hi[c] = first ? b : (b > hi[c] ? b : hi[c]);
                lo[c] = first ? b : (b < lo[c] ? b : lo[c]);
            }
            k = first ? spread : (spread > k ? spread : k);
            if (keep)
                std::memcpy(v[dy] + x, &spread, sizeof spread);
        };
        row(0, true);
        for (int dy = 1; dy < rows; ++dy)
            row(dy, false);
        for (int c = 0; c < C; ++c) {
            vf8 h = hi[c], l = lo[c];
            vf8 hs = swap_pairs(h), ls = swap_pairs(l);
            h = hs > h ? hs : h;
            l = ls < l ? ls : l;
            hs = swap_halves(h);
            ls = swap_halves(l);
            h = hs > h ? hs : h;
            l = ls < l ? ls : l;
            t.hi[c][at + tj] = h[0];
            t.hi[c][at + tj + 1] = h[4];
            t.lo[c][at + tj] = l[0];
            t.lo[c][at + tj + 1] = l[4];
        }
        vi8 ks = swap_pairs(k);
        k = ks > k ? ks : k;
        ks = swap_halves(k);
        k = ks > k ? ks : k;
        t.root[at + tj] = root_of(k[0]);
        t.root[at + tj + 1] = root_of(k[4]);
    }
    // The rest one by one.
    pool_rest<C>(
        t, at, tj, rows, bw, shift, up,
        [&](int dy, int x, int32_t* d) {
            for (int c = 0; c < C; ++c)
                d[c] = static_cast<int32_t>(box[c][dy][x]);
            d[C] = static_cast<int32_t>(sq[dy][x]);
        },
        [&](int dy, int x, int32_t spread, const int32_t*) { v[dy][x] = spread; });
    if (keep) {
        const bool pack = from.apart || t.pool_packed.load(std::memory_order_acquire);
        // Box rows made apart serve the packing alone: so do their roots,
        // which the roots' planes do not keep (a scan that reads roots
        // makes them).
        thread_local std::vector<float> apart_roots;
        if (from.apart)
            apart_roots.resize(static_cast<size_t>(bw));
        for (int dy = 0; dy < rows; ++dy) {
            const int y = ti * TILE + dy;
            float* const rt = from.apart ? apart_roots.data() : t.roots.get() + static_cast<size_t>(y) * bw;
            block_roots(boxes, v[dy], rt);
            if (!from.apart)
                t.roots_made[y].store(2, std::memory_order_release);
            if (pack)
                t.pack_row_once(boxes, from, rt, y);
        }
    }
#pragma GCC diagnostic pop
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <int C>
__attribute__((target("avx2"))) void pool_tile_row_avx2(const Haystack::Cache::Boxes& boxes,
                                                        const Haystack::Cache::BoxRows& from, int ti,
                                                        Haystack::Cache::Tiles& t, int32_t* spreads)
{
    pool_tile_row<C>(boxes, from, ti, t, spreads);
}
#endif

template <int C>
void pool_tile_row_any(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::BoxRows& from, int ti,
                       Haystack::Cache::Tiles& t, int32_t* spreads)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return pool_tile_row_avx2<C>(boxes, from, ti, t, spreads);
#endif
    pool_tile_row<C>(boxes, from, ti, t, spreads);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Tile rows [first, last) of the tiles and the packed sums of their box
// rows (those not made yet), straight from the integral images: the box
// sums, spreads and roots that pool_tile_row and pack_row take from the
// box rows, made in registers eight block positions (two tiles) at a time
// and never stored, then the rest one by one. The same values, bit for
// bit: the sums are the same integers (box_rows_impl's), and each root
// comes from the same float operations (block_roots', pack_row's).
// (Sixteen block positions at a time, with AVX-512, measured no faster.)
template <int C>
__attribute__((target("avx2"))) void pool_pack_band_avx2(const Haystack::Cache::Boxes& boxes,
                                                         const Haystack::Cache::Integral& ii,
                                                         Haystack::Cache::Tiles& t, int first, int last)
{
    constexpr int W = packed_words(C);
    const int B = boxes.size, bw = boxes.bstride, bh = boxes.brows;
    const int shift = area_shift(B);
    const float up = root_up(B);
    const int plane_rows = bh + B;  // of the integral images, as Boxes::make_rows takes them
    const size_t stride = static_cast<size_t>(ii.stride), down = static_cast<size_t>(B) * stride;
    uint32_t* const packed = t.packed.get();
    const size_t plane = t.packed_plane;
    ii.ready(std::min(bh, last * TILE) - 1 + B);
    auto load = [](const uint32_t* at) __attribute__((always_inline, target("avx2"))) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    };
    thread_local std::vector<float> pool_work;
    for (int ti = first; ti < last; ++ti) {
        const int rows = std::min(TILE, bh - ti * TILE);
        // The rows whose packed sums this makes: those no one has made or
        // is making.
        bool packs[TILE] = {};
        const uint32_t* top[TILE][C + 1] = {};
        uint32_t* out[TILE] = {};
        for (int dy = 0; dy < rows; ++dy) {
            const int y = ti * TILE + dy;
            std::atomic<uint8_t>& made = t.packed_made[y];
            uint8_t state = 0;
            packs[dy] = made.load(std::memory_order_acquire) == 0
                        && made.compare_exchange_strong(state, 1, std::memory_order_acquire);
            for (int c = 0; c <= C; ++c)
                top[dy][c] = ii.plane(c, plane_rows) + static_cast<size_t>(y) * stride;
            out[dy] = packed + static_cast<size_t>(y) * bw;
        }
        const size_t at = static_cast<size_t>(ti) * t.tw;
        // Row by row across the tiles that go two at a time (whole rows
        // read in order, as the processor's prefetching follows best),
        // the tiles' running maxima and minima per lane in `pool`.
        const int pairs = bw / (2 * TILE), whole = pairs * 2 * TILE;
        const size_t slots = 2 * C + 1;  // vectors per pair of tiles
        if (pool_work.size() < static_cast<size_t>(pairs) * slots * 8)
            pool_work.resize(static_cast<size_t>(pairs) * slots * 8);
        float* const pool = pool_work.data();
        auto get = [](const float* at) __attribute__((always_inline, target("avx2"))) { return _mm256_loadu_ps(at); };
        auto put = [](float* at, __m256 v) __attribute__((always_inline, target("avx2"))) { _mm256_storeu_ps(at, v); };
        for (int dy = 0; dy < rows; ++dy) {
            for (int q = 0; q < pairs; ++q) {
                const int x = q * 2 * TILE;
                float* const acc = pool + static_cast<size_t>(q) * slots * 8;
                __m256i d[C + 1];
                for (int c = 0; c <= C; ++c) {
                    const uint32_t* p = top[dy][c] + x;
                    d[c] = _mm256_sub_epi32(_mm256_sub_epi32(load(p + down + B), load(p + down)),
                                            _mm256_sub_epi32(load(p + B), load(p)));
                }
                // (As 16-bit pairs (b, 0), madd squares a sum: b is below 2^15.)
                __m256i spread = _mm256_slli_epi32(d[C], shift);
                for (int c = 0; c < C; ++c) {
                    spread = _mm256_sub_epi32(spread, _mm256_madd_epi16(d[c], d[c]));
                    const __m256 b = _mm256_cvtepi32_ps(d[c]);
                    put(acc + 8 * c, dy == 0 ? b : _mm256_max_ps(get(acc + 8 * c), b));
                    put(acc + 8 * (C + c), dy == 0 ? b : _mm256_min_ps(get(acc + 8 * (C + c)), b));
                }
                // (The spreads, non-negative integers, kept as their bits.)
                put(acc + 8 * 2 * C,
                    _mm256_castsi256_ps(dy == 0 ? spread
                                                : _mm256_max_epi32(_mm256_castps_si256(get(acc + 8 * 2 * C)), spread)));
                if (!packs[dy])
                    continue;
                const __m256 root = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(spread)), _mm256_set1_ps(up));
                __m256i v[2 * W];
                for (int c = 0; c < 2 * W; ++c)
                    v[c] = c < C ? d[c] : _mm256_setzero_si256();
                v[C] = packed_root_avx2(root);
                for (int j = 0; j < W; ++j)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[dy] + j * plane + x),
                                        _mm256_or_si256(v[2 * j], _mm256_slli_epi32(v[2 * j + 1], 16)));
            }
        }
        // Each tile's four lanes: pairwise, then the pairs.
        for (int q = 0; q < pairs; ++q) {
            const float* const acc = pool + static_cast<size_t>(q) * slots * 8;
            const size_t tj = at + 2 * static_cast<size_t>(q);
            for (int c = 0; c < C; ++c) {
                __m256 h = get(acc + 8 * c), l = get(acc + 8 * (C + c));
                h = _mm256_max_ps(h, _mm256_permute_ps(h, _MM_SHUFFLE(2, 3, 0, 1)));
                l = _mm256_min_ps(l, _mm256_permute_ps(l, _MM_SHUFFLE(2, 3, 0, 1)));
                h = _mm256_max_ps(h, _mm256_permute_ps(h, _MM_SHUFFLE(1, 0, 3, 2)));
                l = _mm256_min_ps(l, _mm256_permute_ps(l, _MM_SHUFFLE(1, 0, 3, 2)));
                t.hi[c][tj] = _mm256_cvtss_f32(h);
                t.hi[c][tj + 1] = _mm_cvtss_f32(_mm256_extractf128_ps(h, 1));
                t.lo[c][tj] = _mm256_cvtss_f32(l);
                t.lo[c][tj + 1] = _mm_cvtss_f32(_mm256_extractf128_ps(l, 1));
            }
            __m256i k = _mm256_castps_si256(get(acc + 8 * 2 * C));
            k = _mm256_max_epi32(k, _mm256_shuffle_epi32(k, _MM_SHUFFLE(2, 3, 0, 1)));
            k = _mm256_max_epi32(k, _mm256_shuffle_epi32(k, _MM_SHUFFLE(1, 0, 3, 2)));
            t.root[tj] = std::sqrt(static_cast<float>(_mm256_cvtsi256_si32(k))) * up;
            t.root[tj + 1] = std::sqrt(static_cast<float>(_mm_cvtsi128_si32(_mm256_extracti128_si256(k, 1)))) * up;
        }
        // The rest one by one.
        pool_rest<C>(
            t, at, whole / TILE, rows, bw, shift, up,
            [&](int dy, int x, int32_t* d) {
                for (int c = 0; c <= C; ++c) {
                    const uint32_t* p = top[dy][c] + x;
                    d[c] = static_cast<int32_t>((p[down + B] - p[down]) - (p[B] - p[0]));
                }
            },
            [&](int dy, int x, int32_t spread, const int32_t* d) {
                if (!packs[dy])
                    return;
                const float root = std::sqrt(static_cast<float>(spread)) * up;
                uint32_t v[2 * W] = {};
                for (int c = 0; c < C; ++c)
                    v[c] = static_cast<uint32_t>(d[c]);
                v[C] = packed_root(root);
                for (int j = 0; j < W; ++j)
                    out[dy][j * plane + x] = v[2 * j] | v[2 * j + 1] << 16;
            });
        for (int dy = 0; dy < rows; ++dy)
            if (packs[dy]) {
                std::atomic<uint8_t>& made = t.packed_made[ti * TILE + dy];
                made.store(2, std::memory_order_release);
                made.notify_all();
            }
    }
}

void pool_pack_band(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::Integral& ii,
                    Haystack::Cache::Tiles& t, int first, int last)
{
    switch (t.channels) {
    case 1: return pool_pack_band_avx2<1>(boxes, ii, t, first, last);
    case 2: return pool_pack_band_avx2<2>(boxes, ii, t, first, last);
    case 3: return pool_pack_band_avx2<3>(boxes, ii, t, first, last);
    default: return pool_pack_band_avx2<4>(boxes, ii, t, first, last);
    }
}
#endif

}  // namespace

void Haystack::Cache::Tiles::size_for(const Boxes& boxes, int channel_count)
{
    const int bw = boxes.bstride, bh = boxes.brows;
    if (bw <= 0 || bh <= 0)
        return;
    channels = channel_count;
    tw = (bw + TILE - 1) / TILE;
    th = (bh + TILE - 1) / TILE;
    const size_t count = static_cast<size_t>(tw) * th;
    for (int c = 0; c < channels; ++c) {
        hi[c].resize(count);
        lo[c].resize(count);
    }
    root.resize(count);
    bands = (th + BAND - 1) / BAND;
    band_made = std::make_unique<std::atomic<uint8_t>[]>(bands);
}

void Haystack::Cache::Tiles::pool_row(const Boxes& boxes, const BoxRows& from, int ti, int32_t* spreads)
{
    switch (channels) {
    case 1: return pool_tile_row_any<1>(boxes, from, ti, *this, spreads);
    case 2: return pool_tile_row_any<2>(boxes, from, ti, *this, spreads);
    case 3: return pool_tile_row_any<3>(boxes, from, ti, *this, spreads);
    default: return pool_tile_row_any<4>(boxes, from, ti, *this, spreads);
    }
}

void Haystack::Cache::Tiles::make_band(const Boxes& boxes, int band)
{
    const int first = band * BAND, last = std::min(th, first + BAND);
    thread_local std::vector<int32_t> spreads;
    spreads.resize(static_cast<size_t>(boxes.bstride) * TILE);
    // Where the pooling makes the roots and the packed sums too, those and
    // the tiles are all that a scan reads of the band's box rows: unless
    // they are made already, they are made apart, in memory that stays in
    // the processor's caches from band to band, and the box planes keep
    // nothing (a scan that reads them makes them).
    if (pool_roots && pool_packed.load(std::memory_order_acquire) && !boxes.band_ready(first * TILE)) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        // From the integral images, without the box rows.
        if (const Integral* ii = boxes.integral_source(); ii && has_avx2())
            return pool_pack_band(boxes, *ii, *this, first, last);
#endif
        thread_local std::vector<float> room;
        const BoxRows apart = boxes.rows_apart(first * TILE, last * TILE, room);
        for (int ti = first; ti < last; ++ti)
            pool_row(boxes, apart, ti, spreads.data());
        return;
    }
    // Else the band's box rows (one band of the boxes), pooled right after
    // they are made, while they are still in the processor's caches.
    boxes.ready(first * TILE, last * TILE);
    for (int ti = first; ti < last; ++ti)
        pool_row(boxes, boxes.rows(), ti, spreads.data());
}

namespace {

// Rows [first, last) of the roots of the block spreads.
[[gnu::always_inline]] inline void roots_rows_impl(const Haystack::Cache::Boxes& boxes, int C, float* roots,
                                                   int first, int last)
{
    thread_local std::vector<int32_t> work;
    work.resize(boxes.bstride);
    for (int y = first; y < last; ++y) {
        block_spreads(boxes, C, y, work.data());
        block_roots(boxes, work.data(), roots + static_cast<size_t>(y) * boxes.bstride);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same in one pass, eight blocks at a time: block_spreads' integers
// and block_roots' roots, from the same operations in the same order. A
// row's last eight places overlap the ones before (the same values again);
// rows shorter than eight go by roots_rows_impl.
template <int C>
__attribute__((target("avx2"))) void roots_rows_avx2(const Haystack::Cache::Boxes& boxes, float* roots, int first,
                                                     int last)
{
    const int bw = boxes.bstride;
    if (bw < 8)
        return roots_rows_impl(boxes, C, roots, first, last);
    const __m256i area = _mm256_set1_epi32(boxes.size * boxes.size);
    const __m256 up = _mm256_set1_ps(root_up(boxes.size));
    for (int y = first; y < last; ++y) {
        const size_t row = static_cast<size_t>(y) * bw;
        for (int x0 = 0; x0 < bw; x0 += 8) {
            const size_t at = row + std::min(x0, bw - 8);
            __m256i v = _mm256_mullo_epi32(_mm256_cvttps_epi32(_mm256_loadu_ps(boxes.boxsq + at)), area);
            for (int c = 0; c < C; ++c) {
                // As 16-bit pairs (b, 0), madd squares it (b is below 2^15).
                const __m256i b = _mm256_cvttps_epi32(_mm256_loadu_ps(boxes.box[c] + at));
                v = _mm256_sub_epi32(v, _mm256_madd_epi16(b, b));
            }
            _mm256_storeu_ps(roots + at, _mm256_mul_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(v)), up));
        }
    }
}

void roots_rows_avx2(const Haystack::Cache::Boxes& boxes, int C, float* roots, int first, int last)
{
    switch (C) {
    case 1: return roots_rows_avx2<1>(boxes, roots, first, last);
    case 2: return roots_rows_avx2<2>(boxes, roots, first, last);
    case 3: return roots_rows_avx2<3>(boxes, roots, first, last);
    default: return roots_rows_avx2<4>(boxes, roots, first, last);
    }
}
#endif

}  // namespace

void Haystack::Cache::Tiles::allocate_roots(int bstride, int brows)
{
    roots.reset(static_cast<size_t>(bstride) * brows);
    roots_made = std::make_unique<std::atomic<uint8_t>[]>(brows);
}

namespace {

// Runs make(i) for each i in [first, last) whose state is 0 (not made),
// with the state 1 (being made) meanwhile and 2 (made) after; waits for
// those that another thread is making.
template <typename Make>
void make_once_each(std::atomic<uint8_t>* states, int first, int last, Make&& make)
{
    for (int i = first; i < last; ++i) {
        std::atomic<uint8_t>& made = states[i];
        uint8_t state = made.load(std::memory_order_acquire);
        if (state == 2)
            continue;
        if (state == 0 && made.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
            make(i);
            made.store(2, std::memory_order_release);
            made.notify_all();
            continue;
        }
        made.wait(1, std::memory_order_acquire);
    }
}

}  // namespace

void Haystack::Cache::Boxes::make_rows(int first, int last, float* const* out, int out_first) const
{
    if (integral_ && integral_->built()) {
        integral_->ready(last - 1 + size);
        box_rows(*this, *integral_, brows + size, channels_, first, last, out, out_first);
        return;
    }
    pixels_->ready(first, last + size - 1);
    pixel_box_rows(*this, *pixels_, first, last, out, out_first);
}

void Haystack::Cache::Boxes::ready(int first, int last, bool squares) const
{
    first = std::max(0, first);
    last = std::min(brows, last);
    if (first >= last)
        return;
    make_once_each(band_made_.get(), first / BAND, (last + BAND - 1) / BAND, [&](int band) {
        const int from = band * BAND, to = std::min(brows, from + BAND);
        if (size == PIXEL_BLOCK)
            return pixel_rows(*this, img_, from, to);
        float* out[5] = {};
        for (int c = 0; c < channels_; ++c)
            out[c] = box[c];
        out[channels_] = boxsq;
        make_rows(from, to, out, 0);
    });
    if (size == PIXEL_BLOCK && squares)
        make_once_each(squares_made_.get(), first / BAND, (last + BAND - 1) / BAND, [&](int band) {
            pixel_squares(*this, band * BAND, std::min(brows, (band + 1) * BAND));
        });
}

Haystack::Cache::BoxRows Haystack::Cache::Boxes::rows_apart(int first, int last, std::vector<float>& room) const
{
    first = std::max(0, first);
    last = std::min(brows, last);
    const size_t plane = static_cast<size_t>(std::max(0, last - first)) * bstride;
    room.resize(plane * (channels_ + 1));
    float* out[5] = {};
    for (int c = 0; c <= channels_; ++c)
        out[c] = room.data() + plane * c;
    if (first < last)
        make_rows(first, last, out, first);
    BoxRows rows;
    for (int c = 0; c < channels_; ++c)
        rows.box[c] = out[c];
    rows.boxsq = out[channels_];
    rows.first = first;
    rows.apart = true;
    return rows;
}

void Haystack::Cache::Tiles::make_roots(const Boxes& boxes, int first, int last) const
{
    make_once_each(roots_made.get(), first, last, [&](int r) {
        // (The box rows of a band that the pooling made apart are not in
        // the planes.)
        boxes.ready(r, r + 1);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        if (has_avx2())
            return roots_rows_avx2(boxes, boxes.channels(), roots.get(), r, r + 1);
#endif
        roots_rows_impl(boxes, boxes.channels(), roots.get(), r, r + 1);
    });
}

namespace {

// Box row y of the packed sums, from the box rows `sums` and the row's
// roots rt: its places [from, bstride).
template <int C>
[[gnu::always_inline]] inline void pack_row_impl(const Haystack::Cache::Boxes& boxes,
                                                 const Haystack::Cache::BoxRows& sums, const float* rt,
                                                 uint32_t* packed, size_t plane, int y, int from = 0)
{
    constexpr int W = packed_words(C);
    const int bw = boxes.bstride;
    const size_t row = static_cast<size_t>(y) * bw, box_row = sums.at(y, bw);
    for (int j = 0; j < W; ++j) {
        const int lo = 2 * j, hi = 2 * j + 1;
        uint32_t* out = packed + j * plane + row;
        // (A value is a channel's block sum, the root, or nothing past them.)
        auto value = [&](int v, int x) -> uint32_t {
            if (v < C)
                return static_cast<uint32_t>(sums.box[v][box_row + x]);
            if (v == C)
                return packed_root(rt[x]);
            return 0;
        };
        for (int x = from; x < bw; ++x)
            out[x] = value(lo, x) | value(hi, x) << 16;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Value v of the packed sums (pack_row_impl's) at the eight places from x.
// (box_row: the row's place in `sums`.)
template <int C>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i packed_value(
    const Haystack::Cache::BoxRows& sums, const float* rt, int v, size_t box_row, int x)
{
    if (v < C)
        return _mm256_cvttps_epi32(_mm256_loadu_ps(sums.box[v] + box_row + x));
    if (v == C)
        return packed_root_avx2(_mm256_loadu_ps(rt + x));
    return _mm256_setzero_si256();
}

// The same, eight places at a time (the compiler leaves the word with the
// root unvectorised).
template <int C>
__attribute__((target("avx2"))) void pack_row_avx2(const Haystack::Cache::Boxes& boxes,
                                                   const Haystack::Cache::BoxRows& sums, const float* rt,
                                                   uint32_t* packed, size_t plane, int y)
{
    constexpr int W = packed_words(C);
    const int bw = boxes.bstride;
    const size_t row = static_cast<size_t>(y) * bw, box_row = sums.at(y, bw);
    int x = 0;
    for (; x + 8 <= bw; x += 8)
        for (int j = 0; j < W; ++j) {
            const __m256i word =
                _mm256_or_si256(packed_value<C>(sums, rt, 2 * j, box_row, x),
                                _mm256_slli_epi32(packed_value<C>(sums, rt, 2 * j + 1, box_row, x), 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + j * plane + row + x), word);
        }
    pack_row_impl<C>(boxes, sums, rt, packed, plane, y, x);
}
#endif

template <int C>
void pack_row_c(const Haystack::Cache::Boxes& boxes, const Haystack::Cache::BoxRows& sums, const float* rt,
                uint32_t* packed, size_t plane, int y)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return pack_row_avx2<C>(boxes, sums, rt, packed, plane, y);
#endif
    pack_row_impl<C>(boxes, sums, rt, packed, plane, y);
}

// Box row y of Tiles::energies. The box sums of squares are integers
// (exact in float).
void energy_row(const Haystack::Cache::Boxes& boxes, uint32_t* energies, int y)
{
    const int bw = boxes.bstride, B = boxes.size;
    const size_t row = static_cast<size_t>(y) * bw;
    const float* sq = boxes.boxsq + row;
    uint32_t* out = energies + row;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Blocks of 4: the four classes side by side in the lanes of a vector,
    // eight places at a time, then the rest from the lanes' sums.
    if (B == 4 && bw >= 8) {
        __m128i run = _mm_setzero_si128();
        int x = 0;
        for (; x + 8 <= bw; x += 8) {
            const __m128i lo = _mm_add_epi32(run, _mm_cvttps_epi32(_mm_loadu_ps(sq + x)));
            run = _mm_add_epi32(lo, _mm_cvttps_epi32(_mm_loadu_ps(sq + x + 4)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), run);
        }
        for (; x < bw; ++x)
            out[x] = out[x - 4] + static_cast<uint32_t>(sq[x]);
        return;
    }
#endif
    // Each class of places with the same x % B on its own, its sum in a
    // register (not read back from the row just written).
    for (int first = 0; first < std::min(B, bw); ++first) {
        uint32_t run = 0;
        for (int x = first; x < bw; x += B) {
            run += static_cast<uint32_t>(sq[x]);
            out[x] = run;
        }
    }
}

}  // namespace

void Haystack::Cache::Tiles::allocate_packed(const Boxes& boxes)
{
    packed_plane = static_cast<size_t>(boxes.bstride) * boxes.brows;
    packed.reset(packed_plane * packed_words(boxes.channels()));
    energies.reset(packed_plane);
    packed_made = std::make_unique<std::atomic<uint8_t>[]>(boxes.brows);
    energies_made = std::make_unique<std::atomic<uint8_t>[]>(boxes.brows);
}

void Haystack::Cache::Tiles::make_packed(const Boxes& boxes, int first, int last) const
{
    // (The rows that a band made apart served are packed, without their
    // roots or box rows: a row is made from those only if it is not.)
    make_once_each(packed_made.get(), first, last, [&](int r) {
        make_roots(boxes, r, r + 1);
        pack_row(boxes, boxes.rows(), roots.get() + static_cast<size_t>(r) * boxes.bstride, r);
    });
}

void Haystack::Cache::Tiles::pack_row_once(const Boxes& boxes, const BoxRows& from, const float* rt, int r) const
{
    make_once_each(packed_made.get(), r, r + 1, [&](int) { pack_row(boxes, from, rt, r); });
}

void Haystack::Cache::Tiles::pack_row(const Boxes& boxes, const BoxRows& from, const float* rt, int r) const
{
    switch (boxes.channels()) {
    case 1: return pack_row_c<1>(boxes, from, rt, packed.get(), packed_plane, r);
    case 2: return pack_row_c<2>(boxes, from, rt, packed.get(), packed_plane, r);
    case 3: return pack_row_c<3>(boxes, from, rt, packed.get(), packed_plane, r);
    default: return pack_row_c<4>(boxes, from, rt, packed.get(), packed_plane, r);
    }
}

void Haystack::Cache::Tiles::make_energies(const Boxes& boxes, int first, int last) const
{
    make_once_each(energies_made.get(), first, last, [&](int r) { energy_row(boxes, energies.get(), r); });
}

void Haystack::Cache::tile_rows(int size, int first, int last) const
{
    Tiles& t = tiles[slot(size)];
    Boxes& b = boxes[slot(size)];
    make_once_each(t.band_made.get(), first / Tiles::BAND,
                   std::min(t.bands, (last + Tiles::BAND - 1) / Tiles::BAND),
                   [&](int band) { t.make_band(b, band); });
}

void Haystack::Cache::Tiles::group_row(int ti)
{
    const size_t row = static_cast<size_t>(ti) * tw;
    const int gw = this->gw(), n = 4 * gw;  // pools of the row, past its end too (never read there)
    thread_local std::vector<float> work;
    work.resize(2 * static_cast<size_t>(n) + 3);
    float* padded = work.data();  // the row, then values that no pool takes
    float* pooled = padded + n + 3;
    // The largest (smallest) of each value and the three after it, those of
    // them that there are, to phase j % 4, place j / 4 of the row's groups.
    auto pool = [&](const TileValues& from, TileValues& to, bool largest) {
        const float none = largest ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        std::copy(from.data() + row, from.data() + row + tw, padded);
        std::fill(padded + tw, padded + n + 3, none);
        if (largest)
            for (int j = 0; j < n; ++j)
                pooled[j] = std::max(std::max(padded[j], padded[j + 1]), std::max(padded[j + 2], padded[j + 3]));
        else
            for (int j = 0; j < n; ++j)
                pooled[j] = std::min(std::min(padded[j], padded[j + 1]), std::min(padded[j + 2], padded[j + 3]));
        float* phase[4];
        for (int f = 0; f < 4; ++f)
            phase[f] = to.data() + (static_cast<size_t>(ti) * 4 + f) * gw;
        for (int q = 0; q < gw; ++q)
            for (int f = 0; f < 4; ++f)
                phase[f][q] = pooled[4 * q + f];
    };
    for (int c = 0; c < channels; ++c) {
        pool(hi[c], group_hi[c], true);
        pool(lo[c], group_lo[c], false);
    }
    pool(root, group_root, true);
}

const Haystack::Cache::Tiles& Haystack::Cache::groups_of(int size) const
{
    Tiles& t = tiles[slot(size)];
    std::call_once(t.groups_once, [&] {
        const size_t count = static_cast<size_t>(t.th) * 4 * t.gw();
        for (int c = 0; c < t.channels; ++c) {
            t.group_hi[c].resize(count);
            t.group_lo[c].resize(count);
        }
        t.group_root.resize(count);
        t.group_made = std::make_unique<std::atomic<uint8_t>[]>(t.th);
    });
    return t;
}

void Haystack::Cache::group_rows(int size, int first, int last) const
{
    Tiles& t = tiles[slot(size)];
    first = std::max(0, first);
    last = std::min(t.th, last);
    if (first >= last)
        return;
    tile_rows(size, first, last);
    make_once_each(t.group_made.get(), first, last, [&](int ti) { t.group_row(ti); });
}

// Exact sums over the template-sized windows of one row of positions, kept
// as running column sums while a stripe of rows is scanned downwards.
class WindowSums {
public:
    WindowSums(const cv::Mat& img, int w, int h) : img_(img), w_(w), h_(h), c_(img.channels()),
        col_(static_cast<size_t>(img.cols) * (c_ + 1), 0) {}

    // Positions the sums at row y; moves down one row at a time from there.
    void start(int y)
    {
        std::fill(col_.begin(), col_.end(), 0);
        for (int r = y; r < y + h_; ++r)
            swap_rows(img_.ptr<uint8_t>(r), nullptr);
        y_ = y;
    }

    void next()
    {
        swap_rows(img_.ptr<uint8_t>(y_ + h_), img_.ptr<uint8_t>(y_));
        ++y_;
    }

    // Window sums per channel (win[c]) and of the squares of all channels,
    // as differences of prefix sums along the row: per channel in 32 bits,
    // wrapping (a window's sum fits, so its difference is right), and of the
    // squares in 64 bits.
    void row(int nx, double* const* win, double* win_sq) const
    {
        switch (c_) {
        case 1: return row_c<1>(nx, win, win_sq);
        case 2: return row_c<2>(nx, win, win_sq);
        case 3: return row_c<3>(nx, win, win_sq);
        default: return row_c<4>(nx, win, win_sq);
        }
    }

private:
    template <int C>
    void row_c(int nx, double* const* win, double* win_sq) const
    {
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
            for (int x = 0; x < nx; ++x)
                out[x] = static_cast<double>(static_cast<int32_t>(hi[x] - lo[x]));
        }
        for (int x = 0; x < nx; ++x)
            win_sq[x] = static_cast<double>(pre_sq[x + w_] - pre_sq[x]);
    }

    // Adds row `in` to the column sums and takes row `out` (if any) away.
    void swap_rows(const uint8_t* in, const uint8_t* out)
    {
        const int W = img_.cols, C = c_;
        if (!out)
            out = zeros(static_cast<size_t>(W) * C);
        update(in, out, W, C, col_.data(), col_.data() + static_cast<size_t>(W) * C);
    }

    template <int C>
    static void update_c(const uint8_t* __restrict in, const uint8_t* __restrict out, int W,
                         int32_t* __restrict col, int32_t* __restrict sq)
    {
        for (int i = 0; i < W * C; ++i)
            col[i] += in[i] - out[i];
        for (int x = 0; x < W; ++x) {
            int32_t d = 0;
            for (int c = 0; c < C; ++c)
                d += in[x * C + c] * in[x * C + c] - out[x * C + c] * out[x * C + c];
            sq[x] += d;
        }
    }

    static void update(const uint8_t* in, const uint8_t* out, int W, int C, int32_t* col, int32_t* sq)
    {
        switch (C) {
        case 1: return update_c<1>(in, out, W, col, sq);
        case 2: return update_c<2>(in, out, W, col, sq);
        case 3: return update_c<3>(in, out, W, col, sq);
        default: return update_c<4>(in, out, W, col, sq);
        }
    }

    const uint8_t* zeros(size_t n)
    {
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

namespace {

// Where image row y's sums go in each plane, and the row above them (zeros
// for row zero_row: a band's first, summed on its own); the sums' first
// column is 0.
template <int C>
[[gnu::always_inline]] inline void integral_row_start(uint32_t* planes, size_t plane, int stride, int y,
                                                      int zero_row, const uint32_t* zero, uint32_t** dst,
                                                      const uint32_t** above)
{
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
[[gnu::always_inline]] inline RowOut row_out(Haystack::Cache* rows, int C, int y)
{
    RowOut out;
    if (!rows)
        return out;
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
                                                   const uint32_t* const* above, uint32_t* run, const RowOut& out)
{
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
            for (int c = 0; c < C; ++c)
                out.sum[c][x + 1] = static_cast<uint16_t>(run[c]);
            out.sq[x + 1] = static_cast<int32_t>(run[C]);
        }
    }
}

// Rows [first, last) of the integral images. With `alone`, the row above
// `first` is taken as 0 (the bands after the first get their offsets
// after); otherwise it is the plane's row above, made already.
template <int C>
[[gnu::always_inline]] inline void integral_rows_impl(const cv::Mat& img, uint32_t* planes, int stride, int first,
                                                      int last, Haystack::Cache* rows, bool alone)
{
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
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i running_sum8(__m256i v)
{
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
                                                        int last, Haystack::Cache* rows, bool alone)
{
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
    const __m256i low_halves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,
                                                0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int y = first; y < last; ++y) {
        const uint8_t* p = img.ptr<uint8_t>(y);
        uint32_t* dst[C + 1];
        const uint32_t* above[C + 1];
        integral_row_start<C>(planes, plane, stride, y, alone ? first : -1, zero.data(), dst, above);
        const RowOut out = row_out(rows, C, y);
        __m256i carry[C + 1];
        for (int c = 0; c <= C; ++c)
            carry[c] = _mm256_setzero_si256();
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
                const __m256i bytes =
                    C == 3 ? _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(at + 12),
                                                 reinterpret_cast<const __m128i*>(at))
                           : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
                // As 16-bit pairs, madd squares the two channels of a lane and adds them.
                __m256i q = _mm256_setzero_si256();
                for (int k = 0; k < PAIRS; ++k) {
                    const __m256i v = _mm256_shuffle_epi8(bytes, pick[k]);
                    q = _mm256_add_epi32(q, _mm256_madd_epi16(v, v));
                    const __m256i s = running_sum8(v);
                    within[2 * k] = _mm256_and_si256(s, low16);
                    if (2 * k + 1 < C)
                        within[2 * k + 1] = _mm256_srli_epi32(s, 16);
                }
                within[C] = running_sum8(q);
            }
            for (int c = 0; c <= C; ++c) {
                const __m256i run = _mm256_add_epi32(within[c], carry[c]);
                carry[c] = _mm256_permutevar8x32_epi32(run, last_lane);
                const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above[c] + x + 1));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst[c] + x + 1), _mm256_add_epi32(up, run));
                if (!out.sq)
                    continue;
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
        for (int c = 0; c <= C; ++c)
            run[c] = static_cast<uint32_t>(_mm256_cvtsi256_si32(carry[c]));
        integral_pixels<C>(p, x, W, dst, above, run, out);
    }
}
#endif

void integral_rows(const cv::Mat& img, uint32_t* planes, int stride, int first, int last, Haystack::Cache* rows,
                   bool alone)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2()) {
        switch (img.channels()) {
        case 1: return integral_rows_avx2<1>(img, planes, stride, first, last, rows, alone);
        case 3: return integral_rows_avx2<3>(img, planes, stride, first, last, rows, alone);
        case 4: return integral_rows_avx2<4>(img, planes, stride, first, last, rows, alone);
        default: break;
        }
    }
#endif
    switch (img.channels()) {
    case 1: return integral_rows_impl<1>(img, planes, stride, first, last, rows, alone);
    case 2: return integral_rows_impl<2>(img, planes, stride, first, last, rows, alone);
    case 3: return integral_rows_impl<3>(img, planes, stride, first, last, rows, alone);
    default: return integral_rows_impl<4>(img, planes, stride, first, last, rows, alone);
    }
}

}  // namespace

void Haystack::Cache::Integral::build(const cv::Mat& img, Cache* row_sums)
{
    stride = img.cols + 1;
    if (row_sums)
        row_sums->allocate_rows();
    const int rows = img.rows + 1, C = img.channels();
    const size_t plane = static_cast<size_t>(rows) * stride;
    planes.reset(plane * (C + 1));
    for (int c = 0; c <= C; ++c)
        std::fill(planes.get() + c * plane, planes.get() + c * plane + stride, 0u);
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
            for (int x = 0; x < stride; ++x)
                out[x] = before[x] + last[x];
        }
    cv::parallel_for_(cv::Range(1, bands), [&](const cv::Range& r) {
        for (int band = r.start; band < r.end; ++band)
            for (int c = 0; c <= C; ++c) {
                const uint32_t* add = offset(band, c);
                for (int y = band_start(band) + 1; y <= band_start(band + 1); ++y) {
                    uint32_t* row = planes.get() + c * plane + static_cast<size_t>(y) * stride;
                    for (int x = 0; x < stride; ++x)
                        row[x] += add[x];
                }
            }
    });
    built_.store(true, std::memory_order_release);
}

void Haystack::Cache::Integral::make_rows(int last) const
{
    const std::lock_guard<std::mutex> lock(making_);
    const int from = made_.load(std::memory_order_relaxed);
    if (last <= from)
        return;  // another thread made them meanwhile
    // A few rows more than asked for: fewer, longer runs.
    last = std::min(rows_, std::max(last, from + 16));
    integral_rows(img_, planes.get(), stride, from, last, row_sums_, false);
    made_.store(last, std::memory_order_release);
}

void Haystack::Cache::allocate_rows()
{
    rstride = width + 1;  // the integral images' stride
    for (int c = 0; c < channels; ++c)
        rowsum[c].reset(static_cast<size_t>(height) * rstride);
    rowsq.reset(static_cast<size_t>(height) * rstride);
}

void Haystack::Cache::build_rows(const Integral& ii)
{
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
                    for (int x = 0; x < rstride; ++x)
                        dst[x] = static_cast<uint16_t>(below[x] - above[x]);
                } else {
                    int32_t* dst = rowsq.get() + static_cast<size_t>(y) * rstride;
                    for (int x = 0; x < rstride; ++x)
                        dst[x] = static_cast<int32_t>(below[x] - above[x]);
                }
            }
        }
    });
}

Haystack::Haystack(const cv::Mat& image) : image_(image), cache_(std::make_unique<Cache>())
{
    if (image.empty() || image.depth() != CV_8U || image.channels() > 4 || image.dims != 2)
        throw std::invalid_argument("haystack must be a non-empty 8-bit image with 1 to 4 channels");
}

Haystack::~Haystack() = default;
Haystack::Haystack(Haystack&&) noexcept = default;
Haystack& Haystack::operator=(Haystack&&) noexcept = default;

const Haystack::Cache& Haystack::cache(bool row_sums) const
{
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
            if (!together)
                c.build_rows(c.integral);
        });
    return *cache_;
}

namespace {

using Boxes = Haystack::Cache::Boxes;

// A template made ready for one matching: its pixels as integers for the
// exact score, and what the bound needs.
//
// The bound splits the counted pixels into parts: square blocks that the
// mask covers wholly, and the rest as one part (or, for small round masks,
// the rest in each strip of the mask's rows as a part). With w the
// template's weights (T centred per channel for TM_CCOEFF_NORMED, T under
// the mask for TM_CCORR_NORMED), part means m and window sums S over each part,
//   sum w*I = sum_parts m*S + sum_parts sum (w - m)(I - S/size)
//          <= sum_parts m*S + sqrt(spread of w about m * spread of I about its part means)
// by Cauchy-Schwarz. The block sums come from the haystack's shared box
// images, the rest from window sums (no mask) or mask runs (mask).
struct Prepared {
    MatchMethod method = MatchMethod::CcoeffNormed;
    int channels = 0, w = 0, h = 0;
    int64_t n = 0;              // pixels per channel
    bool masked = false;
    std::vector<uint8_t> t;     // h rows of w*channels values: T, or T*M when masked
    std::vector<uint8_t> m;     // the same layout, 1 where the mask counts (masked only)
    // Whether value i of that layout counts (every one without a mask).
    bool counts(size_t i) const { return m.empty() || m[i] != 0; }
    // t widened to 16 bits, and m as all-ones 16-bit lanes, for the SIMD sums.
    std::vector<int16_t> t16, m16;
    int64_t sumsq = 0;          // sum of t^2
    int64_t sum[4] = {0, 0, 0, 0};
    double nvar = 0;            // n * sum of (T - mean)^2 over all channels (exact)

    bool bounded = false;
    int block = BLOCK;               // side of the blocks
    struct Block {
        int dx, dy;
    };
    std::vector<Block> blocks;       // whole blocks inside the mask
    // Whether the last column or row of blocks overlaps the ones before
    // (unmasked TM_CCOEFF_NORMED templates whose sides the block size does
    // not divide): a pixel weighs only in the first block holding it, and
    // the bound takes the spread term block by block, from the roots.
    bool overlapped = false;
    // Overlapping blocks: the positions their bound leaves in are tested
    // again before their exact scores, from the blocks on the template's
    // grid (bounded as the blocks are) and the pixels that those leave in
    // the last columns and rows, which weigh exactly. Per part, where its
    // box lies from a window's first box (dy * stride + dx: in the box
    // planes of the block size, then in the pixels'), and T's weights'
    // means over it per channel (rounded to float); the blocks' roots of
    // the weights' spread about those, rounded up. For the allowance of
    // the test's float sums: the largest |mean|, the root of the sum of
    // the squared roots, and the relative allowance per unit of their terms.
    bool edge_checked = false;
    std::vector<ptrdiff_t> edge_at[2];
    std::vector<float> edge_mean[2];  // (part * channels + c)
    std::vector<float> edge_root;
    double edge_max_mean = 0, edge_spread_root = 0, edge_slack = 0;
    // Where the blocks fill the template's grid row by row and leave a rest
    // (every pixel counts), how many rows of blocks they form; 0 otherwise.
    int block_rows = 0;
    std::vector<float> block_mean;   // (block * channels + c)
    // Per block, the square root of the weights' spread about block_mean
    // (all channels), rounded up to float.
    std::vector<float> block_root;
    struct Run {
        int dy, x0, x1;              // mask pixels [x0, x1) of template row dy
    };
    std::vector<Run> runs;           // masked only
    // The runs for the sums under the mask: a run that the next rows repeat
    // is taken once with them, as a rectangle of the integral images.
    struct Span {
        int dy0, dy1, x0, x1;        // mask pixels [x0, x1) of template rows [dy0, dy1)
    };
    std::vector<Span> spans;
    size_t single_spans = 0;         // the first spans, one row each
    int64_t counted = 0;             // pixels per channel that count (n without a mask)
    int64_t rest_n = 0;              // of them outside the whole blocks
    double rest_mean[4] = {0, 0, 0, 0};
    double spread = 0;               // squared deviations of the weights from their part means
    double max_mean = 0;             // largest |block mean|
    double margin = 0;               // relative rounding allowance of the float sums

    // The group bound over tiles of positions (TM_CCOEFF_NORMED whose blocks
    // cover the whole template): the weights' block means, the weights'
    // energy and an absolute allowance for the rounding of the bound's sums
    // and of the means to float.
    bool tiled = false;
    std::vector<float> tile_mean;    // (block * channels + c), rounded to float for the vector sums
    double weight_energy = 0;        // sum of the weights squared: nvar / n
    double tile_slack = 0;
    // Per block, the square root of the weights' spread about the block's
    // exact means (all channels), rounded up to float: Cauchy-Schwarz block
    // by block is much tighter than over all blocks at once, where the
    // detail of the window and of the template lies in different blocks.
    std::vector<float> tile_root;
    // For the per-position bound by 16-bit multiply-adds (tiled templates
    // of blocks of BLOCK, with the roots): per block, where its packed sums
    // (Tiles::packed) lie from a position's, and T's words as those pair
    // them: T's block sums rounded to integers, then 4 times its root
    // rounded up. And what the rounding takes away: per channel the sum
    // over the blocks of T's exact block sums less the rounded ones
    // (times the window's channel mean, added back per position), and the
    // factor of the root of a window's n times variance that bounds the
    // rest (see packed_bound_span).
    std::vector<ptrdiff_t> packed_at;
    std::vector<uint32_t> packed_words_of_t;
    double packed_shift[4] = {0, 0, 0, 0};
    double packed_rest = 0;
    // Overlapping blocks (edge_checked): the blocks on the grid come first
    // in packed_at, so many of them, and the same two for their sums alone,
    // which the test of the edges takes for its blocks.
    size_t packed_grid = 0;
    double packed_grid_shift[4] = {0, 0, 0, 0};
    double packed_grid_rest = 0;

    // Masked: the spread of T under the mask about its channel means, for the
    // bound from the window's sums under the mask alone.
    double mask_spread = 0;
    // Masked, with runs: the spans in strips, neighbouring single rows of
    // at most MAX_RUN16 pixels together (a rectangle is a strip of its own),
    // for the bound from the window's sums under the mask strip by strip:
    // where each strip's spans end, T's channel means over each strip, one
    // over its pixels, T's spread about its strip means, and the relative
    // rounding allowance of the bound's float sums.
    std::vector<size_t> strip_end;
    std::vector<double> strip_mean;  // (strip * channels + c)
    std::vector<double> strip_inv_n;
    std::vector<float> strip_mean_f, strip_inv_n_f;  // the same, rounded to float
    double strip_spread = 0;
    double strip_slack = 0;
    bool strip_bound = false;        // whether the float sums are close enough to serve
    // Masked, with runs, where each block lies in one strip: the rest of
    // the blocks split by the strips, each strip's rest a part of its own.
    // The blocks go strip by strip, up to block_strip_end; T's channel
    // means over each strip's rest, and one over its pixels (0 where the
    // blocks take the whole strip), in float as the bound takes them.
    bool strip_rest = false;
    std::vector<size_t> block_strip_end;
    std::vector<float> strip_rest_mean_f;  // (strip * channels + c)
    std::vector<float> strip_rest_inv_f;

    // For the SIMD sums of rows of at least 16 values, per template row whose
    // length is not a multiple of 16: the row's last 16 values of t16 and m16,
    // zero on the lanes that the row's whole 16-value chunks take already. And
    // per channel, 1 on the lanes of a row that belong to it: the whole
    // chunks' lanes, then the last chunk's (whole + 16 values a channel;
    // unmasked only).
    std::vector<int16_t> t16_tail, m16_tail, channel16;

    // The sum of t*I alone, as chunks of 16 values over each row's stretch
    // of non-zero weights: the chunk's byte offset from the window's first
    // pixel in the haystack, and its 16 weights (zero on the lanes that an
    // earlier chunk of the row takes). Made for rows of at least 16 values,
    // where it takes fewer chunks than whole rows; empty otherwise.
    std::vector<int32_t> dot_at;
    std::vector<int16_t> dot_weights;

    // The same sum by the processor's byte dot products (VNNI), where it has
    // them: chunks of 32 values over each row's stretch of counted values,
    // laid out as dot_at's, each counted value weighing t - 128 (a signed
    // byte) and the others nothing. The sum of t*I is theirs plus 128 times
    // the window's sum over the counted values. Made for rows of at least
    // 32 values; empty otherwise.
    std::vector<int32_t> byte_at;
    std::vector<int8_t> byte_weights;

    // Masked, with runs: every counted pixel in one part of a cover, for the
    // bound from the haystack's box sums alone (see cover_terms): the whole
    // blocks above (Cover::Whole), then blocks of PAIR_BLOCK packed into what
    // they leave (Cover::Pairs), then the pixels left (Cover::Pixels). Per
    // part, where its box lies from a window's first box in the box planes
    // of its size (dy * stride + dx); for the pairs and pixels, T's channel
    // means over it (exact in float: sums over 4 or 1 pixels) and, for the
    // pairs, the root of T's spread about them, rounded up to float (the
    // whole blocks' go in cover_words). And T's energy outside the whole
    // blocks (an integer, exact).
    bool covered = false;
    std::vector<ptrdiff_t> cover_at[3];
    std::vector<float> cover_mean[3];  // (part * channels + c); none for Cover::Whole
    std::vector<float> cover_root[2];  // Cover::Pairs only
    // The whole blocks' T as the packed sums take it (Tiles::packed): per
    // block, packed_words(channels) words of T's block sums and 4 times its
    // root rounded up.
    std::vector<uint32_t> cover_words;
    // The whole blocks' places in rows of cover_pair_row values, as the
    // larger sums of pairs of rows lie (cover_by_pairs), and how far past a
    // strip's last position they reach.
    std::vector<ptrdiff_t> cover_pair_at;
    size_t cover_pair_row = 0;
    int cover_pair_reach = 0;
    double loose_energy = 0;
    double pixel_energy = 0;  // and in the single pixels
    // The whole blocks go row by row: each band of them side by side on
    // one row of the template, parts [begin, end), the first one at dx.
    struct CoverBand {
        int dy, dx;
        size_t begin, end;
        // Whether its energy is taken at once (Tiles::energies).
        bool at_once() const { return end - begin >= MIN_ENERGY_BAND; }
    };
    std::vector<CoverBand> cover_bands;
};

// The parts of a cover, in the order the bound takes them.
namespace Cover {
constexpr int Whole = 0, Pairs = 1, Pixels = 2;
constexpr int SIZE[3] = {BLOCK, PAIR_BLOCK, PIXEL_BLOCK};
}  // namespace Cover

// Where the whole B x B blocks of a template go, `counts` saying which of
// its pixels count. Without a mask they lie on the template's own grid (the
// group bound needs that). With one they may lie anywhere, since the box
// images hold the block sums at every position: in bands of B rows, each
// band's blocks packed from the left, the bands placed so that they hold the
// most blocks. The fewer pixels the blocks leave over, the tighter the bound.
template <typename Counts>
std::vector<Prepared::Block> block_places(int w, int h, int B, const Counts& counts, bool packed)
{
    std::vector<Prepared::Block> out;
    if (!packed) {
        for (int by = 0; by + B <= h; by += B)
            for (int bx = 0; bx + B <= w; bx += B) {
                bool whole = true;
                for (int y = by; y < by + B; ++y)
                    for (int x = bx; x < bx + B; ++x)
                        whole = whole && counts(x, y);
                if (whole)
                    out.push_back({bx, by});
            }
        return out;
    }
    // The blocks of the band at row y, packed from the left (as many as fit).
    auto band = [&](int y) {
        std::vector<Prepared::Block> blocks;
        for (int x = 0, open = 0; x < w; ++x) {
            bool column = true;
            for (int r = y; r < y + B; ++r)
                column = column && counts(x, r);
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
    for (int y = h - B; y >= 0; --y)
        here[y] = static_cast<int>(band(y).size());
    for (int y = h - 1; y >= 0; --y)
        most[y] = std::max(most[y + 1], y + B <= h ? here[y] + most[y + B] : 0);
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
// that take each template row from its first non-zero weight (or, with
// `counted`, its first counted value) on until its last one is taken: the
// chunk starts at value `at` of row y, and its values before `done` are an
// earlier chunk's. A chunk that would pass the row's end ends there
// instead, so nothing outside the window is read.
template <typename Chunk>
void weighted_chunks(const Prepared& p, int width, Chunk&& chunk, bool counted = false)
{
    const int row = p.w * p.channels;
    for (int y = 0; y < p.h; ++y) {
        const size_t first = static_cast<size_t>(y) * row;
        auto taken = [&](int i) {
            return counted ? p.counts(first + i) : p.t[first + i] != 0;
        };
        int a = 0, b = row;
        while (a < row && !taken(a))
            ++a;
        while (b > a && !taken(b - 1))
            --b;
        for (int done = a; done < b;) {
            const int at = std::min(done, row - width);
            chunk(y, at, done);
            done = at + width;
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The chunks of the byte dot product (Prepared::byte_at), for haystack rows
// `step` bytes apart, their lanes that an earlier chunk takes weighing
// nothing.
void plan_byte_dot(Prepared& p, size_t step)
{
    const int row = p.w * p.channels;
    std::vector<int32_t> at;
    std::vector<int8_t> weights;
    weighted_chunks(
        p, 32,
        [&](int y, int from, int done) {
            const size_t first = static_cast<size_t>(y) * row;
            at.push_back(static_cast<int32_t>(static_cast<size_t>(y) * step) + from);
            for (int j = from; j < from + 32; ++j) {
                weights.push_back(static_cast<int8_t>(j >= done && p.counts(first + j) ? p.t[first + j] - 128 : 0));
            }
        },
        true);
    // Each 32-bit lane gathers at most 4 * 255 * 128 per chunk, and the
    // chunks go to two accumulators: they stay below 2^30.
    if (at.size() > MAX_DOT_CHUNKS)
        return;
    p.byte_at = std::move(at);
    p.byte_weights = std::move(weights);
}
#endif

Prepared prepare(const Haystack& hay, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask,
                 bool fine = false)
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
    // One plane says which pixels count when every channel of the mask agrees.
    std::vector<uint8_t> on(static_cast<size_t>(p.n), 1);
    bool planar_mask = true;
    for (int y = 0; y < p.h; ++y) {
        const uint8_t* src = templ.ptr<uint8_t>(y);
        const uint8_t* msk = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
        for (int x = 0; x < p.w; ++x) {
            for (int c = 0; c < C; ++c) {
                const size_t at = static_cast<size_t>(y) * row + x * C + c;
                uint8_t v = src[x * C + c];
                if (msk) {
                    const bool counts = msk[mask.channels() == 1 ? x : x * C + c] != 0;
                    p.m[at] = counts ? 1 : 0;
                    if (!counts)
                        v = 0;
                    if (c == 0)
                        on[static_cast<size_t>(y) * p.w + x] = counts;
                    else if (on[static_cast<size_t>(y) * p.w + x] != counts)
                        planar_mask = false;
                }
                p.t[at] = v;
                p.sum[c] += v;
                p.sumsq += static_cast<int64_t>(v) * v;
            }
        }
    }
    p.t16.assign(p.t.begin(), p.t.end());
    for (uint8_t v : p.m)
        p.m16.push_back(v ? -1 : 0);
    if (row >= 16) {
        const int whole = row & ~15;
        // The last chunk of a row ends at the row's end; its lanes before
        // `covered` belong to the row's whole chunks and weigh nothing there.
        const int covered = whole == row ? 16 : 16 - (row - whole);
        if (whole != row) {
            p.t16_tail.assign(static_cast<size_t>(16) * p.h, 0);
            if (p.masked)
                p.m16_tail.assign(static_cast<size_t>(16) * p.h, 0);
            for (int y = 0; y < p.h; ++y)
                for (int j = covered; j < 16; ++j) {
                    const size_t from = static_cast<size_t>(y) * row + row - 16 + j;
                    p.t16_tail[static_cast<size_t>(y) * 16 + j] = p.t16[from];
                    if (p.masked)
                        p.m16_tail[static_cast<size_t>(y) * 16 + j] = p.m16[from];
                }
        }
        // Only the unmasked scores take the window's own sums.
        const int stride = whole + 16;
        p.channel16.assign(p.masked ? 0 : static_cast<size_t>(C) * stride, 0);
        for (int c = 0; c < C && !p.masked; ++c) {
            for (int k = 0; k < whole; ++k)
                p.channel16[static_cast<size_t>(c) * stride + k] = k % C == c;
            for (int j = covered; j < 16; ++j)
                p.channel16[static_cast<size_t>(c) * stride + whole + j] = (row - 16 + j) % C == c;
        }
        // The dot product alone, in chunks of 16 over each row's weighted stretch.
        weighted_chunks(p, 16, [&](int y, int at, int done) {
            const int16_t* wt = p.t16.data() + static_cast<size_t>(y) * row;
            p.dot_at.push_back(static_cast<int32_t>(static_cast<size_t>(y) * img.step) + at);
            for (int j = 0; j < 16; ++j)
                p.dot_weights.push_back(at + j >= done ? wt[at + j] : 0);
        });
        // Kept where it saves chunks (rows whose ends weigh nothing, as
        // under a round mask): over whole rows, the row-by-row loop, built
        // for the row's length, is the faster.
        const size_t row_chunks = static_cast<size_t>(whole / 16 + (whole != row ? 1 : 0)) * p.h;
        if (p.dot_at.size() >= row_chunks || p.dot_at.size() > MAX_DOT_CHUNKS
            || img.step * static_cast<size_t>(p.h) > size_t{1} << 30) {
            p.dot_at.clear();
            p.dot_weights.clear();
        }
    }
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (row >= 32 && img.step * static_cast<size_t>(p.h) <= size_t{1} << 30 && matcher::byte_dot() != ByteDot::None)
        plan_byte_dot(p, img.step);
#endif
    int64_t sq_of_sums = 0;
    for (int c = 0; c < C; ++c)
        sq_of_sums += p.sum[c] * p.sum[c];
    p.nvar = static_cast<double>(p.n * p.sumsq - sq_of_sums);

    // Large blocks only where they tile the template: blocks that cover it
    // leave no rest, and the group bound needs none.
    // Without a mask, blocks of ODD_BLOCK where they leave fewer pixels over
    // than blocks of BLOCK (the bar anchor, 26 x 6: 12 instead of 60): the
    // rest is bounded as one part, far more loosely than blocks are, or
    // (TM_CCOEFF_NORMED) taken by blocks that overlap others the less.
    // TM_CCOEFF_NORMED templates of at least 16 pixels a side take blocks
    // of BLOCK all the same, whose last ones overlap where they leave a
    // rest: fewer blocks, whose bounds by positions and by columns cost
    // less and rule out as much (measured: icons of 18 to 39 pixels that
    // blocks of 4 do not divide, 1.2 to 3.3 times faster; blocks of 3 that
    // divide a template overlap nowhere, and its scan bounds no columns).
    // The bar anchor, 6 high, is the faster with blocks of 3.
    // TM_CCOEFF_NORMED templates of many blocks (the bars' fallback, 196 x
    // 32: 392 of 4 x 4) take large blocks where their last ones, overlapping,
    // still lie on the tiles' grid: a quarter as many blocks to bound
    // (measured: the fallback's check, absent, 4.1 -> 3.6-3.8 ms, and present
    // 0.3 ms slower; icons of 36 and 44 pixels were slower with them).
    auto left_over = [&](int B) { return p.n - static_cast<int64_t>(p.w / B) * (p.h / B) * B * B; };
    const bool odd = mask.empty() && left_over(ODD_BLOCK) < left_over(BLOCK)
                     && !(method == MatchMethod::CcoeffNormed && std::min(p.w, p.h) >= 16);
    const bool large_fit =
        (p.w % LARGE_BLOCK == 0 && p.h % LARGE_BLOCK == 0)
        || (method == MatchMethod::CcoeffNormed && p.w % TILE == 0 && p.h % TILE == 0
            && static_cast<size_t>(p.w / BLOCK) * static_cast<size_t>(p.h / BLOCK) >= MIN_GROUP_BLOCKS);
    p.block = mask.empty() && !fine && std::min(p.w, p.h) >= 4 * LARGE_BLOCK && large_fit
                  ? LARGE_BLOCK
              : odd ? ODD_BLOCK
                    : BLOCK;
    const int B = p.block;
    if (method == MatchMethod::SqdiffNormed || !planar_mask || img.cols < B || img.rows < B)
        return p;  // exact scores only

    p.bounded = true;
    double centre[4] = {0, 0, 0, 0};
    if (method == MatchMethod::CcoeffNormed)
        for (int c = 0; c < C; ++c)
            centre[c] = static_cast<double>(p.sum[c]) / static_cast<double>(p.n);
    auto weight = [&](int x, int y, int c) {
        return p.t[static_cast<size_t>(y) * row + x * C + c] - centre[c];
    };
    auto counts = [&](int x, int y) { return on[static_cast<size_t>(y) * p.w + x] != 0; };
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w;) {
            if (!counts(x, y)) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < p.w && counts(x, y))
                ++x;
            p.runs.push_back({y, x0, x});
            p.counted += x - x0;
        }
    if (p.counted == p.n)
        p.runs.clear();  // every pixel counts: the window sums serve
    std::vector<Prepared::Block> placed = block_places(p.w, p.h, B, counts, p.counted < p.n);
    // Where the band of blocks holding row y starts (-1: no band holds it),
    // and whether a strip may start at row y: when the strips are aligned
    // to the bands, not inside a band, so that each band's blocks can lie
    // in one strip.
    std::vector<int> band_at(static_cast<size_t>(p.h), -1);
    for (const Prepared::Block& b : placed)
        for (int k = 0; k < B; ++k)
            band_at[b.dy + k] = b.dy;
    // The strips are aligned where the rest is a sixth of the counted
    // pixels or more (small round masks): there the bound with one rest is
    // loose, and many positions need exact scores. Elsewhere the strips'
    // sums for the block bound cost more than they save (measured).
    bool aligned = (p.counted - static_cast<int64_t>(placed.size()) * B * B) * MIN_REST_SHARE >= p.counted;
    auto may_start = [&](int y) { return !aligned || y >= p.h || band_at[y] < 0 || band_at[y] == y; };
    // A rectangle's sums are exact in the integral images' 32 bits while its
    // sum of squares stays below 2^31: taller ones are split.
    const int64_t max_area = ((int64_t{1} << 31) - 1) / (int64_t{C} * 255 * 255);
    {
        // The runs come row by row, left to right; so do the spans that
        // reach the row above (open) and those that reach this one (next).
        std::vector<size_t> open, next;
        int run_row = -1;
        size_t j = 0;
        for (const Prepared::Run& r : p.runs) {
            if (r.dy != run_row) {
                open.swap(next);
                if (r.dy != run_row + 1)
                    open.clear();
                next.clear();
                run_row = r.dy;
                j = 0;
            }
            while (j < open.size() && p.spans[open[j]].x0 < r.x0)
                ++j;
            if (j < open.size()) {
                Prepared::Span& above = p.spans[open[j]];
                if (above.x0 == r.x0 && above.x1 == r.x1
                    && static_cast<int64_t>(above.dy1 + 1 - above.dy0) * (r.x1 - r.x0) <= max_area) {
                    ++above.dy1;
                    next.push_back(open[j++]);
                    continue;
                }
            }
            next.push_back(p.spans.size());
            p.spans.push_back({r.dy, r.dy + 1, r.x0, r.x1});
        }
    }
    // Only tall rectangles pay: they read the integral images, which the
    // rows' own sums do not bring into the cache (measured: rectangles of 3
    // and 4 rows are slower than their rows). A rectangle starts and ends
    // where a band may: the rows it shares with a band that it does not
    // hold whole go as single rows. The single rows go first, the
    // rectangles after them. Returns where the strips end.
    const std::vector<Prepared::Span> merged = std::move(p.spans);
    auto form = [&]() {
        p.spans.clear();
        std::vector<Prepared::Span> rects;
        for (const Prepared::Span& r : merged) {
            int dy0 = r.dy0, dy1 = r.dy1;
            while (dy0 < dy1 && !may_start(dy0))
                ++dy0;
            while (dy1 > dy0 && !may_start(dy1))
                --dy1;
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
            do
                unit += width(j++);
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
        if (p.single_spans > 0)
            ends.push_back(p.single_spans);
        for (size_t i = p.single_spans; i < p.spans.size(); ++i)
            ends.push_back(i + 1);
        return ends;
    };
    // Strips aligned to the bands serve the block bound's strips, where
    // there are few enough of them to pay; otherwise strips as wide as fit.
    std::vector<size_t> ends = form();
    if (aligned && ends.size() > MAX_REST_STRIPS) {
        aligned = false;
        ends = form();
    }
    if (!p.runs.empty()) {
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
        p.strip_spread = strip_spread * (1 + 1e-9);
        // The bound's two sums over the strips are taken in float, from
        // window sums exact in float (below 2^24). Each term is within three
        // roundings of its exact value (T's mean or one over the strip's
        // pixels, and the products), and the sum adds at most one per term:
        // with the terms all positive, both sums are within (terms + 2)
        // roundings of their exact values, and this is twice that.
        p.strip_slack = static_cast<double>(p.strip_end.size() * C + 2) * FLOAT_EPS;
        for (double m : p.strip_mean)
            p.strip_mean_f.push_back(static_cast<float>(m));
        for (double v : p.strip_inv_n)
            p.strip_inv_n_f.push_back(static_cast<float>(v));
        p.strip_bound = p.strip_slack <= 1e-3;
    }

    // Masked, with runs: the rest split by the strips, each strip's rest a
    // part of its own, where every block lies in one strip. The blocks go
    // strip by strip.
    std::vector<int> strip_of(static_cast<size_t>(p.n), -1);
    for (size_t s = 0, i = 0; s < p.strip_end.size(); i = p.strip_end[s++])
        for (size_t j = i; j < p.strip_end[s]; ++j)
            for (int y = p.spans[j].dy0; y < p.spans[j].dy1; ++y)
                for (int x = p.spans[j].x0; x < p.spans[j].x1; ++x)
                    strip_of[static_cast<size_t>(y) * p.w + x] = static_cast<int>(s);
    auto strip_at = [&](const Prepared::Block& b) { return strip_of[static_cast<size_t>(b.dy) * p.w + b.dx]; };
    p.strip_rest = aligned && !p.strip_end.empty() && p.strip_end.size() <= MAX_REST_STRIPS;
    for (const Prepared::Block& b : placed)
        for (int y = b.dy; y < b.dy + B; ++y)
            for (int x = b.dx; x < b.dx + B; ++x)
                p.strip_rest = p.strip_rest && strip_of[static_cast<size_t>(y) * p.w + x] == strip_at(b);
    if (p.strip_rest) {
        std::stable_sort(placed.begin(), placed.end(), [&](const Prepared::Block& a, const Prepared::Block& b) {
            return strip_at(a) < strip_at(b);
        });
        for (size_t s = 0, k = 0; s < p.strip_end.size(); ++s) {
            while (k < placed.size() && strip_at(placed[k]) == static_cast<int>(s))
                ++k;
            p.block_strip_end.push_back(k);
        }
    }

    // The weights' channel means over the size x size block at (bx, by),
    // each as `round` gives it, and their spread about those (all channels).
    // (Only the pixels that `holds` weigh: the others weigh nothing.)
    auto every = [](int, int) { return true; };
    // (The block's weights are gathered first, row by row, each pixel's
    // `holds` asked once.)
    static_assert(LARGE_BLOCK >= BLOCK && LARGE_BLOCK >= ODD_BLOCK && LARGE_BLOCK >= PAIR_BLOCK,
                  "no block is larger than the large ones");
    auto block_moments = [&](int bx, int by, int size, auto round, double* means, auto holds) {
        double w[4][LARGE_BLOCK * LARGE_BLOCK];
        int count = 0;
        for (int y = by; y < by + size; ++y)
            for (int x = bx; x < bx + size; ++x, ++count) {
                const bool in = holds(x, y);
                for (int c = 0; c < C; ++c)
                    w[c][count] = in ? weight(x, y, c) : 0.0;
            }
        double block_spread = 0;
        for (int c = 0; c < C; ++c) {
            double s = 0;
            for (int i = 0; i < count; ++i)
                s += w[c][i];
            const double mean = round(s / (size * size));
            double channel_spread = 0;
            for (int i = 0; i < count; ++i)
                channel_spread += (w[c][i] - mean) * (w[c][i] - mean);
            block_spread += channel_spread;
            means[c] = mean;
        }
        return block_spread;
    };
    auto exact = [](double v) { return v; };
    auto as_float = [](double v) { return static_cast<double>(static_cast<float>(v)); };

    // An unmasked TM_CCOEFF_NORMED template whose sides the blocks do not
    // divide (as the bar anchor) has no rest instead: a last column of
    // blocks ends at its right edge and a last row at its bottom, over
    // pixels that blocks before them hold already. Each pixel weighs in the
    // first block that holds it and nothing in the others, so the blocks'
    // terms still add up to the score's numerator, and each block's term is
    // bounded from the window's own spread over the whole block (the roots).
    auto owner = [B](int v, int side) { return std::min(v / B * B, side - B); };
    if (method == MatchMethod::CcoeffNormed && !p.masked && p.w >= B && p.h >= B && (p.w % B != 0 || p.h % B != 0)
        && placed.size() == static_cast<size_t>(p.w / B) * (p.h / B)) {
        placed.clear();
        for (int by = 0; by < p.h; by += B)
            for (int bx = 0; bx < p.w; bx += B)
                placed.push_back({std::min(bx, p.w - B), std::min(by, p.h - B)});
        p.overlapped = true;
    }
    if (p.overlapped) {
        // The blocks on the grid, then the pixels they leave.
        const ptrdiff_t strides[2] = {img.cols - B + 1, img.cols};
        double roots = 0;
        for (int by = 0; by + B <= p.h; by += B)
            for (int bx = 0; bx + B <= p.w; bx += B) {
                double means[4];
                const double block_spread = block_moments(bx, by, B, as_float, means, every);
                p.edge_at[0].push_back(by * strides[0] + bx);
                for (int c = 0; c < C; ++c)
                    p.edge_mean[0].push_back(static_cast<float>(means[c]));
                p.edge_root.push_back(float_above(std::sqrt(block_spread * (1 + 1e-9))));
                roots += static_cast<double>(p.edge_root.back()) * p.edge_root.back();
            }
        const int grid_w = p.w / B * B, grid_h = p.h / B * B;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (x >= grid_w || y >= grid_h) {
                    p.edge_at[1].push_back(y * strides[1] + x);
                    for (int c = 0; c < C; ++c)
                        p.edge_mean[1].push_back(static_cast<float>(weight(x, y, c)));
                }
        for (const std::vector<float>& means : p.edge_mean)
            for (float m : means)
                p.edge_max_mean = std::max(p.edge_max_mean, std::abs(static_cast<double>(m)));
        p.edge_spread_root = std::sqrt(roots) * (1 + 1e-9);
        // Every part adds C + 1 terms at most (each within a rounding of
        // float of its product), and the pixels' weights are within one of
        // their own: twice that per term, with some to spare.
        const size_t parts = p.edge_at[0].size() + p.edge_at[1].size();
        p.edge_slack = 2.0 * static_cast<double>(parts * (C + 2) + 8) * FLOAT_EPS;
        p.edge_checked = true;
    }
    // (The owners of every column and row, looked up: the blocks' moments
    // ask for them pixel by pixel.)
    std::vector<int> owner_x, owner_y;
    for (int x = 0; x < p.w && p.overlapped; ++x)
        owner_x.push_back(owner(x, p.w));
    for (int y = 0; y < p.h && p.overlapped; ++y)
        owner_y.push_back(owner(y, p.h));
    auto held = [&](const Prepared::Block& b, int x, int y) {
        return !p.overlapped || (owner_x[x] == b.dx && owner_y[y] == b.dy);
    };

    // Whole blocks, and which pixels they take.
    std::vector<uint8_t> in_block(static_cast<size_t>(p.n), 0);
    double spread = 0;
    for (const Prepared::Block& at : placed) {
        const int bx = at.dx, by = at.dy;
        p.blocks.push_back({bx, by});
        // The spread is taken about the float means the bound uses.
        double means[4];
        const double block_spread = block_moments(
            bx, by, B, as_float, means,
            [&](int x, int y) { return held(at, x, y); });
        for (int c = 0; c < C; ++c) {
            p.block_mean.push_back(static_cast<float>(means[c]));
            p.max_mean = std::max(p.max_mean, std::abs(means[c]));
        }
        spread += block_spread;
        p.block_root.push_back(float_above(std::sqrt(block_spread * (1 + 1e-9))));
        for (int y = by; y < by + B; ++y)
            for (int x = bx; x < bx + B; ++x)
                in_block[static_cast<size_t>(y) * p.w + x] = 1;
    }
    p.rest_n = p.overlapped ? 0 : p.counted - static_cast<int64_t>(p.blocks.size()) * B * B;
    if (p.rest_n > 0 && p.strip_rest) {
        // Each strip's rest, its T's means rounded to float as the bound
        // takes them, the spread about those.
        for (size_t s = 0; s < p.strip_end.size(); ++s) {
            int64_t count = 0;
            double total[4] = {0, 0, 0, 0};
            auto rest_of_strip = [&](auto&& f) {
                for (int y = 0; y < p.h; ++y)
                    for (int x = 0; x < p.w; ++x) {
                        const size_t at = static_cast<size_t>(y) * p.w + x;
                        if (strip_of[at] == static_cast<int>(s) && !in_block[at])
                            f(x, y);
                    }
            };
            rest_of_strip([&](int x, int y) {
                ++count;
                for (int c = 0; c < C; ++c)
                    total[c] += weight(x, y, c);
            });
            float mean[4] = {0, 0, 0, 0};
            for (int c = 0; c < C; ++c) {
                mean[c] = count > 0 ? static_cast<float>(total[c] / static_cast<double>(count)) : 0.0f;
                p.strip_rest_mean_f.push_back(mean[c]);
                p.max_mean = std::max(p.max_mean, std::abs(static_cast<double>(mean[c])));
            }
            p.strip_rest_inv_f.push_back(count > 0 ? static_cast<float>(1.0 / static_cast<double>(count)) : 0.0f);
            rest_of_strip([&](int x, int y) {
                for (int c = 0; c < C; ++c)
                    spread += (weight(x, y, c) - mean[c]) * (weight(x, y, c) - mean[c]);
            });
        }
    } else if (p.rest_n > 0) {
        p.strip_rest = false;
        for (int c = 0; c < C; ++c) {
            double s = 0;
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (counts(x, y) && !in_block[static_cast<size_t>(y) * p.w + x])
                        s += weight(x, y, c);
            p.rest_mean[c] = s / static_cast<double>(p.rest_n);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (counts(x, y) && !in_block[static_cast<size_t>(y) * p.w + x])
                        spread += (weight(x, y, c) - p.rest_mean[c]) * (weight(x, y, c) - p.rest_mean[c]);
        }
    } else {
        p.strip_rest = false;
    }
    p.spread = spread * (1 + 1e-9);
    // The tile bound takes templates that the blocks cover on the grid of
    // the block size (every unmasked template whose sides the size divides),
    // a multiple of the tile's side, and those whose last blocks overlap
    // the ones before (off the grid: they take the tiles' pools with their
    // neighbours). (A template narrower or shorter than a block has no
    // blocks, on the grid or off it.)
    bool on_grid = !p.blocks.empty()
                   && static_cast<int64_t>(p.blocks.size()) == static_cast<int64_t>(p.h / B) * (p.w / B);
    for (const Prepared::Block& b : p.blocks)
        on_grid = on_grid && b.dx % B == 0 && b.dy % B == 0 && b.dx + B <= p.w && b.dy + B <= p.h;
    if (on_grid && p.rest_n > 0 && p.counted == p.n) {
        const int across = p.w / B;
        p.block_rows = p.h / B;
        for (size_t i = 0; i < p.blocks.size(); ++i)
            if (p.blocks[i].dx != static_cast<int>(i) % across * B
                || p.blocks[i].dy != static_cast<int>(i) / across * B)
                p.block_rows = 0;
    }
    if (method == MatchMethod::CcoeffNormed && p.rest_n == 0 && p.counted == p.n && (on_grid || p.overlapped)
        && B % TILE == 0) {
        p.tiled = true;
        // For blocks of BLOCK, the packed words too (Prepared::packed_at).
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
        const bool packs = B == BLOCK;
        const ptrdiff_t stride = img.cols - B + 1;
        std::vector<uint8_t> in(packs ? static_cast<size_t>(p.n) : 0, 0);  // blocks over each pixel
        double largest = 0, mean_total = 0;
        // The blocks off the grid, packed after those on it.
        std::vector<ptrdiff_t> off_at;
        std::vector<uint32_t> off_words;
        for (const Prepared::Block& b : p.blocks) {
            double means[4];
            const double block_spread =
                block_moments(b.dx, b.dy, B, exact, means, [&](int x, int y) { return held(b, x, y); });
            for (int c = 0; c < C; ++c) {
                p.tile_mean.push_back(static_cast<float>(means[c]));
                largest = std::max(largest, std::abs(means[c]));
                mean_total += std::abs(means[c]);
            }
            p.tile_root.push_back(float_above(std::sqrt(block_spread * (1 + 1e-9))));
            if (!packs)
                continue;
            const bool grid = !p.edge_checked || (b.dx % B == 0 && b.dy % B == 0);
            uint32_t values[8] = {};
            for (int c = 0; c < C; ++c) {
                const double sum = means[c] * B * B;
                const double q = std::nearbyint(sum);
                p.packed_shift[c] += sum - q;
                if (grid)
                    p.packed_grid_shift[c] += sum - q;
                values[c] = static_cast<uint16_t>(static_cast<int16_t>(q));
            }
            values[C] = static_cast<uint32_t>(std::ceil(4.0 * std::sqrt(block_spread) * (1 + 1e-9)));
            (grid ? p.packed_at : off_at).push_back(b.dy * stride + b.dx);
            for (int j = 0; j < packed_words(C); ++j)
                (grid ? p.packed_words_of_t : off_words).push_back(values[2 * j] | values[2 * j + 1] << 16);
            for (int y = b.dy; y < b.dy + B; ++y)
                for (int x = b.dx; x < b.dx + B; ++x)
                    ++in[static_cast<size_t>(y) * p.w + x];
        }
        if (packs) {
            const double cover = *std::max_element(in.begin(), in.end());
            p.packed_rest = std::sqrt(static_cast<double>(p.blocks.size()) * C * 16.0 * cover
                                      / static_cast<double>(p.n))
                            / 32.0 * (1 + 1e-9);
            // The blocks on the grid cover each pixel once at most.
            p.packed_grid = p.packed_at.size();
            p.packed_grid_rest =
                std::sqrt(static_cast<double>(p.packed_grid) * C * 16.0 / static_cast<double>(p.n)) / 32.0 * (1 + 1e-9);
            p.packed_at.insert(p.packed_at.end(), off_at.begin(), off_at.end());
            p.packed_words_of_t.insert(p.packed_words_of_t.end(), off_words.begin(), off_words.end());
        }
        p.weight_energy = p.nvar / static_cast<double>(p.n);
        // The sums of the bound have at most n * C terms of at most
        // largest * 255 * B^2; double rounding stays far below this. The
        // block sums times the float means are added in float, TILE_CHUNK
        // blocks at a time: with the means' own rounding, that is at most
        // (TILE_CHUNK * C + 2) roundings of float of the sum of the terms'
        // sizes, at most mean_total * 255 * B^2.
        p.tile_slack = 1e-10 * static_cast<double>(p.n) * C * 255.0 * (largest + 1)
                       + 2.0 * (TILE_CHUNK * C + 2) * FLOAT_EPS * mean_total * 255.0 * B * B;
    }
    if (p.masked) {
        double squares_of_sums = 0;
        for (int c = 0; c < C; ++c)
            squares_of_sums += static_cast<double>(p.sum[c]) * static_cast<double>(p.sum[c]);
        p.mask_spread = std::max(0.0, static_cast<double>(p.sumsq) - squares_of_sums / static_cast<double>(p.counted))
                        * (1 + 1e-9);
    }
    // The cover of a mask with runs: the whole blocks, pairs packed into
    // what they leave, then single pixels.
    if (p.masked && !p.runs.empty() && B == BLOCK) {
        p.covered = true;
        auto stride = [&](int part) { return static_cast<ptrdiff_t>(img.cols - Cover::SIZE[part] + 1); };
        auto value = [&](int x, int y, int c) { return p.t[static_cast<size_t>(y) * row + x * C + c]; };
        int64_t inside = 0;  // T's energy in the whole blocks
        // The whole blocks row by row, in bands of the same row.
        std::vector<size_t> order(p.blocks.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return p.blocks[a].dy != p.blocks[b].dy ? p.blocks[a].dy < p.blocks[b].dy : p.blocks[a].dx < p.blocks[b].dx;
        });
        p.cover_pair_row = static_cast<size_t>(COVER_STRIP + p.w);
        for (size_t k : order) {
            const Prepared::Block& b = p.blocks[k];
            const Prepared::CoverBand* band = p.cover_bands.empty() ? nullptr : &p.cover_bands.back();
            if (!band || band->dy != b.dy || band->dx + static_cast<int>(band->end - band->begin) * B != b.dx
                || band->end - band->begin == MAX_BAND_BLOCKS)
                p.cover_bands.push_back(
                    {b.dy, b.dx, p.cover_at[Cover::Whole].size(), p.cover_at[Cover::Whole].size()});
            ++p.cover_bands.back().end;
            p.cover_at[Cover::Whole].push_back(b.dy * stride(Cover::Whole) + b.dx);
            p.cover_pair_at.push_back(b.dy * static_cast<ptrdiff_t>(p.cover_pair_row) + b.dx);
            p.cover_pair_reach = std::max(p.cover_pair_reach, b.dx);
            uint32_t values[8] = {};  // T's block sums, then 4 times its root rounded up
            for (int y = b.dy; y < b.dy + B; ++y)
                for (int x = b.dx; x < b.dx + B; ++x)
                    for (int c = 0; c < C; ++c) {
                        inside += value(x, y, c) * value(x, y, c);
                        values[c] += value(x, y, c);
                    }
            values[C] = static_cast<uint32_t>(std::ceil(4.0 * static_cast<double>(p.block_root[k])));
            for (int j = 0; j < packed_words(C); ++j)
                p.cover_words.push_back(values[2 * j] | values[2 * j + 1] << 16);
        }
        p.loose_energy = static_cast<double>(p.sumsq - inside);
        auto loose = [&](int x, int y) { return counts(x, y) && !in_block[static_cast<size_t>(y) * p.w + x]; };
        for (const Prepared::Block& b : block_places(p.w, p.h, PAIR_BLOCK, loose, true)) {
            p.cover_at[Cover::Pairs].push_back(b.dy * stride(Cover::Pairs) + b.dx);
            double means[4];
            const double pair_spread = block_moments(b.dx, b.dy, PAIR_BLOCK, exact, means, every);
            for (int c = 0; c < C; ++c)
                p.cover_mean[Cover::Pairs].push_back(static_cast<float>(means[c]));
            p.cover_root[Cover::Pairs].push_back(float_above(std::sqrt(pair_spread * (1 + 1e-9))));
            for (int y = b.dy; y < b.dy + PAIR_BLOCK; ++y)
                for (int x = b.dx; x < b.dx + PAIR_BLOCK; ++x)
                    in_block[static_cast<size_t>(y) * p.w + x] = 1;
        }
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (loose(x, y)) {
                    p.cover_at[Cover::Pixels].push_back(y * stride(Cover::Pixels) + x);
                    for (int c = 0; c < C; ++c) {
                        p.cover_mean[Cover::Pixels].push_back(static_cast<float>(value(x, y, c)));
                        p.pixel_energy += static_cast<double>(value(x, y, c)) * value(x, y, c);
                    }
                }
    }
    const size_t terms = p.blocks.size() * (C + 1) + p.runs.size() * (C + 1) + 16
                         + (p.strip_rest ? p.strip_end.size() * C * 2 : 0);
    p.margin = static_cast<double>(terms) * FLOAT_EPS * 4;
    // Overlapping blocks take a pixel's value into the block sums up to
    // four times (twice across, twice down): so many times the window's sum
    // bounds the block sums that the allowance is taken of.
    if (p.overlapped)
        p.margin *= (p.w % B != 0 ? 2 : 1) * (p.h % B != 0 ? 2 : 1);
    return p;
}

// The block sums that rows of positions share (templates with block_rows
// of at least 2: unmasked TM_CCORR_NORMED ones with a rest): row y's blocks
// of block row j lie in box row y + j * B, which is also row y + B's box
// row of block row j - 1.
// Per box row, over one row of blocks: the unweighted sums (squared block
// sums, block sums of squares and per channel) and the weighted sums with
// the means of each block row but the last (the last one's are wanted only
// when the box row is new). Kept for the last (block_rows - 1) * B + 1 box
// rows that a thread's stripe has made, at positions [0, nx). The float sums
// come in another order than block_row_vec's, which the bound's allowance
// covers (it holds for any order of their terms).
struct SharedBlockRows {
    int kept = 0;
    size_t stride = 0;           // floats per sum of one box row
    size_t per_row = 0;          // floats per kept row
    std::vector<float> sums;     // per kept row: the weighted ones, squared, energy, then each channel's
    std::vector<int> row_of;     // the box row that each keeps (-1: none)
    std::vector<float> squares;  // the squared block sums of the box row being made

    void reset(int block_rows, int B, int C, int nx, int width)
    {
        kept = (block_rows - 1) * B + 1;
        stride = static_cast<size_t>(nx);
        per_row = static_cast<size_t>(block_rows + 1 + C) * stride;
        if (sums.size() < per_row * kept)
            sums.resize(per_row * kept);
        row_of.assign(static_cast<size_t>(kept), -1);
        if (squares.size() < static_cast<size_t>(nx + width))
            squares.resize(static_cast<size_t>(nx + width));
    }
    float* of(int r) { return sums.data() + static_cast<size_t>(r % kept) * per_row; }
};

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
[[gnu::always_inline]] inline void block_row_impl(const Prepared& p, const Boxes& hc, int y, int from,
                                                  int nx, float* dot, float* sq, float* const* part, float* energy,
                                                  const float* strips, int stride, const float* roots = nullptr)
{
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
                    for (int k = 0; k < len; ++k)
                        e[k] += hc.boxsq[at + k];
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
                if (inv == 0)
                    continue;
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
                for (int k = 0; k < len; ++k)
                    e[k] += r * roots[at + k];
            } else {
                const float* je = hc.boxsq + at;
                if (len == L) {
                    for (int k = 0; k < L; ++k)
                        e[k] += je[k];
                } else {
                    for (int k = 0; k < len; ++k)
                        e[k] += je[k];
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
        for (int c = 0; c < C; ++c)
            std::copy(s[c], s[c] + len, part[c] + x0);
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
                                              vf8 (&d0)[K], vf8 (&d1)[K], vf8 (&q0)[K], vf8 (&q1)[K], vf8& e0,
                                              vf8& e1, vf8 (&s0)[C], vf8 (&s1)[C])
{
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
                                                vf16 (&q)[C], vf16& e, vf16 (&s)[C])
{
    const float* wgt = p.block_mean.data();
    for (size_t i = 0; i < p.blocks.size(); ++i) {
        const size_t at = static_cast<size_t>(y + p.blocks[i].dy) * hc.bstride + p.blocks[i].dx + x0;
        if constexpr (Parts)
            e += load_floats<vf16>(hc.boxsq + at);
        for (int c = 0; c < C; ++c, ++wgt) {
            const vf16 a = load_floats<vf16>(hc.box[c] + at);
            d[c] += *wgt * a;
            q[c] += a * a;
            if constexpr (Parts)
                s[c] += a;
        }
    }
}

// With the roots (templates without Parts), the weighted block sums (d)
// and the sum over the blocks of the template's root spread times the
// window's (e), at the V * 8 positions from x0: more vectors read each
// block's weights once for more positions. With two vectors or fewer, the
// channels go to two sums in turn, added at the end: else each vector's
// sum waits on the multiply-adds of all the channels of a block in a row
// (measured on the loop alone: 13 % faster; with four vectors, no faster).
template <int C, int V>
[[gnu::always_inline]] inline void add_root_blocks(const Prepared& p, const Boxes& hc, int y, int x0,
                                                   const float* roots, vf8 (&d)[V], vf8 (&e)[V])
{
    const float* wgt = p.block_mean.data();
    vf8 odd[V] = {};
    for (size_t i = 0; i < p.blocks.size(); ++i, wgt += C) {
        const size_t at = static_cast<size_t>(y + p.blocks[i].dy) * hc.bstride + p.blocks[i].dx + x0;
        const float r = p.block_root[i];
        for (int k = 0; k < V; ++k)
            e[k] += r * load_floats<vf8>(roots + at + 8 * k);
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
        for (int k = 0; k < V; ++k)
            d[k] += odd[k];
}

// Stores the sums of add_root_blocks to dot and energy at x0.
template <int V>
[[gnu::always_inline]] inline void store_root_sums(float* dot, float* energy, int x0, const vf8 (&d)[V],
                                                   const vf8 (&e)[V])
{
    for (int k = 0; k < V; ++k) {
        store_floats(dot + x0 + 8 * k, d[k]);
        store_floats(energy + x0 + 8 * k, e[k]);
    }
}

// The squared block sums of box row r over all channels, at its first
// `count` places.
template <int C>
[[gnu::always_inline]] inline void box_squares16(const Boxes& hc, int r, int count, float* out)
{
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
        for (int c = 1; c < C; ++c)
            t += hc.box[c][row + x] * hc.box[c][row + x];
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
[[gnu::always_inline]] inline void add_box_row(const Prepared& p, const Boxes& hc, int r, int x0,
                                               const float* squares, BoxRowSums<C, R> (&t)[V])
{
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
                if constexpr (V > 1)
                    keep_in_register(w);
                for (int v = 0; v < V; ++v)
                    t[v].d[j][c] += w * a[v];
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
                                                    SharedBlockRows& share)
{
    const size_t stride = share.stride;
    const int B = p.block;
    // Box row r's sums at x0 into the rows that share keeps for it.
    auto keep = [&](float* kept, int x0, const BoxRowSums<C, R>& t) __attribute__((always_inline)) {
        for (int j = 0; j + 1 < R; ++j) {
            vf16 d = t.d[j][0];
            for (int c = 1; c < C; ++c)
                d += t.d[j][c];
            store_floats(kept + j * stride + x0, d);
        }
        store_floats(kept + (R - 1) * stride + x0, t.q);
        store_floats(kept + R * stride + x0, t.e);
        for (int c = 0; c < C; ++c)
            store_floats(kept + (R + 1 + c) * stride + x0, t.s[c]);
    };
    // The squared block sums of box row r where the row's blocks read them.
    const int reach = nx + p.blocks[p.blocks.size() / R - 1].dx;
    float* const squares = share.squares.data();
    // The box rows of the upper block rows, where the stripe has not made them.
    for (int j = 0; j + 1 < R; ++j) {
        const int r = y + j * B;
        if (share.row_of[r % share.kept] == r)
            continue;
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
        for (int c = 1; c < C; ++c)
            d += t.d[R - 1][c];
        for (int c = 0; c < C; ++c)
            s[c] = t.s[c];
        for (int j = 0; j + 1 < R; ++j) {
            const float* upper = share.of(y + j * B);
            d += load_floats<vf16>(upper + j * stride + x0);
            q += load_floats<vf16>(upper + (R - 1) * stride + x0);
            e += load_floats<vf16>(upper + R * stride + x0);
            for (int c = 0; c < C; ++c)
                s[c] += load_floats<vf16>(upper + (R + 1 + c) * stride + x0);
        }
        store_floats(dot + x0, d);
        store_floats(sq + x0, q);
        store_floats(energy + x0, e);
        for (int c = 0; c < C; ++c)
            store_floats(part[c] + x0, s[c]);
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
    if (x0 < nx)
        block_row_impl(p, hc, y, x0, nx, dot, sq, part, energy, nullptr, 0);  // the last positions of the row
}

// block_row_impl for 16 positions at a time, with every sum in registers.
// A short stretch takes a whole 16 too, where the row has them (`limit`
// positions): the sums past its end are made and not used. Without Parts,
// only dot and sq: the blocks cover every counted pixel, so their sums per
// channel and of squares are the window's (or the mask's) own. With the
// roots, dot and energy, 32 positions at a time where more than 16 are left.
template <int C, bool Parts, bool Wide = false, bool Apart = false>
[[gnu::always_inline]] inline void block_row_vec(const Prepared& p, const Boxes& hc, int y, int from, int nx,
                                                 int limit, float* dot, float* sq, float* const* part, float* energy,
                                                 const float* strips, const float* roots)
{
    int x0 = from;
    if (Parts && strips) {
        for (; x0 < nx && x0 + 16 <= limit; x0 += 16) {
            constexpr int K = Apart ? C : 1;
            vf8 d0[K] = {}, d1[K] = {}, q0[K] = {}, q1[K] = {}, e0 = {}, e1 = {}, r0 = {}, r1 = {};
            for (size_t st = 0, b0 = 0; st < p.block_strip_end.size(); b0 = p.block_strip_end[st++]) {
                vf8 s0[C] = {}, s1[C] = {};
                add_blocks<C, true, K>(p, hc, y, x0, b0, p.block_strip_end[st], d0, d1, q0, q1, e0, e1, s0, s1);
                const float inv = p.strip_rest_inv_f[st];
                if (inv == 0)
                    continue;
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
        if (x0 < nx)
            block_row_impl(p, hc, y, x0, nx, dot, sq, part, energy, strips, limit);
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
                for (int c = 0; c < C; ++c)
                    store_floats(part[c] + x0, s[c]);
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
__attribute__((target("avx2,fma"))) void block_row_avx2(const Prepared& p, const Boxes& hc, int y, int from,
                                                        int nx, int limit, float* dot, float* sq,
                                                        float* const* part, float* energy, const float* strips,
                                                        const float* roots)
{
    block_row_vec<C, Parts>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, roots);
}

// The sums by strips with AVX-512's 32 registers, which hold the weighted
// and squared sums per channel apart (still in 256-bit vectors).
template <int C>
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2,fma" MATCHER_PREFER_256))) void
block_row_strips_avx512(const Prepared& p, const Boxes& hc, int y, int from, int nx, int limit, float* dot, float* sq,
                        float* const* part, float* energy, const float* strips)
{
    block_row_vec<C, true, false, true>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, nullptr);
}

template <int C, bool Parts>
__attribute__((target("avx512f,avx2,fma"))) void block_row_avx512(const Prepared& p, const Boxes& hc, int y,
                                                                  int from, int nx, int limit, float* dot,
                                                                  float* sq, float* const* part, float* energy,
                                                                  const float* strips, const float* roots)
{
    block_row_vec<C, Parts, true>(p, hc, y, from, nx, limit, dot, sq, part, energy, strips, roots);
}

template <int C, int R>
__attribute__((target("avx512f,avx2,fma"))) void block_row_shared_avx512(const Prepared& p, const Boxes& hc, int y,
                                                                         int nx, float* dot, float* sq,
                                                                         float* const* part, float* energy,
                                                                         SharedBlockRows& share)
{
    block_row_shared<C, R>(p, hc, y, nx, dot, sq, part, energy, share);
}

template <int C>
void block_row_any(const Prepared& p, const Boxes& hc, int y, int from, int nx, int limit, float* dot, float* sq,
                   float* const* part, float* energy, const float* strips, const float* roots,
                   SharedBlockRows* share)
{
    const bool parts = p.rest_n > 0;
#if defined(__x86_64__) || defined(__i386__)
    // Whole rows share their box rows' sums.
    if (share && has_avx512() && from == 0 && nx == limit) {
        switch (p.block_rows) {
        case 2: return block_row_shared_avx512<C, 2>(p, hc, y, nx, dot, sq, part, energy, *share);
        case 3: return block_row_shared_avx512<C, 3>(p, hc, y, nx, dot, sq, part, energy, *share);
        case 4: return block_row_shared_avx512<C, 4>(p, hc, y, nx, dot, sq, part, energy, *share);
        default: break;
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
void block_row(const Prepared& p, const Boxes& hc, int y, int from, int to, int limit, float* dot, float* sq,
               float* const* part, float* energy, const float* strips, const float* roots, SharedBlockRows* share)
{
#if defined(__GNUC__)
    switch (p.channels) {
    case 1: return block_row_any<1>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
    case 2: return block_row_any<2>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
    case 3: return block_row_any<3>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
    default: return block_row_any<4>(p, hc, y, from, to, limit, dot, sq, part, energy, strips, roots, share);
    }
#else
    (void)share;
    block_row_impl(p, hc, y, from, to, dot, sq, part, energy, strips, limit, roots);
#endif
}

// The bound of a tile's scores from the bound of their numerators (top) and
// the tile's smallest window variance (n times the centred energy; 0 when
// every window is flat). Flat windows score 0; a tile of nothing else
// scores 0. Below zero, the score is below zero whatever the denominator.
// (Written without branches, so that tile rows vectorise.)
inline double tile_bound(const Prepared& p, double top, double min_nvar)
{
    const double least = std::max(min_nvar, std::numeric_limits<double>::min());
    const double over = top / std::sqrt(p.weight_energy * least / static_cast<double>(p.n));
    return (min_nvar > 0) & (top > 0) ? over * (1 + 1e-9) : 0.0;
}

// Upper bounds of the score over the tiles [first, count) of a tile row:
// the block sums at their largest where a block's mean weight is positive
// and at their smallest where it is negative, the spread term at the
// tiles' largest block spreads, over the tile's smallest window variance
// (min_nvar, as tile_bound takes it). Leaves the bounds of the numerators
// in top. `at`: the tile_pointers of the tiles, or of their groups of four
// (group g: tiles [4g, 4g + 4); min_nvar then per group), and `row`: the
// tile row's place from them.
[[gnu::always_inline]] inline void tile_row_impl(const Prepared& p, const float* const* at, size_t row, int first,
                                                 int count, const double* min_nvar, double* num, double* top,
                                                 double* bound)
{
    const int C = p.channels;
    const size_t nb = p.blocks.size();
    const float* const* sums_at = at;
    const float* const* roots_at = at + nb * C;
    // The spread term, block by block: sum over the blocks of the template's
    // root spread times the tile's largest root spread there (by
    // Cauchy-Schwarz at most the root of the product of the two sums of
    // spreads, the one term for all blocks at once). Positive float terms,
    // TILE_CHUNK blocks at a time: each chunk's sum is within
    // (TILE_CHUNK + 1) roundings of float below its exact value.
    thread_local std::vector<double> by_block_work;
    by_block_work.resize(count);
    double* by_block = by_block_work.data();
    // Float sums of TILE_CHUNK blocks at a time, added up in double: with
    // the sums in registers where there are 8 tiles or more, else through
    // the work arrays.
    int done = first;  // the tiles before it are summed
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    // Eight float sums added to out[0, 8) in double (the first chunk's
    // start them).
    auto add_up = [](double* out, vf8 v, bool first) __attribute__((always_inline)) {
        vf4 low, high;
        std::memcpy(&low, &v, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
        vd4 a = __builtin_convertvector(low, vd4), b = __builtin_convertvector(high, vd4);
        if (!first) {
            vd4 x, y;
            std::memcpy(&x, out, sizeof x);
            std::memcpy(&y, out + 4, sizeof y);
            a = x + a;
            b = y + b;
        }
        std::memcpy(out, &a, sizeof a);
        std::memcpy(out + 4, &b, sizeof b);
    };
    // K * 8 tiles from `from` with the sums in registers: each block's mean
    // and root are read once for them all.
    auto tiles_at = [&](auto vectors, int from) __attribute__((always_inline)) {
        constexpr int K = decltype(vectors)::value;
        // Fewer than four vectors take turns over several partial sums
        // each, so that the multiply-adds do not wait on one another.
        constexpr int P = K >= 4 ? 1 : 4 / K;
        // Terms [q0, q1) of weights w and sums at src, to a.
        auto terms = [&](const float* w, const float* const* src, size_t q0, size_t q1, vf8(&a)[K])
                         __attribute__((always_inline)) {
            vf8 part[P][K] = {};
            size_t q = q0;
            for (; q + P <= q1; q += P)
                for (int j = 0; j < P; ++j)
                    for (int k = 0; k < K; ++k)
                        part[j][k] += w[q + j] * load_floats<vf8>(src[q + j] + row + from + 8 * k);
            for (; q < q1; ++q)
                for (int k = 0; k < K; ++k)
                    part[0][k] += w[q] * load_floats<vf8>(src[q] + row + from + 8 * k);
            for (int k = 0; k < K; ++k) {
                a[k] = part[0][k];
                for (int j = 1; j < P; ++j)
                    a[k] += part[j][k];
            }
        };
        for (size_t i0 = 0; i0 < nb; i0 += TILE_CHUNK) {
            const size_t i1 = std::min(nb, i0 + TILE_CHUNK);
            vf8 a[K];
            terms(p.tile_mean.data(), sums_at, i0 * C, i1 * C, a);
            for (int k = 0; k < K; ++k)
                add_up(num + from + 8 * k, a[k], i0 == 0);
            terms(p.tile_root.data(), roots_at, i0, i1, a);
            for (int k = 0; k < K; ++k)
                add_up(by_block + from + 8 * k, a[k], i0 == 0);
        }
    };
    // Sixty-four tiles at a time, then the rest in one go of 32, 16 or 8
    // (the fewest that take it), the more at a time the cheaper a tile.
    // The last go may overlap the tiles before it (those before `first`
    // too) and make some tiles' sums again.
    if (count >= 8) {
        int next = first;
        for (; count - next >= 64; next += 64)
            tiles_at(std::integral_constant<int, 8>(), next);
        while (next < count) {
            const int left = count - next;
            int size = left > 16 ? 32 : left > 8 ? 16 : 8;
            while (size > count)
                size /= 2;
            const int at = std::min(next, count - size);
            if (size == 32)
                tiles_at(std::integral_constant<int, 4>(), at);
            else if (size == 16)
                tiles_at(std::integral_constant<int, 2>(), at);
            else
                tiles_at(std::integral_constant<int, 1>(), at);
            next = at + size;
        }
        done = count;
    }
#pragma GCC diagnostic pop
#endif
    std::fill(num + done, num + count, 0.0);
    std::fill(by_block + done, by_block + count, 0.0);
    thread_local std::vector<float> chunk;
    chunk.resize(count);
    float* part = chunk.data();
    std::fill(part + done, part + count, 0.0f);
    const float* mean = p.tile_mean.data();
    for (size_t i = 0; i < p.blocks.size() && done < count; ++i) {
        for (int c = 0; c < C; ++c, ++mean) {
            const float m = *mean;
            const float* src = sums_at[i * C + c] + row;
            for (int j = done; j < count; ++j)
                part[j] += m * src[j];
        }
        if ((i + 1) % TILE_CHUNK == 0 || i + 1 == p.blocks.size()) {
            for (int j = done; j < count; ++j) {
                num[j] += part[j];
                part[j] = 0;
            }
        }
    }
    for (size_t i = 0; i < p.blocks.size() && done < count; ++i) {  // (part is all 0 again)
        const float r = p.tile_root[i];
        const float* src = roots_at[i] + row;
        for (int j = done; j < count; ++j)
            part[j] += r * src[j];
        if ((i + 1) % TILE_CHUNK == 0 || i + 1 == p.blocks.size()) {
            for (int j = done; j < count; ++j) {
                by_block[j] += part[j];
                part[j] = 0;
            }
        }
    }
    const double by_block_up = 1 + 2.0 * (TILE_CHUNK + 2) * FLOAT_EPS;
    for (int j = first; j < count; ++j) {
        top[j] = num[j] + by_block[j] * by_block_up + p.tile_slack;
        bound[j] = tile_bound(p, top[j], min_nvar[j]);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void tile_row_avx2(const Prepared& p, const float* const* at, size_t row,
                                                       int first, int count, const double* min_nvar, double* num,
                                                       double* top, double* bound)
{
    tile_row_impl(p, at, row, first, count, min_nvar, num, top, bound);
}
#endif

void tile_row(const Prepared& p, const float* const* at, size_t row, int first, int count, const double* min_nvar,
              double* num, double* top, double* bound)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return tile_row_avx2(p, at, row, first, count, min_nvar, num, top, bound);
#endif
    tile_row_impl(p, at, row, first, count, min_nvar, num, top, bound);
}

// For tile_row: where each block's pooled sums (at the largest or the
// smallest, by the sign of its mean) start in tile row 0, per block and
// channel, then where each block's roots do. A tile row lies tw further
// on. `grouped`: the same in the pools over groups of four tiles, where a
// group's block d tiles to the right pools tiles [4g + d, 4g + d + 4):
// phase d % 4, place g + d / 4; a tile row lies 4 gw() further on.
std::vector<const float*> tile_pointers(const Prepared& p, const Haystack::Cache::Tiles& t, bool grouped)
{
    const int C = p.channels;
    const size_t nb = p.blocks.size();
    std::vector<const float*> at(nb * (C + 1));
    for (size_t i = 0; i < nb; ++i) {
        const int row = on_tile_grid(p.blocks[i].dy) / TILE, d = on_tile_grid(p.blocks[i].dx) / TILE;
        const size_t from = grouped ? (static_cast<size_t>(row) * 4 + d % 4) * t.gw() + d / 4
                                    : static_cast<size_t>(row) * t.tw + d;
        for (int c = 0; c < C; ++c) {
            const bool high = p.tile_mean[i * C + c] >= 0;
            const float* pools = grouped ? (high ? t.group_hi[c] : t.group_lo[c]).data()
                                         : (high ? t.hi[c] : t.lo[c]).data();
            at[i * C + c] = pools + from;
        }
        at[nb * C + i] = (grouped ? t.group_root : t.root).data() + from;
    }
    return at;
}

// The exact sums under the mask at positions [0, nx) of `rows` rows from
// row y, from the mask's runs: per channel (out[r][c]) and of the squares of
// all channels (out[r][channels]). And for the bound from the mask's strips
// (in float or better): the sum over strips and channels of T's strip mean
// times the window's sum there (out[r][channels + 1]), and of that sum
// squared over the strip's pixels (out[r][channels + 2]).
template <typename Acc, bool Strips>
[[gnu::always_inline]] inline void run_sums_with(const Prepared& p, const Haystack::Cache& hc, int y, int rows,
                                                 int nx, double* const (*out)[7], Acc* acc, Acc* part,
                                                 float* terms, float* strip_sums)
{
    // Where the sums of strip s, channel c at row k go (strip_sums: null
    // where the block bound does not take them).
    const size_t strip_count = p.strip_end.size();
    auto strip_out = [&](int k, size_t s, int c) {
        return strip_sums + ((static_cast<size_t>(k) * strip_count + s) * p.channels + c) * static_cast<size_t>(nx);
    };
    const size_t stride = static_cast<size_t>(hc.rstride);  // the integral images' too
    const int C = p.channels;
    int x0 = 0;  // the positions before it are done
#if defined(__GNUC__)
    // Sixteen positions at a time in 32-bit lanes, whose sums stay in
    // registers across the spans. The lanes wrap, as the integral images
    // do; each position's total fits them.
    if constexpr (sizeof(Acc) == 4) {
        // Rectangle r of an integral image's plane at row k, sixteen positions from x.
        auto rect = [&](const uint32_t* plane, const Prepared::Span& r, int k, int x, vu8(&sum)[2])
                        __attribute__((always_inline)) {
            const uint32_t* top = plane + static_cast<size_t>(y + k + r.dy0) * stride + x;
            const uint32_t* bottom = plane + static_cast<size_t>(y + k + r.dy1) * stride + x;
            vu8 a0, a1, b0, b1, c0, c1, d0, d1;
            std::memcpy(&a0, top + r.x0, sizeof a0);
            std::memcpy(&a1, top + r.x0 + 8, sizeof a1);
            std::memcpy(&b0, top + r.x1, sizeof b0);
            std::memcpy(&b1, top + r.x1 + 8, sizeof b1);
            std::memcpy(&c0, bottom + r.x0, sizeof c0);
            std::memcpy(&c1, bottom + r.x0 + 8, sizeof c1);
            std::memcpy(&d0, bottom + r.x1, sizeof d0);
            std::memcpy(&d1, bottom + r.x1 + 8, sizeof d1);
            sum[0] += (d0 - c0) - (b0 - a0);
            sum[1] += (d1 - c1) - (b1 - a1);
        };
        // The sixteen lanes of sum, as doubles, to out[x, x + 16).
        auto store = [](const vu8(&sum)[2], double* out_x) __attribute__((always_inline)) {
            for (int q = 0; q < 4; ++q) {
                vi4 part;
                std::memcpy(&part, reinterpret_cast<const char*>(sum) + q * sizeof part, sizeof part);
                const vd4 v = __builtin_convertvector(part, vd4);
                std::memcpy(out_x + 4 * q, &v, sizeof v);
            }
        };
        const int done = rows == TILE ? nx & ~15 : 0;
        // The channels, strip by strip, with the strip terms (in float,
        // in `terms`: the sums of T's means times the window's sums, then of
        // those squared over the strip's pixels, per row nx apart). A
        // strip's sums of single rows fit 16-bit lanes.
        if (done > 0)
            std::fill(terms, terms + static_cast<size_t>(2 * TILE) * nx, 0.0f);
        // Where each single span's row sums lie from its row's start.
        thread_local std::vector<ptrdiff_t> span_ends;
        span_ends.resize(2 * p.single_spans);
        const ptrdiff_t* const ends = span_ends.data();
        for (size_t j = 0; j < p.single_spans; ++j) {
            const Prepared::Span& r = p.spans[j];
            span_ends[2 * j] = static_cast<ptrdiff_t>(r.dy0) * static_cast<ptrdiff_t>(stride) + r.x0;
            span_ends[2 * j + 1] = static_cast<ptrdiff_t>(r.dy0) * static_cast<ptrdiff_t>(stride) + r.x1;
        }
        // A stretch of positions at a time through every plane, so that the
        // rows it reads stay in the cache.
        constexpr int STRETCH = 256;
        for (int from = 0; from < done; from += STRETCH) {
            const int to = std::min(done, from + STRETCH);
            for (int c = 0; c < C; ++c) {
                const uint16_t* plane16 = hc.rowsum[c].get();
                const uint32_t* whole = hc.integral.plane(c, hc.height + 1);
                for (int x = from; x < to; x += 16) {
                    vu8 sum[TILE][2] = {};
                    // The strip terms of these sixteen positions, over this
                    // channel's strips.
                    vf8 nm_acc[TILE][2] = {}, sq_acc[TILE][2] = {};
                    for (size_t s = 0, i = 0; s < p.strip_end.size(); i = p.strip_end[s++]) {
                        vu8 strip[TILE][2] = {};
                        if (i < p.single_spans) {
                            vw16 narrow[TILE] = {};
                            const uint16_t* base = plane16 + static_cast<size_t>(y) * stride + x;
                            for (size_t j = i; j < p.strip_end[s]; ++j) {
                                const uint16_t* a_at = base + ends[2 * j];
                                const uint16_t* b_at = base + ends[2 * j + 1];
                                for (int k = 0; k < TILE; ++k) {
                                    vw16 a, b;
                                    std::memcpy(&a, a_at + k * stride, sizeof a);
                                    std::memcpy(&b, b_at + k * stride, sizeof b);
                                    narrow[k] += b - a;
                                }
                            }
                            for (int k = 0; k < TILE; ++k) {
                                vw8 lo, hi;
                                std::memcpy(&lo, &narrow[k], sizeof lo);
                                std::memcpy(&hi, reinterpret_cast<const char*>(&narrow[k]) + sizeof lo, sizeof hi);
                                strip[k][0] = __builtin_convertvector(lo, vu8);
                                strip[k][1] = __builtin_convertvector(hi, vu8);
                            }
                        } else {
                            for (int k = 0; k < TILE; ++k)
                                rect(whole, p.spans[i], k, x, strip[k]);
                        }
                        const float mean = p.strip_mean_f[s * C + c], inv_n = p.strip_inv_n_f[s];
                        for (int k = 0; k < TILE; ++k) {
                            for (int h = 0; h < 2; ++h) {
                                sum[k][h] += strip[k][h];
                                const vf8 v = __builtin_convertvector(__builtin_convertvector(strip[k][h], vi8), vf8);
                                if constexpr (Strips)
                                    std::memcpy(strip_out(k, s, c) + x + 8 * h, &v, sizeof v);
                                nm_acc[k][h] += mean * v;
                                sq_acc[k][h] += (v * inv_n) * v;
                            }
                        }
                    }
                    for (int k = 0; k < TILE; ++k) {
                        float* num = terms + static_cast<size_t>(2 * k) * nx + x;
                        float* squares = num + nx;
                        for (int h = 0; h < 2; ++h) {
                            vf8 nm, sq;
                            std::memcpy(&nm, num + 8 * h, sizeof nm);
                            std::memcpy(&sq, squares + 8 * h, sizeof sq);
                            nm += nm_acc[k][h];
                            sq += sq_acc[k][h];
                            std::memcpy(num + 8 * h, &nm, sizeof nm);
                            std::memcpy(squares + 8 * h, &sq, sizeof sq);
                        }
                    }
                    for (int k = 0; k < TILE; ++k)
                        store(sum[k], out[k][c] + x);
                }
            }
            // The squares: four rows at a time, as neighbouring spans read
            // mostly the same image rows, still in the cache.
            const uint32_t* whole_sq = hc.integral.plane(C, hc.height + 1);
            for (int x = from; x < to; x += 16) {
                vu8 sum[TILE][2] = {};
                for (size_t i = 0; i < p.single_spans; ++i) {
                    const Prepared::Span& r = p.spans[i];
                    for (int k = 0; k < TILE; ++k) {
                        const int32_t* row = hc.rowsq.get() + static_cast<size_t>(y + k + r.dy0) * stride + x;
                        vu8 a0, a1, b0, b1;
                        std::memcpy(&a0, row + r.x0, sizeof a0);
                        std::memcpy(&a1, row + r.x0 + 8, sizeof a1);
                        std::memcpy(&b0, row + r.x1, sizeof b0);
                        std::memcpy(&b1, row + r.x1 + 8, sizeof b1);
                        sum[k][0] += b0 - a0;
                        sum[k][1] += b1 - a1;
                    }
                }
                for (size_t i = p.single_spans; i < p.spans.size(); ++i)
                    for (int k = 0; k < TILE; ++k)
                        rect(whole_sq, p.spans[i], k, x, sum[k]);
                for (int k = 0; k < TILE; ++k)
                    store(sum[k], out[k][C] + x);
            }
        }
        for (int k = 0; k < TILE && done > 0; ++k)
            for (int x = 0; x < done; ++x) {
                out[k][C + 1][x] = terms[static_cast<size_t>(2 * k) * nx + x];
                out[k][C + 2][x] = terms[static_cast<size_t>(2 * k + 1) * nx + x];
            }
        x0 = done;
    }
#endif
    for (int k = 0; k < rows; ++k) {
        std::fill(out[k][C + 1] + x0, out[k][C + 1] + nx, 0.0);
        std::fill(out[k][C + 2] + x0, out[k][C + 2] + nx, 0.0);
    }
    for (int c = 0; c <= C; ++c) {
        const bool narrow = c < C;  // the row sums in 16 bits
        const uint16_t* plane16 = narrow ? hc.rowsum[c].get() : nullptr;
        const int32_t* plane = narrow ? nullptr : hc.rowsq.get();
        const uint32_t* whole = hc.integral.plane(c, hc.height + 1);
        // One span's sums added to sums[x0, nx) at row k.
        auto add_span = [&](const Prepared::Span& r, int k, Acc* sums) {
            if (r.dy1 - r.dy0 == 1 && narrow) {
                const uint16_t* row = plane16 + static_cast<size_t>(y + k + r.dy0) * stride;
                const uint16_t* a = row + r.x0;
                const uint16_t* b = row + r.x1;
                for (int x = x0; x < nx; ++x)
                    sums[x] += static_cast<uint16_t>(b[x] - a[x]);
                return;
            }
            if (r.dy1 - r.dy0 == 1) {
                const int32_t* row = plane + static_cast<size_t>(y + k + r.dy0) * stride;
                const int32_t* a = row + r.x0;
                const int32_t* b = row + r.x1;
                for (int x = x0; x < nx; ++x)
                    sums[x] += b[x] - a[x];
                return;
            }
            const uint32_t* top = whole + static_cast<size_t>(y + k + r.dy0) * stride;
            const uint32_t* bottom = whole + static_cast<size_t>(y + k + r.dy1) * stride;
            for (int x = x0; x < nx; ++x)
                sums[x] += static_cast<int32_t>((bottom[x + r.x1] - bottom[x + r.x0])
                                                - (top[x + r.x1] - top[x + r.x0]));
        };
        for (int k = 0; k < rows; ++k) {
            std::fill(acc + x0, acc + nx, Acc(0));
            if (!narrow) {
                for (const Prepared::Span& r : p.spans)
                    add_span(r, k, acc);
            }
            double* num = out[k][C + 1];
            double* squares = out[k][C + 2];
            for (size_t s = 0, i = 0; s < p.strip_end.size() && narrow; i = p.strip_end[s++]) {
                std::fill(part + x0, part + nx, Acc(0));
                for (size_t j = i; j < p.strip_end[s]; ++j)
                    add_span(p.spans[j], k, part);
                const double mean = p.strip_mean[s * C + c], inv_n = p.strip_inv_n[s];
                for (int x = x0; x < nx; ++x) {
                    acc[x] += part[x];
                    const double v = static_cast<double>(part[x]);
                    num[x] += mean * v;
                    squares[x] += v * v * inv_n;
                }
                if constexpr (Strips)
                    for (int x = x0; x < nx; ++x)
                        strip_out(k, s, c)[x] = static_cast<float>(part[x]);
            }
            for (int x = x0; x < nx; ++x)
                out[k][c][x] = static_cast<double>(acc[x]);
        }
    }
}

[[gnu::always_inline]] inline void run_sums_impl(const Prepared& p, const Haystack::Cache& hc, int y, int rows,
                                                 int nx, double* const (*out)[7], float* strip_sums)
{
    thread_local std::vector<int64_t> acc;
    acc.resize(2 * static_cast<size_t>(nx));
    thread_local std::vector<float> terms;
    terms.resize(static_cast<size_t>(2 * TILE) * nx);
    // 32-bit sums while the squares under the mask cannot overflow them.
    if (p.counted * p.channels * 255 * 255 < (int64_t{1} << 31)) {
        int32_t* narrow = reinterpret_cast<int32_t*>(acc.data());
        if (strip_sums)
            run_sums_with<int32_t, true>(p, hc, y, rows, nx, out, narrow, narrow + nx, terms.data(), strip_sums);
        else
            run_sums_with<int32_t, false>(p, hc, y, rows, nx, out, narrow, narrow + nx, terms.data(), nullptr);
    } else if (strip_sums) {
        run_sums_with<int64_t, true>(p, hc, y, rows, nx, out, acc.data(), acc.data() + nx, terms.data(), strip_sums);
    } else {
        run_sums_with<int64_t, false>(p, hc, y, rows, nx, out, acc.data(), acc.data() + nx, terms.data(), nullptr);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void run_sums_avx2(const Prepared& p, const Haystack::Cache& hc, int y, int rows,
                                                   int nx, double* const (*out)[7], float* strip_sums)
{
    run_sums_impl(p, hc, y, rows, nx, out, strip_sums);
}
// The same 256-bit vectors, with AVX-512's 32 registers: the strip terms
// stay in them across the strips (measured: 4-7 % faster masked scans of
// 32 and 40 px icons; no faster with 512-bit vectors).
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2" MATCHER_PREFER_256))) void run_sums_avx512(
    const Prepared& p, const Haystack::Cache& hc, int y, int rows, int nx, double* const (*out)[7], float* strip_sums)
{
    run_sums_impl(p, hc, y, rows, nx, out, strip_sums);
}
#endif

void run_sums(const Prepared& p, const Haystack::Cache& hc, int y, int rows, int nx, double* const (*out)[7],
              float* strip_sums)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx512())
        return run_sums_avx512(p, hc, y, rows, nx, out, strip_sums);
    if (has_avx2())
        return run_sums_avx2(p, hc, y, rows, nx, out, strip_sums);
#endif
    run_sums_impl(p, hc, y, rows, nx, out, strip_sums);
}


// Exact sums of the template against the window at (x, y): sum of t*I, and
// (masked, when the mask has no runs to sum over) the sum of I^2 under the mask.
[[gnu::always_inline]] inline void exact_sums_impl(const Prepared& p, const cv::Mat& img, int x, int y,
                                                   int64_t& dot, int64_t* masked_sq)
{
    const int row = p.w * p.channels;
    dot = 0;
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* a = p.t.data() + static_cast<size_t>(r) * row;
        const uint8_t* s = img.ptr<uint8_t>(y + r) + static_cast<size_t>(x) * p.channels;
        int32_t d = 0;
        for (int k = 0; k < row; ++k)
            d += static_cast<int32_t>(a[k]) * s[k];
        dot += d;
    }
    if (!masked_sq)
        return;
    *masked_sq = 0;
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* m = p.m.data() + static_cast<size_t>(r) * row;
        const uint8_t* s = img.ptr<uint8_t>(y + r) + static_cast<size_t>(x) * p.channels;
        int32_t q = 0;
        for (int k = 0; k < row; ++k)
            q += static_cast<int32_t>(m[k]) * s[k] * s[k];
        *masked_sq += q;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The sum of the eight 32-bit lanes, in 64 bits.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) int64_t lane_total(__m256i v)
{
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    int64_t total;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&total), _mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
    return total;
}

[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i load16(const int16_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The 32-bit lanes of the AVX2 sums: t*I, I^2 under the mask (energy), and
// for the window sums I^2 and I per channel.
struct SumLanes {
    __m256i dot, energy, sq, sum[4];
};

struct SumTotals {
    int64_t dot = 0, energy = 0, sq = 0, sum[4] = {0, 0, 0, 0};
};

// Moves the lanes into the 64-bit totals.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void flush_lanes(SumLanes& l, SumTotals& to, int C)
{
    to.dot += lane_total(l.dot);
    to.energy += lane_total(l.energy);
    to.sq += lane_total(l.sq);
    for (int c = 0; c < C; ++c)
        to.sum[c] += lane_total(l.sum[c]);
    const __m256i zero = _mm256_setzero_si256();
    l = SumLanes{zero, zero, zero, {zero, zero, zero, zero}};
}

// Adds one chunk of 16 window values at `src`: wt holds the template's
// weights for them, mk the mask lanes, sel the channel lanes (C planes,
// sel_stride apart) and keep the lanes that count for I^2.
template <bool Energy, bool Window>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void add_chunk(
    SumLanes& l, const uint8_t* src, const int16_t* wt, const int16_t* mk, const int16_t* sel, int sel_stride,
    int C, __m256i keep)
{
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    l.dot = _mm256_add_epi32(l.dot, _mm256_madd_epi16(a, load16(wt)));
    if constexpr (Energy)
        l.energy = _mm256_add_epi32(l.energy, _mm256_madd_epi16(_mm256_and_si256(a, load16(mk)), a));
    if constexpr (Window) {
        l.sq = _mm256_add_epi32(l.sq, _mm256_madd_epi16(_mm256_and_si256(a, keep), a));
        for (int c = 0; c < C; ++c)
            l.sum[c] = _mm256_add_epi32(l.sum[c], _mm256_madd_epi16(a, load16(sel + static_cast<size_t>(c) * sel_stride)));
    }
}

// Sixteen 8-bit pixels widened to 16 bits and multiplied pairwise into
// 32-bit lanes: every product and pair sum is exact, and a lane gathers one
// pair (at most 2 * 255^2) per chunk of 16 values, so the lanes are summed
// in 64 bits only every few rows, before they could pass 2^31. A row is
// taken in whole chunks and, when its length is not a multiple of 16, one
// more chunk that ends at the row's end, whose weights are zero on the lanes
// the whole chunks took already: nothing outside the window's row is read.
// Rows shorter than a chunk go value by value. With Window, the window's
// sums per channel and of I^2 come along (win and win_sq). Chunks, when not
// 0, is the number of whole chunks a row has, known when built.
template <bool Energy, bool Window, int Chunks = 0>
__attribute__((target("avx2"))) void exact_sums_avx2(const Prepared& p, const cv::Mat& img, int x, int y,
                                                     int64_t& dot, int64_t* masked_sq, int64_t* win, int64_t* win_sq)
{
    const int C = p.channels;
    const int row = p.w * C;
    const int whole = Chunks > 0 ? Chunks * 16 : row & ~15;
    const bool tail = row > 16 && whole != row;
    const int scalar_from = row < 16 ? 0 : row;
    const int sel_stride = whole + 16;
    const int flush_rows = std::max(1, 16384 / std::max(1, whole / 16 + (tail ? 1 : 0)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi16(-1);
    // The last chunk's lanes that the whole chunks have not taken.
    const __m256i fresh = _mm256_cmpgt_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                             _mm256_set1_epi16(static_cast<int16_t>(15 - (row - whole))));
    SumLanes l{zero, zero, zero, {zero, zero, zero, zero}};
    SumTotals sums;
    const int16_t* sel = p.channel16.data();
    const uint8_t* s = img.ptr<uint8_t>(y) + static_cast<size_t>(x) * C;
    int left = flush_rows;
    for (int r = 0; r < p.h; ++r, s += img.step) {
        if (left-- == 0) {
            flush_lanes(l, sums, C);
            left = flush_rows - 1;
        }
        const size_t at = static_cast<size_t>(r) * row;
        const int16_t* t = p.t16.data() + at;
        const int16_t* m = Energy ? p.m16.data() + at : nullptr;
        for (int k = 0; k < whole; k += 16)
            add_chunk<Energy, Window>(l, s + k, t + k, Energy ? m + k : nullptr, sel + k, sel_stride, C, all);
        if (tail) {
            const size_t end = static_cast<size_t>(r) * 16;
            add_chunk<Energy, Window>(l, s + row - 16, p.t16_tail.data() + end,
                                      Energy ? p.m16_tail.data() + end : nullptr, sel + whole, sel_stride, C, fresh);
        }
        for (int k = scalar_from; k < row; k += C)
            for (int c = 0; c < C; ++c) {
                const int v = s[k + c];
                sums.dot += t[k + c] * v;
                if constexpr (Energy)
                    sums.energy += (m[k + c] & v) * v;
                if constexpr (Window) {
                    sums.sq += v * v;
                    sums.sum[c] += v;
                }
            }
    }
    flush_lanes(l, sums, C);
    dot = sums.dot;
    if constexpr (Energy)
        *masked_sq = sums.energy;
    if constexpr (Window) {
        *win_sq = sums.sq;
        for (int c = 0; c < C; ++c)
            win[c] = sums.sum[c];
    }
}

// exact_sums_avx2 without the window sums, its loop unrolled for rows of
// 2 to Chunks whole chunks (icon-sized templates), `chunks` being theirs.
template <bool Energy, int Chunks = 8>
void exact_sums_unrolled(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot, int64_t* masked_sq,
                         int chunks)
{
    if constexpr (Chunks < 2) {
        exact_sums_avx2<Energy, false>(p, img, x, y, dot, masked_sq, nullptr, nullptr);
    } else {
        if (chunks == Chunks)
            return exact_sums_avx2<Energy, false, Chunks>(p, img, x, y, dot, masked_sq, nullptr, nullptr);
        exact_sums_unrolled<Energy, Chunks - 1>(p, img, x, y, dot, masked_sq, chunks);
    }
}

// Sixteen pixels at `s` times sixteen weights, summed pairwise into 32-bit lanes.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i chunk_product(const uint8_t* s,
                                                                                  const int16_t* wt)
{
    return _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))), load16(wt));
}

// The sum of t*I over the template's planned chunks, the window's first
// pixel at `s`: two accumulators, whose lanes cannot pass 2^31 (at most
// MAX_DOT_CHUNKS chunks).
__attribute__((target("avx2"))) int64_t planned_dot(const Prepared& p, const uint8_t* s)
{
    const int32_t* at = p.dot_at.data();
    const int16_t* wt = p.dot_weights.data();
    const size_t n = p.dot_at.size();
    __m256i first = _mm256_setzero_si256(), second = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        first = _mm256_add_epi32(first, chunk_product(s + at[i], wt + i * 16));
        second = _mm256_add_epi32(second, chunk_product(s + at[i + 1], wt + (i + 1) * 16));
    }
    if (i < n)
        first = _mm256_add_epi32(first, chunk_product(s + at[i], wt + i * 16));
    return lane_total(first) + lane_total(second);
}

// The sum over the chunks of the window's bytes times their weights (t - 128),
// by the processor's byte dot product (vectors.hpp), of AVX-VNNI or AVX-512 VNNI.
__attribute__((target("avx2,avxvnni"))) int64_t byte_dot_vnni(const Prepared& p, const uint8_t* s)
{
    return byte_dot_avx_vnni(p.byte_at.data(), p.byte_weights.data(), p.byte_at.size(), s);
}

__attribute__((target("avx2,avx512vnni,avx512vl"))) int64_t byte_dot_avx512(const Prepared& p, const uint8_t* s)
{
    return byte_dot_avx512_vnni(p.byte_at.data(), p.byte_weights.data(), p.byte_at.size(), s);
}

#endif

// exact_sums_impl's sums. `counted_sum`, the window's sum over the counted
// values (all of them, or those under the mask), serves the byte dot
// product; it is read only where masked_sq is null.
void exact_sums(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot, int64_t* masked_sq,
                int64_t counted_sum)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (!masked_sq && !p.byte_at.empty() && matcher::byte_dot() != ByteDot::None) {
        const uint8_t* s = img.ptr<uint8_t>(y) + static_cast<size_t>(x) * p.channels;
        dot = (matcher::byte_dot() == ByteDot::AvxVnni ? byte_dot_vnni(p, s) : byte_dot_avx512(p, s)) + 128 * counted_sum;
        return;
    }
    if (has_avx2()) {
        if (!masked_sq && !p.dot_at.empty()) {
            dot = planned_dot(p, img.ptr<uint8_t>(y) + static_cast<size_t>(x) * p.channels);
            return;
        }
        const int chunks = p.w * p.channels / 16;
        return masked_sq ? exact_sums_unrolled<true>(p, img, x, y, dot, masked_sq, chunks)
                         : exact_sums_unrolled<false>(p, img, x, y, dot, nullptr, chunks);
    }
#endif
    exact_sums_impl(p, img, x, y, dot, masked_sq);
}

// The exact sum of t*I at (x, y), and the window's sums per channel (win)
// and of I^2 (win_sq).
void exact_window_sums(const Prepared& p, const cv::Mat& img, int x, int y, int64_t& dot, int64_t* win,
                       int64_t& win_sq)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return exact_sums_avx2<false, true>(p, img, x, y, dot, nullptr, win, &win_sq);
#endif
    const int C = p.channels;
    exact_sums_impl(p, img, x, y, dot, nullptr);
    win_sq = 0;
    std::fill(win, win + C, 0);
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* s = img.ptr<uint8_t>(y + r) + static_cast<size_t>(x) * C;
        int32_t q = 0;
        for (int k = 0; k < p.w * C; ++k)
            q += s[k] * s[k];
        win_sq += q;
        for (int c = 0; c < C; ++c) {
            int32_t t = 0;
            for (int k = c; k < p.w * C; k += C)
                t += s[k];
            win[c] += t;
        }
    }
}

// The TM_CCOEFF_NORMED score of a window of an unmasked template from its
// exact sums: d, the sum of t*I; win, the window's sums per channel;
// win_sq, its sum of squares.
double ccoeff_score(const Prepared& p, int64_t d, const int64_t* win, int64_t win_sq)
{
    const int C = p.channels;
    double cross = 0, ss = 0;
    for (int c = 0; c < C; ++c) {
        cross += static_cast<double>(p.sum[c]) * static_cast<double>(win[c]);
        ss += static_cast<double>(win[c]) * static_cast<double>(win[c]);
    }
    const double n = static_cast<double>(p.n);
    const double nvar_win = n * static_cast<double>(win_sq) - ss;
    if (nvar_win == 0)
        return 0.0;
    const double num = n * static_cast<double>(d) - cross;
    const double t = std::sqrt(p.nvar * nvar_win);
    return std::abs(num) < t ? num / t : (std::abs(num) < t * 1.125 ? (num > 0 ? 1 : -1) : 0);
}

// The score at one position, from the pixels alone.
double exact_score(const Prepared& p, const cv::Mat& img, int x, int y)
{
    int64_t d = 0, masked_sq = 0;
    if (p.masked) {
        exact_sums(p, img, x, y, d, &masked_sq, 0);
        const double denom = std::sqrt(static_cast<double>(p.sumsq) * static_cast<double>(masked_sq));
        return denom > 0 ? static_cast<double>(d) / denom : 0.0;
    }
    int64_t win[4] = {0, 0, 0, 0}, win_sq = 0;
    exact_window_sums(p, img, x, y, d, win, win_sq);
    if (p.method == MatchMethod::SqdiffNormed) {
        const double num = static_cast<double>(p.sumsq + win_sq - 2 * d);
        const double t = std::sqrt(static_cast<double>(p.sumsq) * static_cast<double>(win_sq));
        return num < t ? num / t : 1.0;
    }
    return ccoeff_score(p, d, win, win_sq);
}

// The TM_CCOEFF_NORMED scores of the positions [x0, x1) x [y0, y1) of an
// unmasked template, a few neighbours (at most COARSE across), in rows,
// each as exact_score gives it, passed to each(score) until it returns
// true. The neighbours share most of their pixels: their window
// sums come from running sums across each image row and then down the
// rows, and only the sums of t*I are their own.
template <class Each>
void exact_scores_near(const Prepared& p, const cv::Mat& img, int x0, int x1, int y0, int y1, Each&& each)
{
    const int C = p.channels, cols = x1 - x0, K = C + 1;
    const int image_rows = y1 - y0 + p.h - 1;
    // Per image row and position across: the row's sums over the
    // template's width, per channel and of the squares.
    thread_local std::vector<int64_t> across;
    across.assign(static_cast<size_t>(image_rows) * COARSE * K, 0);
    for (int r = 0; r < image_rows; ++r) {
        const uint8_t* s = img.ptr<uint8_t>(y0 + r) + static_cast<size_t>(x0) * C;
        int64_t* out = across.data() + static_cast<size_t>(r) * COARSE * K;
        for (int k = 0; k < p.w; ++k)
            for (int c = 0; c < C; ++c) {
                const int64_t v = s[k * C + c];
                out[c] += v;
                out[C] += v * v;
            }
        for (int i = 1; i < cols; ++i) {
            out[i * K + C] = out[(i - 1) * K + C];
            for (int c = 0; c < C; ++c) {
                const int64_t in = s[(i - 1 + p.w) * C + c], gone = s[(i - 1) * C + c];
                out[i * K + c] = out[(i - 1) * K + c] + in - gone;
                out[i * K + C] += in * in - gone * gone;
            }
        }
    }
    int64_t down[COARSE][5] = {};
    for (int r = 0; r < p.h - 1; ++r)
        for (int i = 0; i < cols; ++i)
            for (int k = 0; k < K; ++k)
                down[i][k] += across[(static_cast<size_t>(r) * COARSE + i) * K + k];
    for (int j = 0; j < y1 - y0; ++j) {
        const int64_t* in = across.data() + static_cast<size_t>(j + p.h - 1) * COARSE * K;
        const int64_t* gone = j > 0 ? across.data() + static_cast<size_t>(j - 1) * COARSE * K : nullptr;
        for (int i = 0; i < cols; ++i)
            for (int k = 0; k < K; ++k)
                down[i][k] += in[i * K + k] - (gone ? gone[i * K + k] : 0);
        for (int i = 0; i < cols; ++i) {
            int64_t counted = 0;
            for (int c = 0; c < C; ++c)
                counted += down[i][c];
            int64_t d = 0;
            exact_sums(p, img, x0 + i, y0 + j, d, nullptr, counted);
            if (each(ccoeff_score(p, d, down[i], down[i][C])))
                return;
        }
    }
}

// Masked TM_CCORR_NORMED bounded from the window's sums under the mask (M,
// per channel) and its energy there (E) alone: with T's channel means t and
// its spread s about them,
//   sum T*I = sum_c t_c*M_c + sum (T - t)(I - M/counted)
//          <= sum_c t_c*M_c + sqrt(s * (E - sum_c M_c^2 / counted)),
// over |T| * sqrt(E). Cheap, and tight on windows unlike the template, which
// then skip the block bound.
[[gnu::always_inline]] inline void mask_bound_impl(const Prepared& p, int nx, const double* const* sums,
                                                   const double* energy, double* bound)
{
    const int C = p.channels;
    const double counted = static_cast<double>(p.counted);
    std::fill(bound, bound + nx, 0.0);
    thread_local std::vector<double> work;
    work.assign(nx, 0.0);
    double* squares = work.data();  // (a plain pointer in the loops: no thread-local access there)
    for (int c = 0; c < C; ++c) {
        const double mean = static_cast<double>(p.sum[c]) / counted;
        const double* m = sums[c];
        for (int x = 0; x < nx; ++x) {
            bound[x] += mean * m[x];
            squares[x] += m[x] * m[x];
        }
    }
    const double t = static_cast<double>(p.sumsq), mask_spread = p.mask_spread;
    const double inv_counted = 1.0 / counted;
    for (int x = 0; x < nx; ++x) {
        // squares * inv_counted is within 2 roundings of squares / counted,
        // which is at most the energy: 1e-15 * energy covers them.
        const double spread = (std::max(0.0, energy[x] - squares[x] * inv_counted) + 1e-15 * energy[x]) * (1 + 1e-9);
        const double denom = std::sqrt(t * energy[x]);
        const double top = bound[x] + std::sqrt(mask_spread * spread) + 1e-9 * (bound[x] + 1);
        // A window black under the mask scores 0 and is not bounded here:
        // top is positive, so its bound is +inf.
        bound[x] = top / denom;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void mask_bound_avx2(const Prepared& p, int nx, const double* const* sums,
                                                         const double* energy, double* bound)
{
    mask_bound_impl(p, nx, sums, energy, bound);
}
#endif

void mask_bound_row(const Prepared& p, int nx, const double* const* sums, const double* energy, double* bound)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return mask_bound_avx2(p, nx, sums, energy, bound);
#endif
    mask_bound_impl(p, nx, sums, energy, bound);
}

// The same bound with the mask's strips as its parts: with T's channel
// means t_s over strip s, the window's sums M_s there and n_s its pixels,
//   sum T*I = sum_s sum_c t_sc*M_sc + sum (T - t_s)(I - M_s/n_s)
//          <= sum_s sum_c t_sc*M_sc + sqrt(s' * (E - sum_s sum_c M_sc^2 / n_s)),
// s' being T's spread about its strip means (`num` and `squares` hold the
// two sums over the strips). But for the allowances for rounding, never
// looser than the bound from the whole mask, which the strips split; and
// much tighter where the template's rows differ.
[[gnu::always_inline]] inline void strip_bound_impl(const Prepared& p, int nx, const double* num,
                                                    const double* squares, const double* energy, double* bound)
{
    const double t = static_cast<double>(p.sumsq), strip_spread = p.strip_spread;
    const double up = 1 + p.strip_slack, down = 1 - p.strip_slack;
    for (int x = 0; x < nx; ++x) {
        const double e = energy[x];
        const double spread = (std::max(0.0, e - squares[x] * down) + 1e-15 * e) * (1 + 1e-9);
        const double top = num[x] * up + std::sqrt(strip_spread * spread) + 1e-9 * (num[x] + 1);
        // A window black under the mask: +inf, as above.
        bound[x] = top / std::sqrt(t * e);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void strip_bound_avx2(const Prepared& p, int nx, const double* num,
                                                          const double* squares, const double* energy,
                                                          double* bound)
{
    strip_bound_impl(p, nx, num, squares, energy, bound);
}
// Over whole rows: the wider vectors pay for their roots and quotients.
__attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma" MATCHER_PREFER_512))) void strip_bound_avx512(
    const Prepared& p, int nx, const double* num, const double* squares, const double* energy, double* bound)
{
    strip_bound_impl(p, nx, num, squares, energy, bound);
}
#endif

void strip_bound_row(const Prepared& p, int nx, const double* num, const double* squares, const double* energy,
                     double* bound)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx512())
        return strip_bound_avx512(p, nx, num, squares, energy, bound);
    if (has_avx2())
        return strip_bound_avx2(p, nx, num, squares, energy, bound);
#endif
    strip_bound_impl(p, nx, num, squares, energy, bound);
}

// The bound from a cover's parts (Prepared::covered), which needs no sums
// under the mask. With T's channel means t_k over part k, the root s_k of
// T's spread about them, and the window's sums S_k, the root r_k of its
// spread about its own means and its energy E_k over the part,
//   sum T*I = sum_k (sum_c t_kc*S_kc + sum (T - t_k)(I - S_k/n_k))
//          <= sum_k (sum_c t_kc*S_kc + s_k*r_k) =: A
// by Cauchy-Schwarz part by part (single pixels have no spread), and the
// window's energy under the mask is E = sum_k E_k. With every part, the
// score is at most A / (|T| sqrt(E)). With the whole blocks alone (A1, E1),
// the rest adds at most |T_rest| sqrt(E_rest) to the sum and E_rest to the
// energy, so that, whatever E_rest is,
//   score <= sqrt(A1^2 / E1 + |T_rest|^2) / |T|.
// The whole blocks are the cheapest parts by far: they bound every position
// first, the other parts only the positions that they leave in.
//
// The sums are taken in float, from box sums, energies and T's means exact
// in float and roots rounded up (the whole blocks' numerator in integers,
// see cover_whole, which rounds less); every term is positive, so each sum
// is within (its terms + 4) roundings of float of its exact value
// (CoverTest allows for them).

// Adds the terms of the parts of one size of the cover to num and den, for
// positions [from, to) of a row whose first box is at `row` in the size's
// box planes: to num, per part, T's means times the box sums and T's root
// times the window's (`roots`, blocks only); to den, the box's energy
// (without Den, num alone: den is not read).
// (V: the type of the channels' values, float for blocks and bytes for
// single pixels.)
template <typename V>
[[gnu::always_inline]] inline const V* channel_values(const Boxes& b, int c)
{
    if constexpr (std::is_same_v<V, uint8_t>)
        return b.value[c];
    else
        return b.box[c];
}

template <int C, bool Roots, bool Den = true, typename V = float>
[[gnu::always_inline]] inline void cover_terms_impl(const Boxes& b, const float* roots, const ptrdiff_t* at,
                                                    const float* mean, const float* root, size_t parts, size_t row,
                                                    int from, int to, float* num, float* den)
{
    const V* box[C];
    for (int c = 0; c < C; ++c)
        box[c] = channel_values<V>(b, c) + row;
    const float* sq = b.boxsq + row;
    const float* rt = Roots ? roots + row : nullptr;
    for (int x = from; x < to; ++x) {
        float a = num[x], e = Den ? den[x] : 0.0f;
        for (size_t k = 0; k < parts; ++k) {
            const ptrdiff_t o = at[k] + x;
            for (int c = 0; c < C; ++c)
                a += mean[k * C + c] * static_cast<float>(box[c][o]);
            if constexpr (Roots)
                a += root[k] * rt[o];
            if constexpr (Den)
                e += sq[o];
        }
        num[x] = a;
        if constexpr (Den)
            den[x] = e;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Eight values as floats.
__attribute__((target("avx2"), always_inline)) inline __m256 eight_values(const float* at)
{
    return _mm256_loadu_ps(at);
}

__attribute__((target("avx2"), always_inline)) inline __m256 eight_values(const uint8_t* at)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
}

// Part k's terms for the eight positions from box o on, into na and nb
// (channels in turn) and (with Den) d.
template <int C, bool Roots, bool Den, typename V>
__attribute__((target("avx2,fma"), always_inline)) inline void cover_part_avx2(
    const V* const* box, const float* sq, const float* rt, const float* mean, const float* root, ptrdiff_t o,
    size_t k, __m256& na, __m256& nb, __m256& d)
{
    for (int c = 0; c < C; ++c) {
        const __m256 v = eight_values(box[c] + o);
        if (c % 2 == 0)
            na = _mm256_fmadd_ps(_mm256_set1_ps(mean[k * C + c]), v, na);
        else
            nb = _mm256_fmadd_ps(_mm256_set1_ps(mean[k * C + c]), v, nb);
    }
    if constexpr (Roots)
        nb = _mm256_fmadd_ps(_mm256_set1_ps(root[k]), _mm256_loadu_ps(rt + o), nb);
    if constexpr (Den)
        d = _mm256_add_ps(_mm256_loadu_ps(sq + o), d);
}

// The same with AVX2: four vectors of positions at a time, each with two
// sums for the numerator, so that the multiply-adds of a part do not wait
// on one another; then one vector at a time, then one position.
template <int C, bool Roots, bool Den, typename V>
__attribute__((target("avx2,fma"))) void cover_terms_avx2(const Boxes& b, const float* roots, const ptrdiff_t* at,
                                                          const float* mean, const float* root, size_t parts,
                                                          size_t row, int from, int to, float* num, float* den)
{
    const V* box[C];
    for (int c = 0; c < C; ++c)
        box[c] = channel_values<V>(b, c) + row;
    const float* sq = b.boxsq + row;
    const float* rt = Roots ? roots + row : nullptr;
    int x = from;
    for (; x + 32 <= to; x += 32) {
        __m256 na[4], nb[4], d[4];
        for (int i = 0; i < 4; ++i) {
            na[i] = _mm256_loadu_ps(num + x + 8 * i);
            nb[i] = _mm256_setzero_ps();
            d[i] = Den ? _mm256_loadu_ps(den + x + 8 * i) : _mm256_setzero_ps();
        }
        for (size_t k = 0; k < parts; ++k) {
            const ptrdiff_t o = at[k] + x;
            __m256 m[C];
            for (int c = 0; c < C; ++c)
                m[c] = _mm256_set1_ps(mean[k * C + c]);
            for (int i = 0; i < 4; ++i) {
                for (int c = 0; c < C; ++c) {
                    const __m256 v = eight_values(box[c] + o + 8 * i);
                    if (c % 2 == 0)
                        na[i] = _mm256_fmadd_ps(m[c], v, na[i]);
                    else
                        nb[i] = _mm256_fmadd_ps(m[c], v, nb[i]);
                }
                if constexpr (Roots)
                    nb[i] = _mm256_fmadd_ps(_mm256_set1_ps(root[k]), _mm256_loadu_ps(rt + o + 8 * i), nb[i]);
                if constexpr (Den)
                    d[i] = _mm256_add_ps(_mm256_loadu_ps(sq + o + 8 * i), d[i]);
            }
        }
        for (int i = 0; i < 4; ++i) {
            _mm256_storeu_ps(num + x + 8 * i, _mm256_add_ps(na[i], nb[i]));
            if constexpr (Den)
                _mm256_storeu_ps(den + x + 8 * i, d[i]);
        }
    }
    // One vector: two parts at a time, into two sets of sums.
    for (; x + 8 <= to; x += 8) {
        __m256 na0 = _mm256_loadu_ps(num + x), nb0 = _mm256_setzero_ps();
        __m256 d0 = Den ? _mm256_loadu_ps(den + x) : _mm256_setzero_ps();
        __m256 na1 = _mm256_setzero_ps(), nb1 = _mm256_setzero_ps(), d1 = _mm256_setzero_ps();
        size_t k = 0;
        for (; k + 2 <= parts; k += 2) {
            cover_part_avx2<C, Roots, Den, V>(box, sq, rt, mean, root, at[k] + x, k, na0, nb0, d0);
            cover_part_avx2<C, Roots, Den, V>(box, sq, rt, mean, root, at[k + 1] + x, k + 1, na1, nb1, d1);
        }
        if (k < parts)
            cover_part_avx2<C, Roots, Den, V>(box, sq, rt, mean, root, at[k] + x, k, na0, nb0, d0);
        _mm256_storeu_ps(num + x, _mm256_add_ps(_mm256_add_ps(na0, nb0), _mm256_add_ps(na1, nb1)));
        if constexpr (Den)
            _mm256_storeu_ps(den + x, _mm256_add_ps(d0, d1));
    }
    cover_terms_impl<C, Roots, Den, V>(b, roots, at, mean, root, parts, row, x, to, num, den);
}
#endif

template <int C, bool Roots, bool Den = true, typename V = float>
void cover_terms_any(const Boxes& b, const float* roots, const ptrdiff_t* at, const float* mean, const float* root,
                     size_t parts, size_t row, int from, int to, float* num, float* den)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return cover_terms_avx2<C, Roots, Den, V>(b, roots, at, mean, root, parts, row, from, to, num, den);
#endif
    cover_terms_impl<C, Roots, Den, V>(b, roots, at, mean, root, parts, row, from, to, num, den);
}

template <int C>
void cover_terms_c(const Prepared& p, int part, size_t first, size_t last, const Boxes& b, const float* roots,
                   size_t row, int from, int to, float* num, float* den)
{
    const ptrdiff_t* at = p.cover_at[part].data() + first;
    const float* mean = p.cover_mean[part].data() + first * C;
    // (num and den: from their first position on.)
    num -= from;
    den -= from;
    if (part == Cover::Pixels)
        cover_terms_any<C, false, true, uint8_t>(b, nullptr, at, mean, nullptr, last - first, row, from, to, num,
                                                 den);
    else
        cover_terms_any<C, true>(b, roots, at, mean, p.cover_root[part].data() + first, last - first, row, from, to,
                                 num, den);
}

// The terms of parts [first, last) of the cover's parts of one kind
// (Cover::Pairs or Pixels; the whole blocks go by cover_whole) for
// positions [from, to) of row y, added to num and den (from num[from],
// den[from] on); `roots`: the roots of the window's pair spreads (pairs
// only).
void cover_terms(const Prepared& p, int part, size_t first, size_t last, const Boxes& b, const float* roots, int y,
                 int from, int to, float* num, float* den)
{
    const size_t row = static_cast<size_t>(y) * b.bstride;
    switch (p.channels) {
    case 1: return cover_terms_c<1>(p, part, first, last, b, roots, row, from, to, num, den);
    case 2: return cover_terms_c<2>(p, part, first, last, b, roots, row, from, to, num, den);
    case 3: return cover_terms_c<3>(p, part, first, last, b, roots, row, from, to, num, den);
    default: return cover_terms_c<4>(p, part, first, last, b, roots, row, from, to, num, den);
    }
}

// The terms of the parts of a template's test of the positions that its
// overlapping blocks leave in (Prepared::edge_checked), for positions
// [from, to) of row y, added to num (indexed by position): the blocks on
// the grid from the box planes of the block size and the roots of the
// window's block spreads, the pixels from the pixels' planes. (The test
// takes the window's energy from its own sums: the parts' are not made.)
// Without `blocks`, the pixels alone (the blocks' terms come from their
// packed sums).
void edge_terms(const Prepared& p, const Boxes* blocks, const float* roots, const Boxes& pixels, int y, int from,
                int to, float* num)
{
    const size_t pixel_row = static_cast<size_t>(y) * pixels.bstride;
    auto terms = [&](auto channels) {
        constexpr int C = decltype(channels)::value;
        if (blocks)
            cover_terms_any<C, true, false>(*blocks, roots, p.edge_at[0].data(), p.edge_mean[0].data(),
                                            p.edge_root.data(), p.edge_at[0].size(),
                                            static_cast<size_t>(y) * blocks->bstride, from, to, num, nullptr);
        cover_terms_any<C, false, false, uint8_t>(pixels, nullptr, p.edge_at[1].data(), p.edge_mean[1].data(),
                                                  nullptr, p.edge_at[1].size(), pixel_row, from, to, num, nullptr);
    };
    switch (p.channels) {
    case 1: return terms(std::integral_constant<int, 1>());
    case 2: return terms(std::integral_constant<int, 2>());
    case 3: return terms(std::integral_constant<int, 3>());
    default: return terms(std::integral_constant<int, 4>());
    }
}

// The products of the two 16-bit lanes of a and b, added (as a 16-bit
// multiply-add of vectors takes them).
inline int32_t madd16(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(static_cast<int16_t>(a & 0xffff)) * static_cast<int16_t>(b & 0xffff)
           + static_cast<int32_t>(static_cast<int16_t>(a >> 16)) * static_cast<int16_t>(b >> 16);
}

// The whole blocks' terms for cover_terms, from the packed sums (Tiles::
// packed) by 16-bit multiply-adds: per block, T's block sums times the
// window's, plus 4 times T's root times 4 times the window's, both rounded
// up, which is at least 16 times the float terms' exact sum, in integers;
// over 16 into num, PACKED_RUN blocks at a time (each sum in float is one
// rounding of int32 to float and one of the addition). With Den, the
// blocks' energies into den too (else band_terms adds them). `packed`,
// `sq`: at the row's first box; `words`: T's, per block.
template <int C, bool Den>
[[gnu::always_inline]] inline void cover_whole_impl(const uint32_t* packed, size_t plane, const float* sq,
                                                    const ptrdiff_t* at, const uint32_t* words, size_t parts,
                                                    int from, int to, float* num, float* den)
{
    constexpr int W = packed_words(C);
    for (int x = from; x < to; ++x) {
        float a = num[x], e = Den ? den[x] : 0.0f;
        for (size_t k0 = 0; k0 < parts; k0 += PACKED_RUN) {
            int32_t sum = 0;
            for (size_t k = k0; k < std::min(parts, k0 + PACKED_RUN); ++k) {
                const ptrdiff_t o = at[k] + x;
                for (int j = 0; j < W; ++j)
                    sum += madd16(packed[j * plane + o], words[k * W + j]);
                if constexpr (Den)
                    e += sq[o];
            }
            a += static_cast<float>(sum) * 0.0625f;
        }
        num[x] = a;
        if constexpr (Den)
            den[x] = e;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same with AVX2: four vectors of eight positions at a time, then one,
// then the last few in one vector with the positions before them (one at a
// time where fewer than eight end at `to`).
template <int C, bool Den>
__attribute__((target("avx2,fma"))) void cover_whole_avx2(const uint32_t* packed, size_t plane, const float* sq,
                                                          const ptrdiff_t* at, const uint32_t* words, size_t parts,
                                                          int from, int to, float* num, float* den)
{
    constexpr int W = packed_words(C);
    const __m256 sixteenth = _mm256_set1_ps(0.0625f);
    int x = from;
    for (; x + 32 <= to; x += 32) {
        __m256 n[4], d[4];
        for (int i = 0; i < 4; ++i) {
            n[i] = _mm256_loadu_ps(num + x + 8 * i);
            d[i] = Den ? _mm256_loadu_ps(den + x + 8 * i) : _mm256_setzero_ps();
        }
        for (size_t k0 = 0; k0 < parts; k0 += PACKED_RUN) {
            __m256i a[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                            _mm256_setzero_si256()};
            for (size_t k = k0; k < std::min(parts, k0 + PACKED_RUN); ++k) {
                const ptrdiff_t o = at[k] + x;
                for (int j = 0; j < W; ++j) {
                    const __m256i w = _mm256_set1_epi32(static_cast<int>(words[k * W + j]));
                    const __m256i* src = reinterpret_cast<const __m256i*>(packed + j * plane + o);
                    for (int i = 0; i < 4; ++i)
                        a[i] = _mm256_add_epi32(a[i], _mm256_madd_epi16(_mm256_loadu_si256(src + i), w));
                }
                if constexpr (Den)
                    for (int i = 0; i < 4; ++i)
                        d[i] = _mm256_add_ps(_mm256_loadu_ps(sq + o + 8 * i), d[i]);
            }
            for (int i = 0; i < 4; ++i)
                n[i] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(a[i]), sixteenth, n[i]);
        }
        for (int i = 0; i < 4; ++i) {
            _mm256_storeu_ps(num + x + 8 * i, n[i]);
            if constexpr (Den)
                _mm256_storeu_ps(den + x + 8 * i, d[i]);
        }
    }
    // One vector of positions from x0, its sums at n_at and d_at.
    auto eight = [&](int x0, float* n_at, float* d_at) __attribute__((always_inline, target("avx2,fma"))) {
        __m256 n = _mm256_loadu_ps(n_at), d0 = Den ? _mm256_loadu_ps(d_at) : _mm256_setzero_ps(),
               d1 = _mm256_setzero_ps();
        for (size_t k0 = 0; k0 < parts; k0 += PACKED_RUN) {
            __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
            size_t k = k0;
            const size_t end = std::min(parts, k0 + PACKED_RUN);
            for (; k < end; ++k) {
                const ptrdiff_t o = at[k] + x0;
                for (int j = 0; j < W; ++j) {
                    const __m256i w = _mm256_set1_epi32(static_cast<int>(words[k * W + j]));
                    const __m256i* src = reinterpret_cast<const __m256i*>(packed + j * plane + o);
                    const __m256i v = _mm256_madd_epi16(_mm256_loadu_si256(src), w);
                    if ((k + j) % 2 == 0)
                        a0 = _mm256_add_epi32(a0, v);
                    else
                        a1 = _mm256_add_epi32(a1, v);
                }
                if constexpr (Den) {
                    if (k % 2 == 0)
                        d0 = _mm256_add_ps(_mm256_loadu_ps(sq + o), d0);
                    else
                        d1 = _mm256_add_ps(_mm256_loadu_ps(sq + o), d1);
                }
            }
            n = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(a0, a1)), sixteenth, n);
        }
        _mm256_storeu_ps(n_at, n);
        if constexpr (Den)
            _mm256_storeu_ps(d_at, _mm256_add_ps(d0, d1));
    };
    for (; x + 8 <= to; x += 8)
        eight(x, num + x, Den ? den + x : nullptr);
    if (x < to && to >= 8) {
        // The last few in the vector of the eight positions that end at
        // `to` (whose sums are there to read from 0 on), on copies of their
        // sums: those of the positions before x are made and set aside.
        const int last = to - 8;
        alignas(32) float n8[8] = {}, d8[8] = {};
        for (int i = x - last; i < 8; ++i) {
            n8[i] = num[last + i];
            if constexpr (Den)
                d8[i] = den[last + i];
        }
        eight(last, n8, d8);
        for (int i = x - last; i < 8; ++i) {
            num[last + i] = n8[i];
            if constexpr (Den)
                den[last + i] = d8[i];
        }
        return;
    }
    cover_whole_impl<C, Den>(packed, plane, sq, at, words, parts, x, to, num, den);
}
#endif

// cover_whole_impl, with AVX2 where the processor has it.
template <int C, bool Den>
void cover_whole_kernel(const uint32_t* packed, size_t plane, const float* sq, const ptrdiff_t* at,
                        const uint32_t* words, size_t parts, int from, int to, float* num, float* den)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return cover_whole_avx2<C, Den>(packed, plane, sq, at, words, parts, from, to, num, den);
#endif
    cover_whole_impl<C, Den>(packed, plane, sq, at, words, parts, from, to, num, den);
}

template <int C, bool Den>
void cover_whole_c(const Prepared& p, size_t first, size_t last, const Haystack::Cache::Tiles& t, const Boxes& b,
                   size_t row, int from, int to, float* num, float* den)
{
    cover_whole_kernel<C, Den>(t.packed.get() + row, t.packed_plane, b.boxsq + row,
                               p.cover_at[Cover::Whole].data() + first,
                               p.cover_words.data() + first * packed_words(C), last - first, from, to, num - from,
                               den - from);
}

template <bool Den>
void cover_whole(const Prepared& p, size_t first, size_t last, const Haystack::Cache::Tiles& t, const Boxes& b,
                 size_t row, int from, int to, float* num, float* den)
{
    switch (p.channels) {
    case 1: return cover_whole_c<1, Den>(p, first, last, t, b, row, from, to, num, den);
    case 2: return cover_whole_c<2, Den>(p, first, last, t, b, row, from, to, num, den);
    case 3: return cover_whole_c<3, Den>(p, first, last, t, b, row, from, to, num, den);
    default: return cover_whole_c<4, Den>(p, first, last, t, b, row, from, to, num, den);
    }
}

// cover_whole_impl (without Den) of the blocks at `at` (and T's `words` of
// them), their packed sums from `packed` (at the row's first box) in
// planes `plane` apart, into num at `from`.
void cover_whole_raw(int C, const ptrdiff_t* at, const uint32_t* words, size_t parts, const uint32_t* packed,
                     size_t plane, int from, int to, float* num)
{
    num -= from;
    switch (C) {
    case 1: return cover_whole_kernel<1, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
    case 2: return cover_whole_kernel<2, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
    case 3: return cover_whole_kernel<3, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
    default: return cover_whole_kernel<4, false>(packed, plane, nullptr, at, words, parts, from, to, num, nullptr);
    }
}

// The larger, per 16-bit half, of two packed words (their halves signed).
inline uint32_t max16(uint32_t a, uint32_t b)
{
    const int16_t al = static_cast<int16_t>(a & 0xffff), ah = static_cast<int16_t>(a >> 16);
    const int16_t bl = static_cast<int16_t>(b & 0xffff), bh = static_cast<int16_t>(b >> 16);
    return static_cast<uint16_t>(std::max(al, bl))
           | static_cast<uint32_t>(static_cast<uint16_t>(std::max(ah, bh))) << 16;
}

// out[i] = max16(a[i], b[i]) for i < count.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void pair_max_avx2(const uint32_t* a, const uint32_t* b, uint32_t* out, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_max_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))));
    for (; i < count; ++i)
        out[i] = max16(a[i], b[i]);
}
#endif

void pair_max(const uint32_t* a, const uint32_t* b, uint32_t* out, int count)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return pair_max_avx2(a, b, out, count);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = max16(a[i], b[i]);
}

// The end of the run of packed blocks from k0 (those of the first `grid`
// end at it).
inline size_t packed_run_end(size_t k0, size_t blocks, size_t grid)
{
    const size_t end = std::min(blocks, k0 + PACKED_RUN);
    return k0 < grid ? std::min(end, grid) : end;
}

// The per-position bound's block terms at positions [from, to) of a row,
// from the packed sums (Tiles::packed) by 16-bit multiply-adds: per
// position, the sum over the blocks of T's words (Prepared::packed_at)
// times the window's, over 16, into out. Exact: int32 sums of PACKED_RUN
// blocks, added in double (a block adds less than 10^8 in size: C times
// 4080^2 for the sums, and 4 times T's root, at most 4080 sqrt(C), times
// the window's, below 4096). `packed`: at the row's first box. With
// grid_out, the same over the first `grid` blocks alone into it.
template <int C>
[[gnu::always_inline]] inline void packed_terms_impl(const uint32_t* packed, size_t plane, const ptrdiff_t* at,
                                                     const uint32_t* words, size_t blocks, int from, int to,
                                                     double* out, size_t grid, double* grid_out)
{
    constexpr int W = packed_words(C);
    for (int x = from; x < to; ++x) {
        double total = 0;
        for (size_t k0 = 0; k0 < blocks;) {
            const size_t end = packed_run_end(k0, blocks, grid);
            int32_t sum = 0;
            for (size_t k = k0; k < end; ++k)
                for (int j = 0; j < W; ++j)
                    sum += madd16(packed[j * plane + at[k] + x], words[k * W + j]);
            total += sum;
            if (end == grid && grid_out)
                grid_out[x] = total * 0.0625;
            k0 = end;
        }
        out[x] = total * 0.0625;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same with AVX2, V vectors of eight positions from x, into out and
// grid_out from their first (x's).
template <int C, int V>
__attribute__((target("avx2,fma"))) inline void packed_vectors_avx2(const uint32_t* packed, size_t plane,
                                                                    const ptrdiff_t* at, const uint32_t* words,
                                                                    size_t blocks, int x, double* out, size_t grid,
                                                                    double* grid_out)
{
    constexpr int W = packed_words(C);
    const __m256d sixteenth = _mm256_set1_pd(0.0625);
    __m256d total[2 * V];
    for (int v = 0; v < 2 * V; ++v)
        total[v] = _mm256_setzero_pd();
    for (size_t k0 = 0; k0 < blocks;) {
        const size_t end = packed_run_end(k0, blocks, grid);
        __m256i a[V];
        for (int v = 0; v < V; ++v)
            a[v] = _mm256_setzero_si256();
        for (size_t k = k0; k < end; ++k) {
            const ptrdiff_t o = at[k] + x;
            for (int j = 0; j < W; ++j) {
                const __m256i w = _mm256_set1_epi32(static_cast<int>(words[k * W + j]));
                const __m256i* src = reinterpret_cast<const __m256i*>(packed + j * plane + o);
                for (int v = 0; v < V; ++v)
                    a[v] = _mm256_add_epi32(a[v], _mm256_madd_epi16(_mm256_loadu_si256(src + v), w));
            }
        }
        for (int v = 0; v < V; ++v) {
            total[2 * v] = _mm256_add_pd(total[2 * v], _mm256_cvtepi32_pd(_mm256_castsi256_si128(a[v])));
            total[2 * v + 1] =
                _mm256_add_pd(total[2 * v + 1], _mm256_cvtepi32_pd(_mm256_extracti128_si256(a[v], 1)));
        }
        if (end == grid && grid_out)
            for (int v = 0; v < 2 * V; ++v)
                _mm256_storeu_pd(grid_out + 4 * v, _mm256_mul_pd(total[v], sixteenth));
        k0 = end;
    }
    for (int v = 0; v < 2 * V; ++v)
        _mm256_storeu_pd(out + 4 * v, _mm256_mul_pd(total[v], sixteenth));
}

// Two vectors at a time, then one, where the row has them (`limit`
// positions: the sums past `to` are made and not used). A run that ends
// within the row's last eight positions ends with the vector of those,
// whose sums before x are set aside (the caller may have spent those
// positions' values already); only rows of fewer than eight positions go
// one position at a time. (Four at a time for long runs measured no
// faster.)
template <int C>
__attribute__((target("avx2,fma"))) void packed_terms_avx2(const uint32_t* packed, size_t plane, const ptrdiff_t* at,
                                                           const uint32_t* words, size_t blocks, int from, int to,
                                                           int limit, double* out, size_t grid, double* grid_out)
{
    int x = from;
    for (; to - x > 8 && x + 16 <= limit; x += 16)
        packed_vectors_avx2<C, 2>(packed, plane, at, words, blocks, x, out + x, grid,
                                  grid_out ? grid_out + x : nullptr);
    for (; x < to && x + 8 <= limit; x += 8)
        packed_vectors_avx2<C, 1>(packed, plane, at, words, blocks, x, out + x, grid,
                                  grid_out ? grid_out + x : nullptr);
    if (x < to && limit >= 8) {
        const int last = limit - 8;
        double sums[8], grid_sums[8];
        packed_vectors_avx2<C, 1>(packed, plane, at, words, blocks, last, sums, grid,
                                  grid_out ? grid_sums : nullptr);
        std::copy(sums + (x - last), sums + (to - last), out + x);
        if (grid_out)
            std::copy(grid_sums + (x - last), grid_sums + (to - last), grid_out + x);
        return;
    }
    packed_terms_impl<C>(packed, plane, at, words, blocks, x, to, out, grid, grid_out);
}
#endif

// packed_terms_impl for row y of the template's blocks (`bstride`: the
// box planes' row), with AVX2 where the processor has it; with grid_out,
// the sums of the blocks on the grid alone too (Prepared::packed_grid).
void packed_terms(const Prepared& p, const Haystack::Cache::Tiles& t, int bstride, int y, int from, int to,
                  int limit, double* out, double* grid_out)
{
    const size_t grid = grid_out ? p.packed_grid : 0;
    const uint32_t* packed = t.packed.get() + static_cast<size_t>(y) * bstride;
    const ptrdiff_t* at = p.packed_at.data();
    const uint32_t* words = p.packed_words_of_t.data();
    const size_t blocks = p.packed_at.size();
    auto terms = [&](auto channels) {
        constexpr int C = decltype(channels)::value;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        if (has_avx2())
            return packed_terms_avx2<C>(packed, t.packed_plane, at, words, blocks, from, to, limit, out, grid,
                                        grid_out);
#endif
        (void)limit;
        packed_terms_impl<C>(packed, t.packed_plane, at, words, blocks, from, to, out, grid, grid_out);
    };
    switch (p.channels) {
    case 1: return terms(std::integral_constant<int, 1>());
    case 2: return terms(std::integral_constant<int, 2>());
    case 3: return terms(std::integral_constant<int, 3>());
    default: return terms(std::integral_constant<int, 4>());
    }
}

// A sum `a` of packed block terms at position x, with what the rounding
// of T's block sums took away: `shift` (per channel) times the window's
// channel means, and at most `rest` times the root of the window's n times
// variance. The window sums are exact; the few roundings of double here
// stay far within the slack.
// (root_nvar: the root of the window's n times variance.)
template <int C>
[[gnu::always_inline]] inline double packed_numerator(double a, const double* shift, double rest,
                                                      const double* const* win, double root_nvar, int x,
                                                      double inv_n)
{
    double back = 0;
    for (int c = 0; c < C; ++c)
        back += shift[c] * win[c][x];
    back *= inv_n;
    return a + back + rest * root_nvar + 1e-12 * (std::abs(a) + std::abs(back));
}

// The per-position bound of positions [from, to) from packed_terms' sums
// (in bound): their packed_numerator with Prepared::packed_shift and
// packed_rest, over the denominator: the product of the roots of T's and
// the window's n times variances, the window's of which the numerator
// takes too (a few units of the last place from the root of the product,
// far within the 1e-9 that the cutoff allows).
template <int C>
[[gnu::always_inline]] inline void packed_bound_span(const Prepared& p, int from, int to, const double* const* win,
                                                     const double* nvar_win, double* bound)
{
    const double n = static_cast<double>(p.n), inv_n = 1.0 / n, rest = p.packed_rest;
    const double root_nvar_t = std::sqrt(p.nvar);
    double shift[C];
    for (int c = 0; c < C; ++c)
        shift[c] = p.packed_shift[c];
    for (int x = from; x < to; ++x) {
        const double root = std::sqrt(nvar_win[x]);
        const double b = packed_numerator<C>(bound[x], shift, rest, win, root, x, inv_n);
        bound[x] = n * b / (root_nvar_t * root);
    }
}

// The energy of a band of the cover's whole blocks taken at once, at
// positions [from, to) of the position row whose first box is at `row`,
// added to den (indexed by position): the difference of two of t's
// energies.
[[gnu::always_inline]] inline void band_energy_at_once(const Prepared& p, const Prepared::CoverBand& band,
                                                       const Haystack::Cache::Tiles& t, const Boxes& b, size_t row,
                                                       int from, int to, float* den)
{
    const std::vector<ptrdiff_t>& at = p.cover_at[Cover::Whole];
    const uint32_t* energies = t.energies.get() + row;
    const ptrdiff_t last = at[band.end - 1];
    const ptrdiff_t before = at[band.begin] - b.size;  // (with i, at least the band's box row's first place)
    for (int i = from; i < to; ++i)
        den[i] += static_cast<float>(static_cast<int32_t>(energies[last + i] - energies[before + i]));
}

// The terms of a band of the cover's whole blocks for positions [from, to)
// of row y, added to num and den as cover_terms adds them, from the packed
// sums `t` of the whole blocks' size and its box planes `b`. A band of at
// least MIN_ENERGY_BAND blocks takes its energy at once, as the difference
// of two of t's energies (one rounding to float, none where it is below
// 2^24 as for a single block, and one of the addition: no more than its
// blocks' additions one by one), but at the positions where it would start
// within the first block of its box row; the others, block by block.
[[gnu::always_inline]] inline void band_terms(const Prepared& p, const Prepared::CoverBand& band,
                                              const Haystack::Cache::Tiles& t, const Boxes& b, int y, int from,
                                              int to, float* num, float* den)
{
    const size_t row = static_cast<size_t>(y) * b.bstride;
    const int x = band.at_once() ? std::max(from, std::min(to, b.size - band.dx)) : to;
    if (from < x)
        cover_whole<true>(p, band.begin, band.end, t, b, row, from, x, num, den);
    if (x == to)
        return;
    num += x - from;
    den += x - from;
    cover_whole<false>(p, band.begin, band.end, t, b, row, x, to, num, den);
    band_energy_at_once(p, band, t, b, row, x, to, den - x);
}

// The energies alone of band_terms, added to den (at `from`).
[[gnu::always_inline]] inline void band_energy(const Prepared& p, const Prepared::CoverBand& band,
                                               const Haystack::Cache::Tiles& t, const Boxes& b, int y, int from,
                                               int to, float* den)
{
    const size_t row = static_cast<size_t>(y) * b.bstride;
    const int x = band.at_once() ? std::max(from, std::min(to, b.size - band.dx)) : to;
    const std::vector<ptrdiff_t>& at = p.cover_at[Cover::Whole];
    den -= from;  // (indexed by position)
    const float* sq = b.boxsq + row;
    for (size_t k = band.begin; k < band.end; ++k)
        for (int i = from; i < x; ++i)
            den[i] += sq[at[k] + i];
    band_energy_at_once(p, band, t, b, row, x, to, den);
}

// The test of the cover's sums against a cutoff: a position is left in
// unless A^2 < K * E, A and E its float sums after `terms` terms of the
// numerator and `parts` of the energy, K = (cutoff |T|)^2 less what the
// parts not taken may add (loose: T's energy outside them). A position
// whose energy is 0 is left out: black under every part, it scores 0, and
// with parts left out the bound is |T_rest| / |T|, which K > 0 rules out.
// None is left out where K is not positive.
struct CoverTest {
    float up = 1, k = 0;
    bool any = false;  // whether the test may leave out any position
    CoverTest(const Prepared& p, double cutoff, size_t terms, size_t parts, double loose)
    {
        const double numerator_up = 1 + static_cast<double>(terms + 4) * FLOAT_EPS;
        const double energy_down = 1 - static_cast<double>(parts + 4) * FLOAT_EPS;
        // Up and down by more than the roundings of A * A * up and K * E in float.
        up = float_above(numerator_up * numerator_up * (1 + 8 * FLOAT_EPS));
        const double kk = (cutoff * cutoff * static_cast<double>(p.sumsq) * (1 - 1e-12) - loose) * energy_down
                          * (1 - 4 * FLOAT_EPS);
        any = kk > 0;
        k = any ? std::nextafter(static_cast<float>(kk), 0.0f) : 0.0f;
    }
    // Clears keep[x] for the positions [from, to) that it rules out.
    void apply(const float* num, const float* den, int from, int to, uint8_t* keep) const
    {
        if (!any)
            return;
        for (int x = from; x < to; ++x)
            keep[x] &= static_cast<uint8_t>((den[x] > 0) & (num[x] * num[x] * up >= k * den[x]));
    }
};

enum class Goal { Best, First, All };

struct Request {
    Goal goal = Goal::Best;
    double threshold = NO_CUTOFF;  // scores below it do not count
    // The least score that may count: a listing compares scores rounded to
    // float with the threshold rounded to float, so it takes scores this
    // much below the threshold too.
    double least() const { return goal == Goal::All ? threshold - 1e-6 : threshold; }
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

// The window sums of positions [from, to) of row y from the integral images
// (planes of `rows` rows): per channel (win[c]), of the squares (win_sq),
// and n times the window's variance (nvar, n being the window's pixels).
template <int C>
[[gnu::always_inline]] inline void integral_window_row_c(const Haystack::Cache::Integral& ii, int rows, int y,
                                                         int w, int h, int from, int to, double n,
                                                         double* const* win, double* win_sq, double* nvar)
{
    const uint32_t* top[C + 1];
    const uint32_t* bottom[C + 1];
    for (int c = 0; c <= C; ++c) {
        const uint32_t* plane = ii.plane(c, rows);
        top[c] = plane + static_cast<size_t>(y) * ii.stride;
        bottom[c] = plane + static_cast<size_t>(y + h) * ii.stride;
    }
    double* out[C];
    for (int c = 0; c < C; ++c)
        out[c] = win[c];
    for (int x = from; x < to; ++x) {
        // The sum of squares fits 32 bits unsigned; below 2^31 it converts as signed.
        const uint32_t q = (bottom[C][x + w] - bottom[C][x]) - (top[C][x + w] - top[C][x]);
        const double sq = static_cast<double>(static_cast<int32_t>(q & 0x7fffffffu))
                          + (q & 0x80000000u ? 2147483648.0 : 0.0);
        double v = n * sq;
        for (int c = 0; c < C; ++c) {
            const double s = static_cast<double>(
                static_cast<int32_t>((bottom[c][x + w] - bottom[c][x]) - (top[c][x + w] - top[c][x])));
            out[c][x] = s;
            v -= s * s;
        }
        win_sq[x] = sq;
        nvar[x] = v;
    }
}

void integral_window_row(const Haystack::Cache::Integral& ii, int rows, int C, int y, int w, int h, int from, int to,
                         double n, double* const* win, double* win_sq, double* nvar);

// Per tile of positions [0, nx) x [y, y + rows) (TILE x TILE positions, the
// last ones cut short), a lower bound of n times the variance (as
// integral_window_row gives it) of every w x h window at its positions:
// n times the spread of the pixels that all of them cover, about their own
// means. A window's spread about its own means is at least that of any of
// its parts about the part's own means. 0 where those pixels are flat.
template <int C>
void common_nvar_row_c(const Haystack::Cache::Integral& ii, int planes_rows, int y,
                                                     int rows, int nx, int w, int h, double n, double* out)
{
    const uint32_t* top[C + 1];
    const uint32_t* bottom[C + 1];
    for (int c = 0; c <= C; ++c) {
        const uint32_t* plane = ii.plane(c, planes_rows);
        top[c] = plane + static_cast<size_t>(y + rows - 1) * ii.stride;
        bottom[c] = plane + static_cast<size_t>(y + h) * ii.stride;
    }
    const double height = h - (rows - 1);
    const int count = (nx + TILE - 1) / TILE;
    for (int j = 0; j < count; ++j) {
        const int left = std::min(nx, (j + 1) * TILE) - 1, right = j * TILE + w;
        const double m = height * (right - left);
        // The sum of squares fits 32 bits unsigned, the channel sums 31 (as
        // in integral_window_row). m * sq and the squares are integers below
        // 2^53, so d is exact; d * n / m loses at most two roundings.
        double d = m * static_cast<double>((bottom[C][right] - bottom[C][left]) - (top[C][right] - top[C][left]));
        for (int c = 0; c < C; ++c) {
            const double s = static_cast<double>(
                static_cast<int32_t>((bottom[c][right] - bottom[c][left]) - (top[c][right] - top[c][left])));
            d -= s * s;
        }
        out[j] = d > 0 ? d * n / m * (1 - 1e-12) : 0.0;
    }
}

// The windows must be at least TILE wide and high.
void common_nvar_row(const Haystack::Cache::Integral& ii, int planes_rows, int C, int y, int rows, int nx, int w,
                     int h, double n, double* out)
{
    switch (C) {
    case 1: return common_nvar_row_c<1>(ii, planes_rows, y, rows, nx, w, h, n, out);
    case 2: return common_nvar_row_c<2>(ii, planes_rows, y, rows, nx, w, h, n, out);
    case 3: return common_nvar_row_c<3>(ii, planes_rows, y, rows, nx, w, h, n, out);
    default: return common_nvar_row_c<4>(ii, planes_rows, y, rows, nx, w, h, n, out);
    }
}

// The per-position bound of positions [from, to), in one pass: from the
// block sums (dot, sq over the block area, part per channel, energy), the
// sums over all counted pixels per channel (all) and of their squares
// (all_sq), the window sums (win, for the rounding allowance), and for
// TM_CCOEFF_NORMED n times the window's variance (nvar_win). With Strips,
// the rest is split by the strips, and block_row has put its terms in dot
// and part[0].
//
// With ByBlock (no Parts), energy holds block_row's sums with the roots: the
// spread term by Cauchy-Schwarz block by block, which is at most the term
// over all blocks at once (Cauchy-Schwarz again), so sq is not read. Its
// float sums of positive terms lose less than one rounding per block.
template <int C, bool Ccoeff, bool Parts, bool Strips = false, bool ByBlock = false>
[[gnu::always_inline]] inline void bound_span(const Prepared& p, int from, int to, const float* dot, const float* sq,
                                              const float* const* part, const float* energy,
                                              const double* const* all, const double* all_sq,
                                              const double* const* win, const double* nvar_win, double* bound)
{
    const double by_block_up = 1 + 2.0 * static_cast<double>(p.blocks.size() + 2) * FLOAT_EPS;
    const double n = static_cast<double>(p.n);
    const double has_rest = p.rest_n > 0 ? 1.0 : 0.0;
    const double inv_rest = p.rest_n > 0 ? 1.0 / static_cast<double>(p.rest_n) : 0.0;
    const double inv_counted = 1.0 / static_cast<double>(p.counted);
    // (Rounded for blocks of 3: one rounding of double, far within the slack.)
    const double inv_area = 1.0 / (p.block * p.block);
    const double allowance = p.margin * p.max_mean;
    const double weights = static_cast<double>(p.sumsq) * (1 - p.margin);
    // In locals: the stores to bound[] could otherwise alias them.
    const double margin = p.margin, spread = p.spread, nvar = p.nvar;
    double rest_mean[C];
    for (int c = 0; c < C; ++c)
        rest_mean[c] = p.rest_mean[c];
    if constexpr (ByBlock && !Parts) {
        for (int x = from; x < to; ++x) {
            double win_sum = 0;
            for (int c = 0; c < C; ++c)
                win_sum += win[c][x];
            const double b = dot[x] + allowance * win_sum + static_cast<double>(energy[x]) * by_block_up;
            bound[x] = n * b / std::sqrt(nvar * nvar_win[x]);
        }
        return;
    }
    for (int x = from; x < to; ++x) {
        double b = dot[x], rest_ss = 0, all_ss = 0, win_sum = 0;
        for (int c = 0; c < C; ++c) {
            const double a = all[c][x];
            if constexpr (Parts && !Strips) {
                const double r = a - part[c][x];
                b += rest_mean[c] * r;
                rest_ss += r * r;
            }
            all_ss += a * a;
            win_sum += win[c][x];
        }
        // Spread of the window about its part means: within the blocks,
        // plus within the rest; never more than about the mean of all
        // counted pixels. The allowances cover the float block sums (and
        // the rounding of the products by the inverses here). Without
        // Parts the blocks cover every counted pixel: no rest, and their
        // energy is all of it.
        const double asq = all_sq[x];
        double spread_win;
        if constexpr (Parts && Strips) {
            spread_win = static_cast<double>(energy[x]) - static_cast<double>(sq[x]) * inv_area;
            spread_win += (asq - energy[x]) - static_cast<double>(part[0][x]);
        } else if constexpr (Parts) {
            spread_win = static_cast<double>(energy[x]) - static_cast<double>(sq[x]) * inv_area;
            spread_win += has_rest * ((asq - energy[x]) - rest_ss * inv_rest);
        } else {
            spread_win = asq - static_cast<double>(sq[x]) * inv_area;
        }
        const double slack = margin * asq;
        spread_win = std::min(std::max(spread_win, 0.0) + slack, asq - all_ss * inv_counted + slack);
        const double spread_term = std::sqrt(spread * std::max(spread_win, 0.0)) * (1 + 1e-12);
        b += allowance * win_sum + spread_term;
        // Over the denominator. A window whose denominator is 0 scores 0
        // outright and is never ruled out by its bound, which is then inf or
        // NaN (no branch here, so the loop is vectorised).
        if constexpr (Ccoeff)
            bound[x] = n * b / std::sqrt(nvar * nvar_win[x]);
        else
            bound[x] = b / std::sqrt(weights * asq);
    }
}

template <int C>
[[gnu::always_inline]] inline void bound_span_c(const Prepared& p, int from, int to, const float* dot,
                                                const float* sq, const float* const* part, const float* energy,
                                                const double* const* all, const double* all_sq,
                                                const double* const* win, const double* nvar_win, double* bound,
                                                bool by_block)
{
    const bool ccoeff = p.method == MatchMethod::CcoeffNormed, parts = p.rest_n > 0;
    if (ccoeff && !parts && by_block)
        bound_span<C, true, false, false, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (ccoeff && parts)
        bound_span<C, true, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (ccoeff)
        bound_span<C, true, false>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (parts && p.strip_rest)
        bound_span<C, false, true, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else if (parts)
        bound_span<C, false, true>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
    else
        bound_span<C, false, false>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound);
}

// A scan's work arrays, which a thread keeps for its next stripes.
struct Work {
    std::vector<float> f, s;
    std::vector<double> w, d, t;
    std::vector<uint8_t> verdict;
    SharedBlockRows share;
    // The cover's sums for a strip of a band of rows, and its verdicts for
    // the band.
    std::vector<float> cover;
    std::vector<uint8_t> keep;
    // The larger packed sums of pairs of rows, and which of their rows the
    // pairs read.
    std::vector<uint32_t> cover_larger;
    std::vector<uint8_t> cover_rows;
    // The pooled roots and block sums of the column bound.
    std::vector<float> pool;
    // The runs of groups of positions that their bounds leave in: [first, end).
    std::vector<std::pair<int, int>> group_runs;
};

// The bytes [at, at + 8) of `bytes` as one word, those from `end` on as 0
// (at < end). The array must hold eight bytes from `at`: one load, where
// a copy of fewer bytes than 8 is a call.
inline uint64_t eight_bytes(const uint8_t* bytes, int at, int end)
{
    static_assert(std::endian::native == std::endian::little, "the first bytes are the word's lowest");
    uint64_t eight;
    std::memcpy(&eight, bytes + at, 8);
    const int n = end - at;
    return n >= 8 ? eight : eight & ((uint64_t{1} << (8 * n)) - 1);
}

// The first of positions [x, end) whose flag is not 0 (end if none): 32
// at a time across stretches of zeros, then eight, and in the word that
// holds it, from its lowest byte set. The flags must hold eight bytes to
// spare past end.
inline int next_flagged(const uint8_t* flags, int x, int end)
{
    for (; x + 32 <= end; x += 32) {
        uint64_t words[4];
        std::memcpy(words, flags + x, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0)
            break;
    }
    for (; x < end; x += 8)
        if (const uint64_t eight = eight_bytes(flags, x, end); eight != 0)
            return x + std::countr_zero(eight) / 8;
    return end;
}

template <typename T>
T* at_least(std::vector<T>& v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

// The whole blocks' test (`first`) of positions [from, to) of rows
// [y0, y0 + rows), a strip of a cover's band, by pairs of rows first: from
// each packed sum the larger of the two rows' (per 16-bit half). T's words
// are not negative, so each int32 sum is at least either row's, and so are
// the floats the same roundings make of them: what that rules out, the
// whole blocks rule out in both rows, at half the cost; on a screen the
// template is not on, most positions. Then the positions left in, by
// their own blocks. The larger sums go into `work`, laid out as the packed
// planes with rows of Prepared::cover_pair_row, and only the rows that the
// pairs read. num and den: per row, `strip` values from `from`; keep, per
// row, row_size from 0; both, `strip` values. (Apart from the scan, whose
// register use the loops would change; built for plain x86-64 and for
// AVX2, as the scan is.)
[[gnu::always_inline]] inline void cover_by_pairs_impl(const Prepared& p, const Haystack::Cache::Tiles& packed,
                                                       const Boxes& whole, const CoverTest& first, int y0, int rows,
                                                       int from, int to, float* num, float* den, float* both,
                                                       uint8_t* keep, size_t row_size, Work& work)
{
    const size_t strip = COVER_STRIP, bstride = static_cast<size_t>(whole.bstride), pair_row = p.cover_pair_row;
    const int C = p.channels, W = packed_words(C);
    for (int r = 0; r < rows; ++r)
        for (const Prepared::CoverBand& band : p.cover_bands)
            band_energy(p, band, packed, whole, y0 + r, from, to, den + r * strip);
    // The rows the pairs read: a pair's first row plus a band's dy.
    const size_t pair_rows = static_cast<size_t>(rows - 1 + p.cover_bands.back().dy);
    std::vector<uint8_t>& used = work.cover_rows;
    used.assign(pair_rows, 0);
    for (int r = 0; r + 1 < rows; r += 2)
        for (const Prepared::CoverBand& band : p.cover_bands)
            used[static_cast<size_t>(r + band.dy)] = 1;
    const int span = to - from + p.cover_pair_reach;
    const size_t plane = pair_rows * pair_row;
    uint32_t* const larger = at_least(work.cover_larger, plane * W);
    for (size_t q = 0; q < pair_rows; ++q)
        for (int j = 0; j < W && used[q]; ++j) {
            const uint32_t* above = packed.packed.get() + j * packed.packed_plane + (y0 + q) * bstride + from;
            pair_max(above, above + bstride, larger + j * plane + q * pair_row, span);
        }
    for (int r = 0; r + 1 < rows; r += 2) {
        std::fill(both, both + (to - from), 0.0f);
        for (const Prepared::CoverBand& band : p.cover_bands)
            cover_whole_raw(C, p.cover_pair_at.data() + band.begin, p.cover_words.data() + band.begin * W,
                            band.end - band.begin, larger + r * pair_row, plane, 0, to - from, both);
        for (int i = r; i < r + 2; ++i)
            first.apply(both, den + i * strip, 0, to - from, keep + i * row_size + from);
    }
    // The single rows: runs of eights that the pairs leave some in, across
    // gaps of one.
    for (int r = 0; r < rows; ++r) {
        const uint8_t* const k_r = keep + r * row_size;
        const uint32_t* const row_packed = packed.packed.get() + (y0 + r) * bstride;
        float* const num_r = num + r * strip - from;  // (indexed by position)
        auto left_in = [&](int at) { return eight_bytes(k_r, at, to) != 0; };
        for (int j = from; j < to; j += 8) {
            if (!left_in(j))
                continue;
            int k = j + 8;
            while (k < to && (left_in(k) || (k + 8 < to && left_in(k + 8))))
                k += 8;
            k = std::min(to, k);
            for (const Prepared::CoverBand& band : p.cover_bands)
                cover_whole_raw(C, p.cover_at[Cover::Whole].data() + band.begin,
                                p.cover_words.data() + band.begin * W, band.end - band.begin, row_packed,
                                packed.packed_plane, j, k, num_r + j);
            first.apply(num_r, den + r * strip - from, j, k, keep + r * row_size);
            j = k - 8;
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void cover_by_pairs_avx2(const Prepared& p, const Haystack::Cache::Tiles& packed,
                                                             const Boxes& whole, const CoverTest& first, int y0,
                                                             int rows, int from, int to, float* num, float* den,
                                                             float* both, uint8_t* keep, size_t row_size, Work& work)
{
    cover_by_pairs_impl(p, packed, whole, first, y0, rows, from, to, num, den, both, keep, row_size, work);
}
#endif

void cover_by_pairs(const Prepared& p, const Haystack::Cache::Tiles& packed, const Boxes& whole,
                    const CoverTest& first, int y0, int rows, int from, int to, float* num, float* den, float* both,
                    uint8_t* keep, size_t row_size, Work& work)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return cover_by_pairs_avx2(p, packed, whole, first, y0, rows, from, to, num, den, both, keep, row_size, work);
#endif
    cover_by_pairs_impl(p, packed, whole, first, y0, rows, from, to, num, den, both, keep, row_size, work);
}

struct Scan {
    const Prepared& p;
    const cv::Mat& img;
    const Haystack::Cache& hc;
    const Boxes* boxes;  // of the template's block size, when it is bounded
    const Haystack::Cache::Tiles* tiles;  // their tiles, when the group bound applies
    const Haystack::Cache::Integral* integral;  // when the window sums fit its 32 bits
    Request req;
    int nx, ny;
    // Whether the per-position bound takes the spread term block by block,
    // from the tiles' roots of the block spreads (tiled templates asked
    // with a low threshold). The roots are made when a position first
    // needs them: a scan that ends early may never.
    bool by_block = false;
    // tile_pointers of the tiles, and (templates of many blocks) of their
    // groups (empty: the scan bounds no groups).
    std::vector<const float*> tile_at = {}, group_at = {};
    // The tiles take an overlapping last block at the next place on the
    // grid (on_tile_grid), whose box positions pass the edge of the box
    // planes at the last positions of a row (or column): the tiles holding
    // those get no bound, and their positions are bounded one by one. Of
    // each tile row, the first tiles_whole tiles have one; of the tile rows,
    // those whose last row of positions reaches at most the last box row
    // from reach_y, the lowest place the tiles take a block at.
    int tiles_whole = 0, reach_y = 0;
    void take_tiles(const Haystack::Cache::Tiles& t)
    {
        tile_at = tile_pointers(p, t, false);
        int reach_x = 0;
        for (const Prepared::Block& b : p.blocks) {
            reach_x = std::max(reach_x, on_tile_grid(b.dx));
            reach_y = std::max(reach_y, on_tile_grid(b.dy));
        }
        const int tcount = (nx + TILE - 1) / TILE;
        while (tiles_whole < tcount && std::min((tiles_whole + 1) * TILE, nx) - 1 + reach_x <= img.cols - p.block)
            ++tiles_whole;
    }
    // Masked templates with a cover (Prepared::covered), whose cutoff is
    // positive from the start: the box planes of the cover's three sizes
    // and the roots of the two block sizes' spreads (with the packed sums of
    // the whole blocks).
    bool cover = false;
    const Boxes* cover_boxes[3] = {};
    const Haystack::Cache::Tiles* cover_roots[2] = {};
    std::atomic<bool> stop{false};
    std::atomic<double> shared_best{NO_CUTOFF};  // best score any stripe has found (maximising methods)
    // The first row where a stripe found a perfect match: no position after
    // it can be the best, so the stripes stop there.
    std::atomic<int> perfect_row{std::numeric_limits<int>::max()};

    // The positions of rows [y0, y1), built for plain x86-64, for AVX2 and
    // for AVX-512. The AVX-512 build serves scans that bound every position
    // of whole rows (no tiles, no mask runs): their bound loops run over
    // whole rows, and the wider vectors pay there
    // (measured); over the short stretches that tiles and runs leave, their
    // remainders cost more than they save (measured).
    Found rows(int y0, int y1)
    {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        if (has_avx512() && tiles == nullptr && p.runs.empty())
            return rows_avx512(y0, y1);
        if (has_avx2())
            return rows_avx2(y0, y1);
#endif
        return rows_impl(y0, y1);
    }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // AVX2 without FMA: the same roundings as the plain build.
    __attribute__((target("avx2"))) Found rows_avx2(int y0, int y1)
    {
        return rows_impl(y0, y1);
    }
    // AVX-512 has FMA: the products and sums are kept apart, for the same
    // roundings again.
    __attribute__((target("avx512f,avx512dq,avx512vl,avx2" MATCHER_PREFER_512) MATCHER_NO_FP_CONTRACT))
    Found rows_avx512(int y0, int y1)
    {
        return rows_impl(y0, y1);
    }
#endif

    [[gnu::always_inline]] inline Found rows_impl(int y0, int y1)
    {
        Found out;
        const bool maximise = p.method != MatchMethod::SqdiffNormed;
        const bool use_bound = p.bounded && maximise;
        const bool use_tiles = use_bound && tiles != nullptr;
        const int C = p.channels;
        const double n = static_cast<double>(p.n);
        const bool runs = use_bound && !p.runs.empty();

        // The work arrays stay with the thread for its next stripes: fresh
        // ones, zeroed, cost more than a stripe of a few rows. Every value is
        // written before it is read.
        thread_local Work work;
        // Per-row work arrays, one value per position of the row.
        const size_t fcount = use_bound ? static_cast<size_t>(C + 3) : 0;
        float* const fbuf = at_least(work.f, fcount * nx);
        auto fslot = [&](size_t i) { return fbuf + i * nx; };
        float* dot = use_bound ? fslot(0) : nullptr;
        float* sq = use_bound ? fslot(1) : nullptr;
        float* energy = use_bound ? fslot(2) : nullptr;
        float* part[4] = {};
        for (int c = 0; c < C && use_bound; ++c)
            part[c] = fslot(3 + c);
        // The block sums that the stripe's rows share, none kept at its
        // start: what the thread kept may be another scan's.
        SharedBlockRows* share = nullptr;
        if (use_bound && p.block_rows >= 2) {
            work.share.reset(p.block_rows, p.block, C, nx, p.w);
            share = &work.share;
        }
        // The exact sums of a tile row's TILE rows, made before the tile
        // bound that needs their smallest variance. Per row: C window sums,
        // the sum of squares, n times the variance, and (masked) the sums
        // under the mask: C channels, the energy, then the strip bound's two
        // sums (with runs).
        const int SQ = C, NVAR = C + 1, MASK = C + 2, MASK_SQ = 2 * C + 2, SLOTS = 2 * C + 5;
        double* const wbuf = at_least(work.w, static_cast<size_t>(nx) * SLOTS * TILE);
        auto wslot = [&](int r, int i) { return wbuf + (static_cast<size_t>(r) * SLOTS + i) * nx; };
        double* bound = at_least(work.d, static_cast<size_t>(nx) * 4);
        double* whole_bound = bound + nx;  // masked: the bound from the sums under the mask
        double* group_bound = whole_bound + nx;
        double* grid_terms = group_bound + nx;  // the packed sums of the blocks on the grid (edge_checked)
        // Per tile of the tile row: smallest variance, work sums and bound.
        const int tcount = (nx + TILE - 1) / TILE;
        // And per group of four tiles, the same.
        const int gcount = (tcount + 3) / 4;
        const bool by_groups = use_tiles && !group_at.empty();
        double* tmin = at_least(work.t, use_tiles ? static_cast<size_t>(tcount + gcount) * 4 : 0);
        double* tnum = tmin + tcount;
        double* tspr = tnum + tcount;
        double* tbound = tspr + tcount;
        double* gmin = tbound + tcount;
        double* gnum = gmin + gcount;
        double* gtop = gnum + gcount;
        double* gbound = gtop + gcount;
        // 0: ruled out, 1: exact score needed, 2: scores 0 (and eight bytes
        // to spare for eight_bytes).
        uint8_t* const verdict = at_least(work.verdict, static_cast<size_t>(nx) + 8);
        // The sums per strip and channel of the tile row's rows, where the
        // block bound splits its rest by the strips.
        const size_t strip_block = runs && p.strip_rest ? p.strip_end.size() * C * static_cast<size_t>(nx) : 0;
        float* const strip_sums = strip_block ? at_least(work.s, strip_block * TILE) : nullptr;
        // The running window sums, where the integral images do not serve.
        std::optional<WindowSums> sums;
        if (!integral && !runs)
            sums.emplace(img, p.w, p.h);

        auto consider = [&](double s, int x, int y) {
            if (!(s >= req.least()) && maximise)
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
                if (maximise && s >= PERFECT) {
                    int row = perfect_row.load(std::memory_order_relaxed);
                    while (y < row && !perfect_row.compare_exchange_weak(row, y, std::memory_order_relaxed)) {
                    }
                }
            }
            if (req.goal == Goal::First)
                stop.store(true, std::memory_order_relaxed);
        };

        // The per-position bound of positions [from, to) of row y: leaves in
        // bound[x] a score that the position cannot pass.
        // (Inlined, so that the AVX2 build of the scan builds it for AVX2 too.)
        // The roots (by_block), and the box rows of them this stripe has
        // made sure of.
        const Haystack::Cache::Tiles* root_tiles = nullptr;
        const float* roots = nullptr;
        int roots_from = 0, roots_to = 0;
        // Templates with the packed words bound positions from the packed
        // sums, made with the roots under them.
        const bool packed = by_block && !p.packed_at.empty();
        // Overlapping blocks with the packed sums: the test of the edges
        // takes its blocks' terms from those of the bound.
        const bool packed_edges = packed && p.edge_checked && p.packed_grid > 0;
        // Overlapping blocks without the tiles (blocks of 3, as the bar
        // anchor's), with a positive cutoff, first bound the columns of a
        // tile row's positions, each as a whole: from the roots
        // and block sums pooled down the box rows that a column's blocks
        // take (the largest root, and per channel the largest or smallest
        // sum as the block's weight is positive or not), and the column's
        // smallest window variance. On a screen that the template is not on
        // they rule out most columns, at a fraction of the cost of bounding
        // their positions.
        const bool columns = use_bound && by_block && p.overlapped && tiles == nullptr;
        // Whether the scan reads the box planes of the block size and the
        // roots itself: else only through the tiles and the packed sums,
        // which make sure of what they are made from (the pooling may make
        // box rows apart, and their roots, which the planes then lack).
        // Without the packed sums; with the columns; or where the test of
        // the edges takes its blocks from the planes.
        const bool reads_planes = !packed || columns || (p.edge_checked && !packed_edges);
        const bool reads_boxes = boxes && reads_planes;
        // Makes sure of box rows [first, last) of the roots and of the
        // packed sums (of those the scan reads).
        auto roots_for = [&](int first, int last) __attribute__((always_inline)) {
            if (!root_tiles) {
                root_tiles = packed ? &hc.packed_of(img, p.block) : &hc.roots_of(img, p.block);
                roots = root_tiles->roots.get();
            }
            if (first < roots_from || last > roots_to) {
                if (packed)
                    root_tiles->make_packed(*boxes, first, last);
                if (reads_planes)
                    root_tiles->make_roots(*boxes, first, last);
                roots_from = first;
                roots_to = last;
            }
        };

        std::vector<int> column_dy;       // the blocks' distinct rows
        std::vector<size_t> column_at;    // per block: its root's pool, then per channel its sum's
        const int column_planes = 1 + 2 * C;  // pooled per block row: roots, then per channel largest, smallest
        const size_t pool_stride = boxes ? static_cast<size_t>(boxes->bstride) + 32 : 0;
        if (columns) {
            for (const Prepared::Block& b : p.blocks)
                if (std::find(column_dy.begin(), column_dy.end(), b.dy) == column_dy.end())
                    column_dy.push_back(b.dy);
            for (size_t i = 0; i < p.blocks.size(); ++i) {
                const size_t k = static_cast<size_t>(std::find(column_dy.begin(), column_dy.end(), p.blocks[i].dy)
                                                     - column_dy.begin());
                const size_t base = k * column_planes * pool_stride + p.blocks[i].dx;
                column_at.push_back(base);
                for (int c = 0; c < C; ++c)
                    column_at.push_back(base + (1 + (p.block_mean[i * C + c] > 0 ? c : C + c)) * pool_stride);
            }
        }
        // The allowance for the float sums of the columns' numerators: the
        // per-position bound's, with each pooled block sum taken at its
        // largest, B^2 * 255 (the pools come from different windows, whose
        // sums no one window's bounds).
        const double column_allowance = p.margin * p.max_mean * static_cast<double>(p.blocks.size()) * C
                                        * p.block * p.block * 255.0;
        // Each column's smallest variance of positions [from, to) over the
        // windows of a tile row's `rows` rows that are not flat (inf where
        // all are), into bound (free until the positions are bounded).
        auto column_least = [&](int from, int to, int rows) __attribute__((always_inline)) {
            constexpr double none = std::numeric_limits<double>::infinity();
            std::fill(bound + from, bound + to, none);
            for (int r = 0; r < rows; ++r) {
                const double* nv = wslot(r, NVAR);
                for (int x = from; x < to; ++x)
                    bound[x] = std::min(bound[x], nv[x] > 0 ? nv[x] : none);
            }
        };
        // The largest of whole_bound per run of eight positions, into
        // group_bound: whole runs by a tree of maxima, whose branches do not
        // wait on one another.
        auto runs_of_eight = [&]() __attribute__((always_inline)) {
            const int whole = nx / 8;
            for (int j = 0; j < whole; ++j) {
                const double* w = whole_bound + j * 8;
                const double a = std::max(w[0], w[1]), b = std::max(w[2], w[3]);
                const double c = std::max(w[4], w[5]), d = std::max(w[6], w[7]);
                group_bound[j] = std::max(std::max(a, b), std::max(c, d));
            }
            if (whole * 8 < nx)
                group_bound[whole] = *std::max_element(whole_bound + whole * 8, whole_bound + nx);
        };
        auto column_bounds = [&](int ty, int rows) __attribute__((always_inline)) {
            const int bw = boxes->bstride;
            roots_for(ty, ty + rows + p.h - p.block);
            float* const pool = at_least(work.pool, column_dy.size() * column_planes * pool_stride);
            for (size_t k = 0; k < column_dy.size(); ++k) {
                const size_t first = static_cast<size_t>(ty + column_dy[k]) * bw;
                float* const out = pool + k * column_planes * pool_stride;
                // The largest (and smallest) of the column's rows, four of
                // them (fewer rows repeat their last).
                auto down = [&](const float* src, float* hi, float* lo) __attribute__((always_inline)) {
                    const float* r[TILE];
                    for (int j = 0; j < TILE; ++j)
                        r[j] = src + first + static_cast<size_t>(std::min(j, rows - 1)) * bw;
                    if (!lo)
                        for (int x = 0; x < bw; ++x)
                            hi[x] = std::max(std::max(r[0][x], r[1][x]), std::max(r[2][x], r[3][x]));
                    else
                        for (int x = 0; x < bw; ++x) {
                            const float a = r[0][x], b = r[1][x], c = r[2][x], d = r[3][x];
                            hi[x] = std::max(std::max(a, b), std::max(c, d));
                            lo[x] = std::min(std::min(a, b), std::min(c, d));
                        }
                };
                down(roots, out, nullptr);
                for (int c = 0; c < C; ++c)
                    down(boxes->box[c], out + (1 + c) * pool_stride, out + (1 + C + c) * pool_stride);
                for (int j = 0; j < column_planes; ++j)
                    std::fill(out + j * pool_stride + bw, out + (j + 1) * pool_stride, 0.0f);
            }
            // The numerators' two sums, into dot and energy (free until
            // the positions are bounded), 32 columns at a time: each weight
            // read once for four vectors.
            for (int x0 = 0; x0 < nx; x0 += 32) {
                float dots[32] = {}, energies[32] = {};
#if defined(__GNUC__)
                vf8 d[4] = {}, e[4] = {};
                const size_t* at = column_at.data();
                for (size_t i = 0; i < p.blocks.size(); ++i, at += C + 1) {
                    const float r = p.block_root[i];
                    for (int v = 0; v < 4; ++v)
                        e[v] += r * load_floats<vf8>(pool + at[0] + x0 + 8 * v);
                    for (int c = 0; c < C; ++c) {
                        const float m = p.block_mean[i * C + c];
                        for (int v = 0; v < 4; ++v)
                            d[v] += m * load_floats<vf8>(pool + at[1 + c] + x0 + 8 * v);
                    }
                }
                for (int v = 0; v < 4; ++v) {
                    store_floats(dots + 8 * v, d[v]);
                    store_floats(energies + 8 * v, e[v]);
                }
#else
                const size_t* at = column_at.data();
                for (size_t i = 0; i < p.blocks.size(); ++i, at += C + 1)
                    for (int k = 0; k < 32; ++k) {
                        energies[k] += p.block_root[i] * pool[at[0] + x0 + k];
                        for (int c = 0; c < C; ++c)
                            dots[k] += p.block_mean[i * C + c] * pool[at[1 + c] + x0 + k];
                    }
#endif
                const int len = std::min(32, nx - x0);
                std::copy(dots, dots + len, dot + x0);
                std::copy(energies, energies + len, energy + x0);
            }
            column_least(0, nx, rows);
            // All windows flat (their scores 0) or a numerator of at most 0:
            // at most 0. (Without branches, so that it vectorises.)
            const double up = 1 + 2.0 * static_cast<double>(p.blocks.size() + 2) * FLOAT_EPS;
            const double n = static_cast<double>(p.n), nvar = p.nvar;
            for (int x = 0; x < nx; ++x) {
                const double top = static_cast<double>(dot[x]) + column_allowance + static_cast<double>(energy[x]) * up;
                const double over = n * top / std::sqrt(nvar * bound[x]);
                whole_bound[x] = top > 0 ? over * (1 + 1e-9) : 0.0;
            }
            // And their largest per run of eight columns.
            runs_of_eight();
        };
        auto bound_positions = [&](int y, int from, int to, double* const* win, const double* win_sq,
                                   const double* nvar_win, const double* const* mask_sum,
                                   const double* mask_sq, const float* strips) __attribute__((always_inline)) {
            // The blocks of row y's positions lie in box rows [y, y + h - B].
            if (by_block)
                roots_for(y, y + p.h - p.block + 1);
            if (packed) {
                packed_terms(p, *root_tiles, boxes->bstride, y, from, to, nx, bound,
                             packed_edges ? grid_terms : nullptr);
                switch (C) {
                case 1: return packed_bound_span<1>(p, from, to, win, nvar_win, bound);
                case 2: return packed_bound_span<2>(p, from, to, win, nvar_win, bound);
                case 3: return packed_bound_span<3>(p, from, to, win, nvar_win, bound);
                default: return packed_bound_span<4>(p, from, to, win, nvar_win, bound);
                }
            }
            block_row(p, *boxes, y, from, to, nx, dot, sq, part, energy, strips, roots, share);
            // Sums over all counted pixels: the window, or the mask's runs.
            const double* const* all = runs ? mask_sum : win;
            const double* all_sq = runs ? mask_sq : win_sq;
            switch (C) {
            case 1: return bound_span_c<1>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound, roots != nullptr);
            case 2: return bound_span_c<2>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound, roots != nullptr);
            case 3: return bound_span_c<3>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound, roots != nullptr);
            default: return bound_span_c<4>(p, from, to, dot, sq, part, energy, all, all_sq, win, nvar_win, bound, roots != nullptr);
            }
        };

        // Overlapping blocks: the positions of row y that their bound left in
        // (verdict 1), tested again from the blocks on the grid and the
        // pixels they leave (Prepared::edge_checked), runs of eight
        // positions at a time. A position is left in unless
        // n * (A + allowance) is below cutoff * sqrt(nvar_T * nvar_W), A the
        // parts' float sum and nvar_W n times the window's variance (exact).
        // The allowance covers A's roundings: its mean terms are at most the
        // largest |mean| times the window's sums, and its roots' terms sum to
        // at most sqrt(the sum of T's squared roots * the window's energy)
        // by Cauchy-Schwarz, the parts being apart.
        // (Bounding the pixels the blocks leave as one part, from their own
        // spread, instead of summing them, rules out under a tenth of the
        // positions that this test does: measured on a 25 px icon.)
        const Boxes* pixels = nullptr;
        auto check_edges = [&](int y, const double* const* win, const double* win_sq, const double* nvar_win,
                              double cutoff) __attribute__((always_inline)) {
            // Where the bound left in few, their exact scores cost less
            // than the test (and the pixels' planes, if no template has
            // made them yet).
            // (Eight at a time: a verdict of 1 is the only one with its
            // lowest bit set.)
            constexpr uint64_t LOW_BITS = 0x0101010101010101ull;
            auto ones = [&](int at) { return eight_bytes(verdict, at, nx) & LOW_BITS; };
            auto left_in = [&](int at) { return ones(at) != 0; };
            // (32 at a time: four words' low bits to the four lowest bits of
            // each byte, then one count.)
            int left = 0, seen = 0;
            for (; seen + 32 <= nx && left < EDGE_MIN_LEFT; seen += 32) {
                uint64_t words[4];
                std::memcpy(words, verdict + seen, sizeof words);
                left += std::popcount((words[0] & LOW_BITS) | (words[1] & LOW_BITS) << 1
                                      | (words[2] & LOW_BITS) << 2 | (words[3] & LOW_BITS) << 3);
            }
            for (; seen < nx && left < EDGE_MIN_LEFT; seen += 8)
                left += std::popcount(ones(seen));
            if (left < EDGE_MIN_LEFT)
                return;
            if (!pixels)
                pixels = &hc.boxes_of(img, PIXEL_BLOCK);
            pixels->ready(y, y + p.h, false);
            roots_for(y, y + p.h - p.block + 1);
            const double least = cutoff - 1e-9;
            const double k = least * least * p.nvar * (1 - 1e-12);
            for (int j = 0; j < nx; j += 8) {
                if (!left_in(j))
                    continue;
                int to = std::min(nx, j + 8);
                while (to < nx && left_in(to))
                    to = std::min(nx, to + 8);
                std::fill(dot + j, dot + to, 0.0f);
                edge_terms(p, packed_edges ? nullptr : boxes, roots, *pixels, y, j, to, dot);
                // A position left in (1) and out of reach becomes ruled out
                // (0); one that scores 0 (2) stays. (One loop per channel
                // count, without branches.)
                // With the packed sums, the blocks' terms are those sums with
                // what the rounding of T's block sums took away, as the
                // bound takes them (packed_numerator).
                auto test = [&](auto channels, auto with_grid) __attribute__((always_inline)) {
                    constexpr int CC = decltype(channels)::value;
                    const double* w[CC];
                    double shift[CC];
                    for (int c = 0; c < CC; ++c) {
                        w[c] = win[c];
                        shift[c] = p.packed_grid_shift[c];
                    }
                    const double inv_n = 1.0 / n, rest = p.packed_grid_rest;
                    const double slack = p.edge_slack, max_mean = p.edge_max_mean, spread = p.edge_spread_root;
                    // The numerators into bound (the row's bounds are
                    // spent), then the verdicts: two loops of one width
                    // each, which vectorise.
                    for (int x = j; x < to; ++x) {
                        double sum = 0, blocks = 0;
                        for (int c = 0; c < CC; ++c)
                            sum += w[c][x];
                        if constexpr (decltype(with_grid)::value)
                            blocks = packed_numerator<CC>(grid_terms[x], shift, rest, w, std::sqrt(nvar_win[x]), x,
                                                          inv_n);
                        bound[x] = n * (static_cast<double>(dot[x]) + blocks
                                        + slack * (max_mean * sum + spread * std::sqrt(win_sq[x])));
                    }
                    for (int x = j; x < to; ++x) {
                        const double top = bound[x];
                        const bool out_of_reach = !(top > 0) | (top * top < k * nvar_win[x]);
                        verdict[x] &= static_cast<uint8_t>(~static_cast<unsigned>(out_of_reach));
                    }
                };
                auto test_with = [&](auto with_grid) __attribute__((always_inline)) {
                    switch (C) {
                    case 1: return test(std::integral_constant<int, 1>(), with_grid);
                    case 2: return test(std::integral_constant<int, 2>(), with_grid);
                    case 3: return test(std::integral_constant<int, 3>(), with_grid);
                    default: return test(std::integral_constant<int, 4>(), with_grid);
                    }
                };
                if (packed_edges)
                    test_with(std::true_type());
                else
                    test_with(std::false_type());
                j = to - 8;
            }
        };

        // The exact score at (x, y), given the window's own sums: cross, the
        // template's channel sums against the window's; nvar_w, n times the
        // window's variance; win_sq, its sum of squares; mask_energy, its
        // sum of squares under the mask when the runs or the window give it;
        // counted_sum, its sum over the counted values when they do.
        const bool opaque = p.bounded && p.counted == p.n;  // every pixel counts
        auto exact_at = [&](int x, int y, double cross, double nvar_w, double win_sq_x, double mask_energy,
                            double counted_sum) {
            int64_t d = 0, masked_sq = static_cast<int64_t>(mask_energy);
            exact_sums(p, img, x, y, d, p.masked && !runs && !opaque ? &masked_sq : nullptr,
                       static_cast<int64_t>(counted_sum));
            switch (p.method) {
            case MatchMethod::CcoeffNormed: {
                const double num = n * static_cast<double>(d) - cross;
                const double t = std::sqrt(p.nvar * nvar_w);
                // Exact sums keep |num| <= t; equality is a perfect (anti-)match.
                return std::abs(num) < t ? num / t : (std::abs(num) < t * 1.125 ? (num > 0 ? 1.0 : -1.0) : 0.0);
            }
            case MatchMethod::CcorrNormed: {
                const double denom = std::sqrt(static_cast<double>(p.sumsq) * static_cast<double>(masked_sq));
                return denom > 0 ? static_cast<double>(d) / denom : 0.0;
            }
            case MatchMethod::SqdiffNormed: {
                const double num = static_cast<double>(p.sumsq) + win_sq_x - 2.0 * static_cast<double>(d);
                const double t = std::sqrt(static_cast<double>(p.sumsq) * win_sq_x);
                return num < t ? num / t : 1.0;
            }
            }
            return 0.0;
        };


        // The score a position must reach to matter now.
        auto current_cutoff = [&] {
            const double cutoff = req.least();
            if (req.goal != Goal::Best)
                return cutoff;
            return std::max({cutoff, out.any ? out.score : NO_CUTOFF, shared_best.load(std::memory_order_relaxed)});
        };

        // Rows [y0, y1) (at most COVER_ROWS) bounded by the cover: the whole
        // blocks bound every position; the other parts, runs of eight
        // positions that those leave some in; exact scores, in row order, the
        // positions that all parts leave in. The bounds go a strip of
        // COVER_STRIP positions at a time, and the whole blocks box row by box
        // row, each row's bands of blocks added to the sums of the position
        // rows they serve: every box row is read once a strip, while it is
        // in the processor's first cache; or, where they are many, pairs of
        // rows first (cover_by_pairs). (Inlined, so that the AVX2 build of
        // the scan builds its loops for AVX2 too.)
        auto cover_band = [&](int y0, int y1) __attribute__((always_inline)) {
            const int rows = y1 - y0;
            const Boxes& whole = *cover_boxes[Cover::Whole];
            whole.ready(y0, y1 + p.h - BLOCK);
            cover_roots[0]->make_packed(whole, y0, y1 + p.h - BLOCK);
            if (std::any_of(p.cover_bands.begin(), p.cover_bands.end(),
                            [](const Prepared::CoverBand& band) { return band.at_once(); }))
                cover_roots[0]->make_energies(whole, y0, y1 + p.h - BLOCK);
            bool others_ready = false;
            const size_t strip = COVER_STRIP, row_size = static_cast<size_t>(nx);
            float* const num = at_least(work.cover, (2 * COVER_ROWS + 1) * strip);
            float* const den = num + COVER_ROWS * strip;
            float* const both = den + COVER_ROWS * strip;  // the whole blocks' bound of a pair of rows
            // Whether the whole blocks bound pairs of rows first: where they
            // are many.
            const bool by_pairs = p.cover_at[Cover::Whole].size() >= MIN_PAIR_BLOCKS && rows >= 2;
            uint8_t* const keep = at_least(work.keep, COVER_ROWS * row_size + 8);  // (8 to spare for eight_bytes)
            const size_t whole_parts = p.cover_at[Cover::Whole].size();
            const size_t pairs = p.cover_at[Cover::Pairs].size(), pixels = p.cover_at[Cover::Pixels].size();
            const size_t parts = whole_parts + pairs + pixels;
            const double cutoff = current_cutoff() - 1e-9;
            const CoverTest first(p, cutoff, whole_parts * (C + 1), whole_parts, p.loose_energy);
            const CoverTest paired(p, cutoff, (whole_parts + pairs) * (C + 1), whole_parts + pairs, p.pixel_energy);
            const CoverTest all(p, cutoff, parts * (C + 1), parts, 0.0);
            for (int from = 0; from < nx; from += COVER_STRIP) {
                const int to = std::min(nx, from + COVER_STRIP);
                std::fill(num, num + rows * strip, 0.0f);
                std::fill(den, den + rows * strip, 0.0f);
                for (int r = 0; r < rows; ++r)
                    std::fill(keep + r * row_size + from, keep + r * row_size + to, 1);
                if (whole_parts > 0 && !(by_pairs && first.any)) {
                    const int top = p.cover_bands.front().dy, bottom = p.cover_bands.back().dy;
                    for (int box_row = y0 + top; box_row < y1 + bottom; ++box_row)
                        for (const Prepared::CoverBand& band : p.cover_bands) {
                            const int y = box_row - band.dy;
                            if (y < y0 || y >= y1)
                                continue;
                            const size_t r = static_cast<size_t>(y - y0);
                            band_terms(p, band, *cover_roots[0], whole, y, from, to, num + r * strip,
                                       den + r * strip);
                        }
                    for (int r = 0; r < rows; ++r)
                        first.apply(num + r * strip, den + r * strip, 0, to - from, keep + r * row_size + from);
                } else if (whole_parts > 0) {
                    cover_by_pairs(p, *cover_roots[0], whole, first, y0, rows, from, to, num, den, both, keep,
                                   row_size, work);
                }
                // Where the whole blocks leave few positions, their exact
                // scores cost less than the other parts' sums (and their box
                // planes, if no template has made them yet).
                int left = 0;
                for (int r = 0; r < rows; ++r)
                    for (int x = from; x < to; ++x)
                        left += keep[r * row_size + x];
                if (left * COVER_SPARSE <= rows * (to - from))
                    continue;
                for (int r = 0; r < rows; ++r) {
                    float* const n_r = num + r * strip - from;  // (indexed by position)
                    float* const d_r = den + r * strip - from;
                    uint8_t* const k_r = keep + r * row_size;
                    // Runs of eights of [a, b) that leave some in, across
                    // gaps of one or two (fewer, longer runs cost less).
                    auto runs = [&](int a, int b, auto&& each) {
                        auto left_in = [&](int at) { return eight_bytes(k_r, at, b) != 0; };
                        for (int j = a; j < b; j += 8) {
                            if (!left_in(j))
                                continue;
                            int k = j + 8;
                            for (int next = k; next < b && next <= k + 16; next += 8)
                                if (left_in(next))
                                    k = next + 8;
                            each(j, std::min(b, k));
                            j = k - 8;
                        }
                    };
                    // The pairs, with what the single pixels may add; then
                    // the single pixels where those leave some in.
                    runs(from, to, [&](int j, int end) {
                        if (!others_ready) {
                            for (int part : {Cover::Pairs, Cover::Pixels})
                                cover_boxes[part]->ready(y0, y1 + p.h - Cover::SIZE[part]);
                            cover_roots[1]->make_roots(*cover_boxes[Cover::Pairs], y0, y1 + p.h - PAIR_BLOCK);
                            others_ready = true;
                        }
                        cover_terms(p, Cover::Pairs, 0, pairs, *cover_boxes[Cover::Pairs], cover_roots[1]->roots.get(),
                                    y0 + r, j, end, n_r + j, d_r + j);
                        paired.apply(n_r, d_r, j, end, k_r);
                        runs(j, end, [&](int i, int last) {
                            cover_terms(p, Cover::Pixels, 0, pixels, *cover_boxes[Cover::Pixels], nullptr, y0 + r, i,
                                        last, n_r + i, d_r + i);
                            all.apply(n_r, d_r, i, last, k_r);
                        });
                    });
                }
            }
            for (int r = 0; r < rows; ++r) {
                const int y = y0 + r;
                if (stop.load(std::memory_order_relaxed) || y > perfect_row.load(std::memory_order_relaxed))
                    break;
                const uint8_t* const k_r = keep + r * row_size;
                for (int x = next_flagged(k_r, 0, nx); x < nx; x = next_flagged(k_r, x + 1, nx)) {
                    if (req.goal == Goal::First && stop.load(std::memory_order_relaxed))
                        break;
                    if (req.goal == Goal::Best && out.any && out.score >= PERFECT)
                        break;  // the rest of the row comes after it
                    consider(exact_score(p, img, x, y), x, y);
                }
            }
        };
        if (cover) {
            for (int y = y0; y < y1; y += COVER_ROWS) {
                if (stop.load(std::memory_order_relaxed) || y > perfect_row.load(std::memory_order_relaxed))
                    break;
                cover_band(y, std::min(y1, y + COVER_ROWS));
            }
            return out;
        }

        int dense_rows = 0;  // tile rows in a row where the tiles left in many positions
        // The tile bounds of tile row ty (its tiles' smallest variances in
        // tmin): those that pass the box planes are left in (see tiles_whole).
        auto bound_tiles = [&](int ty) {
            const int whole = std::min(ty + TILE, ny) - 1 + reach_y <= img.rows - p.block ? tiles_whole : 0;
            if (whole > 0)
                tile_row(p, tile_at.data(), static_cast<size_t>(ty / TILE) * tiles->tw, 0, whole, tmin, tnum, tspr,
                         tbound);
            for (int j = whole; j < tcount; ++j)
                tnum[j] = tspr[j] = tbound[j] = std::numeric_limits<double>::infinity();
        };
        for (int ty = y0; ty < y1; ty += TILE) {
            if (stop.load(std::memory_order_relaxed) || ty > perfect_row.load(std::memory_order_relaxed))
                break;
            const int rows_here = std::min(TILE, y1 - ty);
            // The tile rows the tile row's bounds read: its own and those of
            // the template's blocks below, with the box rows under them.
            if (tiles) {
                const int first = ty / TILE, last = first + (p.h - p.block + TILE - 1) / TILE + 1;
                hc.tile_rows(p.block, first, last);
            }
            // With a positive cutoff, the tiles may rule out most of the
            // row's positions: their window sums are then made only where
            // the tiles leave positions (the cutoff only rises during the
            // scan). After tile rows where they left in many, only every
            // eighth tile row tries.
            // The integral image rows that the tile row's windows read, and
            // the box rows that its blocks do.
            if (integral || runs)
                hc.integral.ready(ty + rows_here - 1 + p.h);
            if (reads_boxes)
                boxes->ready(ty, ty + rows_here + p.h - p.block);
            const bool sparse = use_tiles && integral && !runs && current_cutoff() > 0
                                && (dense_rows < 2 || (ty / TILE) % 8 == 0);
            // Window sums of the tile row's rows, exact: every term is an
            // integer below 2^53. Masked scans with runs take the sums under
            // the mask instead.
            for (int r = 0; r < rows_here && !runs && !sparse; ++r) {
                double* win[4] = {};
                for (int c = 0; c < C; ++c)
                    win[c] = wslot(r, c);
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
                    for (int x = 0; x < nx; ++x)
                        nvar_win[x] = n * win_sq[x];
                    for (int c = 0; c < C; ++c)
                        for (int x = 0; x < nx; ++x)
                            nvar_win[x] -= win[c][x] * win[c][x];
                }
                if (p.masked && !runs) {
                    std::copy(win_sq, win_sq + nx, wslot(r, MASK_SQ));
                }
            }
            if (runs) {
                double* under[TILE][7] = {};
                for (int r = 0; r < rows_here; ++r)
                    for (int c = 0; c <= C + 2; ++c)
                        under[r][c] = wslot(r, MASK + c);
                run_sums(p, hc, ty, rows_here, nx, under, strip_sums);
            }
            // The window sums of positions [from, to) of the tile row's rows,
            // from the integral images.
            auto window_rows = [&](int from, int to) {
                for (int r = 0; r < rows_here; ++r) {
                    double* win[4] = {};
                    for (int c = 0; c < C; ++c)
                        win[c] = wslot(r, c);
                    integral_window_row(*integral, img.rows + 1, C, ty + r, p.w, p.h, from, to, n, win, wslot(r, SQ),
                                        wslot(r, NVAR));
                }
            };
            // The smallest variance over the windows that are not flat, of
            // each of tiles [j0, j1) (0 where all are): down the rows first,
            // then across each tile.
            auto least_variances = [&](int j0, int j1) {
                const int from = j0 * TILE, to = std::min(nx, j1 * TILE);
                column_least(from, to, rows_here);
                const double* column_min = bound;
                for (int j = j0; j < j1; ++j) {
                    const double* m = column_min + j * TILE;
                    const double least = (j + 1) * TILE <= nx ? std::min(std::min(m[0], m[1]), std::min(m[2], m[3]))
                                                              : *std::min_element(column_min + j * TILE, column_min + nx);
                    tmin[j] = std::isinf(least) ? 0.0 : least;
                }
            };
            if (sparse) {
                // First from a lower bound of each tile's window variances;
                // where that leaves the tile in, again from its windows' own.
                common_nvar_row(*integral, img.rows + 1, C, ty, rows_here, nx, p.w, p.h, n, tmin);
                const double cutoff = current_cutoff();
                const int ti = ty / TILE;
                if (by_groups) {
                    // The groups of four tiles first. A group that its bound
                    // rules out leaves its tiles that bound (its pools hold
                    // theirs, its least variance is theirs at most); the
                    // others get their own, in runs.
                    hc.group_rows(p.block, ti, ti + (p.h - p.block + TILE - 1) / TILE + 1);
                    for (int g = 0; g < gcount; ++g)
                        gmin[g] = *std::min_element(tmin + 4 * g, tmin + std::min(tcount, 4 * g + 4));
                    tile_row(p, group_at.data(), static_cast<size_t>(ti) * 4 * tiles->gw(), 0, gcount, gmin, gnum, gtop,
                             gbound);
                    auto out = [&](int g) { return !(gmin[g] == 0 && gtop[g] > 0) && gbound[g] < cutoff - 1e-9; };
                    for (int g = 0; g < gcount;) {
                        if (out(g)) {
                            for (int j = 4 * g; j < std::min(tcount, 4 * g + 4); ++j) {
                                tspr[j] = gtop[g];
                                tbound[j] = gbound[g];
                            }
                            ++g;
                            continue;
                        }
                        int k = g + 1;
                        while (k < gcount && !out(k))
                            ++k;
                        tile_row(p, tile_at.data(), static_cast<size_t>(ti) * tiles->tw, 4 * g, std::min(tcount, 4 * k),
                                 tmin, tnum, tspr, tbound);
                        g = k;
                    }
                } else {
                    bound_tiles(ty);
                }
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
                    window_rows(0, nx);
                    least_variances(0, tcount);
                    for (int j = 0; j < tcount; ++j)
                        tbound[j] = tile_bound(p, tspr[j], tmin[j]);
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
                            if (left_in[next])
                                k = next + 1;
                        window_rows(j * TILE, std::min(nx, k * TILE));
                        least_variances(j, k);
                        for (; j < k; ++j)
                            tbound[j] = left_in[j] ? tile_bound(p, tspr[j], tmin[j]) : 0.0;
                    }
                }
            } else if (use_tiles) {
                least_variances(0, tcount);
                bound_tiles(ty);
            }
            const bool by_columns = columns && current_cutoff() > 0;
            if (by_columns)
                column_bounds(ty, rows_here);
            // The groups whose runs the rows have found, and at what cutoff.
            const double* runs_of = nullptr;
            double runs_cutoff = NO_CUTOFF;

            for (int r = 0; r < rows_here; ++r) {
                const int y = ty + r;
                if (stop.load(std::memory_order_relaxed) || y > perfect_row.load(std::memory_order_relaxed))
                    break;
                double* win[4] = {};
                for (int c = 0; c < C; ++c)
                    win[c] = wslot(r, runs ? MASK + c : c);
                const double* win_sq = wslot(r, runs ? MASK_SQ : SQ);
                const double* nvar_win = wslot(r, NVAR);  // TM_CCOEFF_NORMED only
                const double* mask_sq = wslot(r, MASK_SQ);
                const double* mask_sum[4] = {};
                const double* mask_sum_or_window[4] = {};  // the sums under the mask, whatever gives them
                for (int c = 0; c < C; ++c) {
                    mask_sum[c] = wslot(r, MASK + c);
                    mask_sum_or_window[c] = runs ? mask_sum[c] : win[c];
                }
                // Positions whose denominator is 0 score 0 outright.
                const double* zero_when = p.method == MatchMethod::CcoeffNormed ? nvar_win
                                          : p.masked                            ? win_sq
                                                                                : nullptr;
                auto needed = [&](int from, int to) {
                    if (zero_when)
                        for (int x = from; x < to; ++x)
                            verdict[x] = zero_when[x] == 0 ? 2 : 1;
                    else
                        std::fill(verdict + from, verdict + to, 1);
                };

                const double cutoff = current_cutoff();
                const bool prune = use_bound && cutoff > NO_CUTOFF
                                   && (p.method == MatchMethod::CcoeffNormed || cutoff > 0);
                if (!prune) {
                    needed(0, nx);
                } else {
                    // Groups of positions that cannot reach a positive cutoff
                    // are ruled out whole (their windows that score 0 outright
                    // do not count); the others get the per-position bound, in
                    // runs of neighbouring groups. The groups are the tiles,
                    // or (masked) runs of positions bounded one by one from
                    // the window's sums under the mask, strip by strip.
                    const double* groups = nullptr;
                    int group = 1, group_count = 1;
                    if (use_tiles && cutoff > 0) {
                        groups = tbound;
                        group = TILE;
                        group_count = tcount;
                    } else if (by_columns) {
                        groups = group_bound;
                        group = 8;
                        group_count = (nx + group - 1) / group;
                    } else if (p.masked) {
                        if (runs && p.strip_bound)
                            strip_bound_row(p, nx, wslot(r, MASK_SQ + 1), wslot(r, MASK_SQ + 2), mask_sq, whole_bound);
                        else
                            mask_bound_row(p, nx, mask_sum_or_window, mask_sq, whole_bound);
                        group = 8;
                        group_count = (nx + group - 1) / group;
                        runs_of_eight();
                        groups = group_bound;
                    }
                    // The runs of groups left in. The tiles' and the columns'
                    // bounds serve all rows of the tile row: their runs are
                    // found once for it, and again where the cutoff has
                    // risen. The masked ones are the row's own.
                    std::vector<std::pair<int, int>>& left = work.group_runs;
                    if (!groups) {
                        left.assign(1, {0, 1});
                    } else if (groups != runs_of || cutoff != runs_cutoff || p.masked) {
                        left.clear();
                        const double below = cutoff - 1e-9;
                        for (int j = 0; j < group_count;) {
                            while (j + 4 <= group_count && groups[j] < below && groups[j + 1] < below
                                   && groups[j + 2] < below && groups[j + 3] < below)
                                j += 4;
                            if (j < group_count && groups[j] < below) {
                                ++j;
                                continue;
                            }
                            if (j >= group_count)
                                break;
                            int k = j + 1;
                            while (k < group_count && !(groups[k] < below))
                                ++k;
                            left.push_back({j, k});
                            j = k;
                        }
                        runs_of = groups;
                        runs_cutoff = cutoff;
                    }
                    if (groups)
                        std::fill(verdict, verdict + nx, 0);
                    // (Each run whole: ruling out first the positions whose own
                    // variance puts their tile's numerator below the cutoff, a
                    // fifth of those the tiles leave in, and bounding the rest
                    // in the shorter runs between, measured 3-7 % slower.)
                    for (const auto& [j, k] : left) {
                        const int from = j * group;
                        const int to = groups ? std::min(nx, k * group) : nx;
                        needed(from, to);
                        bound_positions(y, from, to, win, win_sq, nvar_win, mask_sum, mask_sq,
                                        strip_sums ? strip_sums + strip_block * r : nullptr);
                        if (p.masked)
                            for (int x = from; x < to; ++x)
                                bound[x] = std::min(bound[x], whole_bound[x]);
                        // Needed (1) becomes ruled out (0) below the cutoff;
                        // scores 0 (2) stays. (Without branches, so that it
                        // vectorises.)
                        const double below = cutoff - 1e-9;
                        for (int x = from; x < to; ++x)
                            verdict[x] &= static_cast<uint8_t>(~static_cast<unsigned>(bound[x] < below));
                    }
                    if (p.edge_checked && cutoff > 0)
                        check_edges(y, win, win_sq, nvar_win, cutoff);
                }

                for (int x = next_flagged(verdict, 0, nx); x < nx; x = next_flagged(verdict, x + 1, nx)) {
                    if (req.goal == Goal::First && stop.load(std::memory_order_relaxed))
                        break;
                    if (req.goal == Goal::Best && maximise && out.any && out.score >= PERFECT)
                        break;  // the rest of the row comes after it
                    if (verdict[x] == 2) {
                        // A flat window under TM_CCOEFF_NORMED scores 0 in OpenCV; a window
                        // black under the mask gives NaN there, which counts as 0.
                        consider(0.0, x, y);
                        continue;
                    }
                    // (win: the window's sums, or those under the mask with runs.)
                    double cross = 0, counted_sum = 0;
                    for (int c = 0; c < C; ++c)
                        counted_sum += win[c][x];
                    if (p.method == MatchMethod::CcoeffNormed)
                        for (int c = 0; c < C; ++c)
                            cross += static_cast<double>(p.sum[c]) * win[c][x];
                    const double mask_energy = runs ? mask_sq[x] : opaque ? win_sq[x] : 0.0;
                    consider(exact_at(x, y, cross, nvar_win[x], win_sq[x], mask_energy, counted_sum), x, y);
                }
            }
        }
        return out;
    }
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Four positions' window sums from x, from their planes' four-corner
// differences d (32-bit lanes), as integral_window_row_c makes them. Every
// value is an integer below 2^53 (see integral_window_row_c), so the
// results are the same, bit for bit. The sum of squares is unsigned: its
// low 31 bits, and 2^31 where the top bit is set (the lane's sign, -1 or
// 0, times -2^31).
template <int C>
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) void window_four(const __m128i* d, double n,
                                                                                 double* const* win, double* win_sq,
                                                                                 double* nvar, int x)
{
    const __m256d sq = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(d[C], 31)), _mm256_set1_pd(2147483648.0),
                                        _mm256_cvtepi32_pd(_mm_and_si128(d[C], _mm_set1_epi32(0x7fffffff))));
    _mm256_storeu_pd(win_sq + x, sq);
    __m256d v = _mm256_mul_pd(_mm256_set1_pd(n), sq);
    for (int c = 0; c < C; ++c) {
        const __m256d s = _mm256_cvtepi32_pd(d[c]);
        _mm256_storeu_pd(win[c] + x, s);
        v = _mm256_fnmadd_pd(s, s, v);
    }
    _mm256_storeu_pd(nvar + x, v);
}

// integral_window_row_c eight positions at a time, then four (runs of a
// tile or three are common): each plane's four corners as 32-bit
// differences, then to double four at a time.
template <int C>
__attribute__((target("avx2,fma"))) void integral_window_row_avx2(const Haystack::Cache::Integral& ii, int rows,
                                                                  int y, int w, int h, int from, int to, double n,
                                                                  double* const* win, double* win_sq, double* nvar)
{
    const size_t down = static_cast<size_t>(h) * ii.stride;
    const uint32_t* top[C + 1];
    for (int c = 0; c <= C; ++c)
        top[c] = ii.plane(c, rows) + static_cast<size_t>(y) * ii.stride;
    auto load = [](const uint32_t* at) __attribute__((always_inline, target("avx2"))) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    };
    auto load4 = [](const uint32_t* at) __attribute__((always_inline, target("avx2"))) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // (The rows' pointers as locals, which the stores cannot change.)
    double* out[C];
    for (int c = 0; c < C; ++c)
        out[c] = win[c];
    int x = from;
    for (; x + 8 <= to; x += 8) {
        __m128i low[C + 1], high[C + 1];
        for (int c = 0; c <= C; ++c) {
            const uint32_t* t = top[c] + x;
            const __m256i d = _mm256_sub_epi32(_mm256_sub_epi32(load(t + down + w), load(t + down)),
                                               _mm256_sub_epi32(load(t + w), load(t)));
            low[c] = _mm256_castsi256_si128(d);
            high[c] = _mm256_extracti128_si256(d, 1);
        }
        window_four<C>(low, n, out, win_sq, nvar, x);
        window_four<C>(high, n, out, win_sq, nvar, x + 4);
    }
    if (x + 4 <= to) {
        __m128i d[C + 1];
        for (int c = 0; c <= C; ++c) {
            const uint32_t* t = top[c] + x;
            d[c] = _mm_sub_epi32(_mm_sub_epi32(load4(t + down + w), load4(t + down)),
                                 _mm_sub_epi32(load4(t + w), load4(t)));
        }
        window_four<C>(d, n, out, win_sq, nvar, x);
        x += 4;
    }
    if (x < to)
        integral_window_row_c<C>(ii, rows, y, w, h, x, to, n, win, win_sq, nvar);
}
#endif

template <int C>
void integral_window_row_any(const Haystack::Cache::Integral& ii, int rows, int y, int w, int h, int from, int to,
                             double n, double* const* win, double* win_sq, double* nvar)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return integral_window_row_avx2<C>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
#endif
    integral_window_row_c<C>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
}

void integral_window_row(const Haystack::Cache::Integral& ii, int rows, int C, int y, int w, int h, int from, int to,
                         double n, double* const* win, double* win_sq, double* nvar)
{
    switch (C) {
    case 1: return integral_window_row_any<1>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
    case 2: return integral_window_row_any<2>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
    case 3: return integral_window_row_any<3>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
    default: return integral_window_row_any<4>(ii, rows, y, w, h, from, to, n, win, win_sq, nvar);
    }
}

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
[[gnu::always_inline]] inline void coarse_row_impl(const Haystack::Cache::Averaged& a, const CoarseTemplate& t,
                                                   int y, int nx, float* out, double* spread)
{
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
        for (int x = 0; x < nx; ++x)
            out[x] += term.weight * base[term.at + x];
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
__attribute__((target("avx2,fma"))) void coarse_row_avx2(const Haystack::Cache::Averaged& a,
                                                         const CoarseTemplate& t, int y, int nx, float* out,
                                                         double* spread)
{
    coarse_row_impl(a, t, y, nx, out, spread);
}
#endif

void coarse_row(const Haystack::Cache::Averaged& a, const CoarseTemplate& t, int y, int nx, float* out,
                double* spread)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return coarse_row_avx2(a, t, y, nx, out, spread);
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
                                                      int last, uint16_t* sums)
{
    static_assert(COARSE == 4, "the rows and pixels are summed four at a time");
    const int C = img.channels();
    const size_t n = static_cast<size_t>(a.cw) * COARSE * C, plane = a.plane_size();
    std::fill(sums + n, sums + n + 3 * C, 0);
    for (int y = first; y < last; ++y) {
        const uint8_t* r0 = img.ptr<uint8_t>(y * COARSE);
        const uint8_t* r1 = img.ptr<uint8_t>(y * COARSE + 1);
        const uint8_t* r2 = img.ptr<uint8_t>(y * COARSE + 2);
        const uint8_t* r3 = img.ptr<uint8_t>(y * COARSE + 3);
        for (size_t i = 0; i < n; ++i)
            sums[i] = static_cast<uint16_t>(r0[i] + r1[i] + r2[i] + r3[i]);
        for (size_t i = 0; i < n; ++i)
            sums[i] = static_cast<uint16_t>(sums[i] + sums[i + C] + sums[i + 2 * C] + sums[i + 3 * C]);
        for (int c = 0; c < C; ++c) {
            float* out = a.planes.get() + c * plane + static_cast<size_t>(y) * a.stride;
            for (int x = 0; x < a.cw; ++x)
                out[x] = static_cast<float>(sums[static_cast<size_t>(x) * COARSE * C + c]);
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void averaged_rows_avx2(Haystack::Cache::Averaged& a, const cv::Mat& img, int first,
                                                        int last, uint16_t* sums)
{
    averaged_rows_impl(a, img, first, last, sums);
}
#endif

void averaged_rows(Haystack::Cache::Averaged& a, const cv::Mat& img, int first, int last, uint16_t* sums)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (has_avx2())
        return averaged_rows_avx2(a, img, first, last, sums);
#endif
    averaged_rows_impl(a, img, first, last, sums);
}

// Rows 1 to ch of the averaged picture's integral images (row 0 is 0): all
// planes along each row at once, so that their running sums do not wait on
// each other. Every value is an integer below 2^53, exact in double.
template <int C>
void averaged_integrals(Haystack::Cache::Averaged& a)
{
    const size_t plane = a.plane_size(), iw = static_cast<size_t>(a.cw) + 1, isize = a.ii_size();
    for (int y = 0; y < a.ch; ++y) {
        const float* in[C];
        const double* up[C + 1];
        double* out[C + 1];
        for (int c = 0; c <= C; ++c) {
            if (c < C)
                in[c] = a.planes.get() + c * plane + static_cast<size_t>(y) * a.stride;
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

void Haystack::Cache::Averaged::build(const cv::Mat& img)
{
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
    for (int c = 0; c <= C; ++c)
        std::fill(ii.get() + c * isize, ii.get() + c * isize + iw, 0.0);
    switch (C) {
    case 1: return averaged_integrals<1>(*this);
    case 2: return averaged_integrals<2>(*this);
    case 3: return averaged_integrals<3>(*this);
    default: return averaged_integrals<4>(*this);
    }
}

namespace {

// The best COARSE_PICKS coarse positions, best first (none where the
// template is too small to average or flat once averaged).
std::vector<CoarsePick> coarse_picks(const Prepared& p, const Haystack::Cache& hc, const cv::Mat& img, int nx,
                                     int ny)
{
    const int C = p.channels, tw = p.w / COARSE, th = p.h / COARSE;
    if (tw < 2 || th < 2)
        return {};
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
                    for (int c = 0; c < C; ++c)
                        value[b * C + c] += p.t[at + c];
                }
            share[b] /= COARSE * COARSE;
            shares += share[b];
            for (int c = 0; c < C; ++c)
                mean[c] += share[b] * value[b * C + c];
        }
    if (shares <= 0)
        return {};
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
    if (flat)
        return {};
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
                    if (!(score[x] > least))
                        continue;
                    if (picks.size() == COARSE_PICKS)
                        picks.pop_back();
                    auto at = std::upper_bound(picks.begin(), picks.end(), score[x],
                                               [](double v, const CoarsePick& q) { return v > q.score; });
                    picks.insert(at, {score[x], x, y});
                    if (picks.size() == COARSE_PICKS)
                        least = static_cast<float>(picks.back().score);
                }
            }
        }
    };
    if (bands == 1)
        body(cv::Range(0, 1));
    else
        cv::parallel_for_(cv::Range(0, bands), body, bands);
    std::vector<CoarsePick> picks;
    for (const std::vector<CoarsePick>& band : found)
        picks.insert(picks.end(), band.begin(), band.end());
    std::stable_sort(picks.begin(), picks.end(),
                     [](const CoarsePick& l, const CoarsePick& r) { return l.score > r.score; });
    picks.resize(std::min(picks.size(), static_cast<size_t>(COARSE_PICKS)));
    return picks;
}

// What OpenCV scores every position under TM_CCOEFF_NORMED with a flat
// template (every channel the same everywhere). It takes 1 everywhere when
// the template's norm, the sum over the channels of the squared standard
// deviations that it computes in double from the sums times 1 / n, comes
// out below DBL_EPSILON: exactly 0, or so for most values and sizes. Where
// the rounding leaves it above, each numerator is 0 but for OpenCV's own
// rounding, and a score 0 is its answer (its map holds values near 0, and
// rarely a stray one).
double flat_template_score(const Prepared& p)
{
    const double n = static_cast<double>(p.n);
    double norm = 0;
    for (int c = 0; c < p.channels; ++c) {
        // The channel's sums, integers exact in double: n times its value,
        // and n times its square.
        const double sum = static_cast<double>(p.sum[c]);
        const double value = static_cast<double>(p.sum[c] / p.n);
        const double squares = value * value * n;
        const double scale = 1.0 / n;
        const double mean = sum * scale;
        const double deviation = std::sqrt(std::max(squares * scale - mean * mean, 0.0));
        norm += deviation * deviation;
    }
    return norm < std::numeric_limits<double>::epsilon() ? 1.0 : 0.0;
}

Found run(const Haystack& hay, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask, Request req)
{
    // A threshold test that low leaves much to rule out: icons take the
    // smaller blocks then, whose bounds are much tighter.
    const Prepared p = prepare(hay, templ, method, mask,
                               req.goal == Goal::First && req.threshold < FINE_BELOW
                                   && std::max(templ.cols, templ.rows) <= 64);
    const cv::Mat& img = hay.image();
    const int nx = img.cols - p.w + 1, ny = img.rows - p.h + 1;

    // Templates whose score is the same everywhere.
    double constant = std::numeric_limits<double>::quiet_NaN();
    if (method == MatchMethod::CcoeffNormed && p.nvar == 0)
        constant = flat_template_score(p);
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

    // A coarse grid of exact scores first: the best of the grid makes the
    // bound cut sooner. At most 16 x 16 scores, fewer for large templates:
    // no more work than 256 scores of a 40 x 40 icon (3 channels). A search
    // with a threshold cuts at the threshold already, and a grid's score
    // above it is rare: 4 x 4 scores (measured: fewer cost less, whether or
    // not the template is there). A threshold test ends there where a
    // position passes: 4 x 4 scores, where the threshold lets through many
    // (as under masks), and few are wasted where it lets through none.
    double seed = NO_CUTOFF;
    if (req.goal != Goal::All && method != MatchMethod::SqdiffNormed) {
        constexpr double BUDGET = 256.0 * 40 * 40 * 3;  // template values times scores
        const double values = static_cast<double>(p.n) * p.channels;
        const int GRID = req.goal == Goal::First || req.threshold > NO_CUTOFF
                             ? 4
                             : std::clamp(static_cast<int>(std::sqrt(BUDGET / values)), 4, 16);
        for (int j = 0; j < std::min(GRID, ny); ++j)
            for (int i = 0; i < std::min(GRID, nx); ++i) {
                const int x = static_cast<int>(static_cast<int64_t>(nx) * (2 * i + 1) / (2 * std::min(GRID, nx)));
                const int y = static_cast<int>(static_cast<int64_t>(ny) * (2 * j + 1) / (2 * std::min(GRID, ny)));
                const double s = exact_score(p, img, x, y);
                if (req.goal == Goal::First && s >= req.threshold) {
                    Found f;
                    f.any = true;
                    f.score = s;
                    f.loc = {x, y};
                    return f;
                }
                seed = std::max(seed, s);
            }
    }

    // A masked template with a cover whose cutoff is positive from the
    // start (it only rises) is bounded from the box sums alone: it never
    // needs the sums under its mask.
    const double start_cutoff = req.goal == Goal::Best ? std::max(req.least(), seed) : req.least();
    const bool cover = p.covered && start_cutoff > 0;
    const Haystack::Cache& hc = hay.cache(!p.runs.empty() && !cover);
    // A search for the best score under a mask then looks where the coarse
    // guide points: there the bound is loose, and the higher its cutoff the
    // more it rules out. (Without a mask the group bound does well from the
    // grid's best, and the guide did not pay for itself: measured.) So does
    // a threshold test of a small template, which ends there when a
    // position passes: the bounds of small templates are loose, and their
    // scans long, while their guide is cheap (larger ones' scans cost less
    // than the guide: measured; see MAX_FIRST_GUIDE_TERMS).
    const int64_t guide_terms = static_cast<int64_t>(p.w / COARSE) * (p.h / COARSE) * p.channels;
    if ((req.goal == Goal::Best && p.masked && method == MatchMethod::CcorrNormed)
        || (req.goal == Goal::First && method != MatchMethod::SqdiffNormed && guide_terms <= MAX_FIRST_GUIDE_TERMS)) {
        const std::vector<CoarsePick> picks = coarse_picks(p, hc, img, nx, ny);
        std::atomic<double> best(seed);
        // A threshold test stops at the first position that passes.
        std::atomic<bool> passed{false};
        auto take = [&](double s) {
            raise_to(best, s);
            if (req.goal == Goal::First && s >= req.threshold)
                passed.store(true, std::memory_order_relaxed);
            return passed.load(std::memory_order_relaxed);
        };
        // (Unmasked TM_CCOEFF_NORMED: the neighbours share their window sums.)
        const bool by_neighbours = !p.masked && method == MatchMethod::CcoeffNormed;
        if (!picks.empty())
            cv::parallel_for_(cv::Range(0, static_cast<int>(picks.size())), [&](const cv::Range& range) {
                for (int i = range.start; i < range.end && !passed.load(std::memory_order_relaxed); ++i) {
                    const int x0 = picks[i].x * COARSE, x1 = std::min(nx, x0 + COARSE);
                    const int y0 = picks[i].y * COARSE, y1 = std::min(ny, y0 + COARSE);
                    if (by_neighbours) {
                        exact_scores_near(p, img, x0, x1, y0, y1, take);
                        continue;
                    }
                    [&] {
                        for (int y = y0; y < y1; ++y)
                            for (int x = x0; x < x1; ++x)
                                if (take(exact_score(p, img, x, y)))
                                    return;
                    }();
                }
            });
        seed = best.load();
        if (req.goal == Goal::First && seed >= req.threshold) {
            Found f;
            f.any = true;
            f.score = seed;
            return f;
        }
    }
    // (The tiles' spread sums are exact up to 2^27 pixels.)
    const bool tiled = p.tiled && p.bounded && static_cast<int64_t>(img.cols) * img.rows < (int64_t{1} << 27);
    // The integral images serve while a window's sum of squares fits 32 bits.
    const bool integral = p.runs.empty() && p.n * p.channels * 255 * 255 < (int64_t{1} << 32);
    // Above this threshold the tiles leave few positions to bound one by
    // one, and the roots would cost more than they save.
    // Overlapping blocks are bounded by the roots alone.
    const bool by_block = (tiled && req.threshold < FINE_BELOW) || (p.bounded && p.overlapped);
    // With the tiles, the scan makes the box rows it needs as it goes.
    // A threshold test that bounds from the packed sums needs them nearly
    // everywhere: the pooling packs the rows it pools. (Elsewhere the scan
    // packs the rows that it bounds position by position, a few.)
    if (tiled && req.threshold < FINE_BELOW && !p.packed_at.empty())
        hc.pack_when_pooled(img, p.block);
    const Haystack::Cache::Tiles* tiles = tiled ? &hc.tiles_of(img, p.block, by_block) : nullptr;
    const Boxes* boxes = p.bounded ? &hc.boxes_of(img, p.block) : nullptr;
    Scan scan{p, img, hc, boxes, tiles, integral ? &hc.integral_of(img) : nullptr, req, nx, ny};
    scan.shared_best.store(seed);
    if (cover) {
        scan.cover = true;
        for (int part : {Cover::Whole, Cover::Pairs, Cover::Pixels})
            scan.cover_boxes[part] = &hc.boxes_of(img, Cover::SIZE[part]);
        scan.cover_roots[0] = &hc.packed_of(img, BLOCK);
        scan.cover_roots[1] = &hc.roots_of(img, PAIR_BLOCK);
    }
    scan.by_block = by_block;
    if (tiles) {
        scan.take_tiles(*tiles);
        // (Groups of four tiles take blocks on the grid alone.)
        if (p.blocks.size() >= MIN_GROUP_BLOCKS && !p.overlapped)
            scan.group_at = tile_pointers(p, hc.groups_of(p.block), true);
    }
    // Stripes of whole tile rows, so that a tile's positions are one stripe's.
    const int tile_rows = (ny + TILE - 1) / TILE;
    const int stripes = std::min(tile_rows, std::max(1, cv::getNumThreads() * 4));
    std::vector<Found> parts(stripes);
    auto body = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            parts[i] = scan.rows(std::min(ny, static_cast<int>(static_cast<int64_t>(tile_rows) * i / stripes) * TILE),
                                 std::min(ny, static_cast<int>(static_cast<int64_t>(tile_rows) * (i + 1) / stripes) * TILE));
    };
    if (stripes == 1)
        body(cv::Range(0, 1));
    else
        cv::parallel_for_(cv::Range(0, stripes), body, stripes);

    Found result;
    for (Found& part : parts) {
        if (req.goal == Goal::All) {
            result.all.insert(result.all.end(), part.all.begin(), part.all.end());
            continue;
        }
        // The stripes come in row order: the first perfect match stands, as
        // it does on one thread.
        if (result.any && method != MatchMethod::SqdiffNormed && result.score >= PERFECT)
            break;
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
