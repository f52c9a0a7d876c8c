#pragma once
// Keeps freed memory in the process for the whole run, from before the first
// benchmark.
//
// cv::matchTemplate allocates its work planes (megabytes) afresh on every
// call. glibc's malloc gives blocks that large back to the system when they
// are freed, unless earlier frees in the process have raised its thresholds;
// the next call then touches fresh pages again. On the virtual machines we
// measure on, a page fault costs so much that OpenCV's 3-channel match over
// 1280 x 540 took 130-180 ms that way against 47 ms from kept memory, and
// which of the two a benchmark saw depended on what had run before it in
// the same process. On the players' machines a page fault costs little, so
// the fair reference is OpenCV's own arithmetic: every comparison here runs
// on memory the process keeps. (Our matcher keeps its own planes between
// calls either way.)
#if defined(__GLIBC__)
#include <malloc.h>

namespace bench_heap {
inline const bool settled = [] {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();
}  // namespace bench_heap
#endif
