#pragma once
// The process-wide pool of the haystack sums' large planes, and the arrays taken from it.

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace engine::matcher {

// The large planes of the haystack sums come from a small process-wide pool
// of the blocks that earlier haystacks left: they are made again for every
// grab, and memory fresh from the system costs more to touch than the sums
// cost to make.
//
// On Linux, blocks of HUGE_PAGE bytes or more lie on huge pages where the
// system gives them: the bounds read the planes a block row apart, a few
// KiB, so that with small pages nearly every read of a new row misses the
// processor's address cache (measured: README.md, measurement log).
class BlockPool {
public:
    static BlockPool& instance() {
        static BlockPool* pool = new BlockPool;  // never destroyed: blocks may return during exit
        return *pool;
    }

    void* take(size_t bytes) {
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

    void give(void* block, size_t bytes) {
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

    static void* allocate(size_t bytes) {
        if (bytes < HUGE_PAGE) return ::operator new(bytes);
        void* block = nullptr;
        if (posix_memalign(&block, HUGE_PAGE, bytes) != 0) throw std::bad_alloc();
        // Only a hint: without it (or without huge pages) the block serves
        // as it is. Only its whole huge pages take it, so that none reaches
        // past the block's end.
        madvise(block, bytes / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
        return block;
    }

    static void release(void* block, size_t bytes) {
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

    void reset(size_t n) {
        release();
        data_ = static_cast<T*>(BlockPool::instance().take(n * sizeof(T)));
        n_ = n;
    }
    T* get() const { return data_; }

private:
    void release() {
        if (data_) BlockPool::instance().give(data_, n_ * sizeof(T));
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

}  // namespace engine::matcher
