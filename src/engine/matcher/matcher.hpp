#pragma once
// Exact template matching for the program's screen scans.
//
// Gives the answers of cv::matchTemplate followed by cv::minMaxLoc for the three
// normalised methods the program uses, but computes only what the question
// needs: a threshold test stops at the first position that reaches the
// threshold, and positions that provably cannot reach the threshold (or the
// best score found so far) are ruled out before their full score is computed,
// by Cauchy-Schwarz bounds from block sums of the haystack (4x4 blocks, 8x8
// for large templates without a mask that they tile, but for icons asked
// whether they score at least a low threshold; under a mask, the blocks are
// packed into it at any offset, to leave as few pixels over as they can;
// where the blocks tile the template, the part of the score within them is
// bounded block by block, from the roots of each block's spread):
// - TM_CCOEFF_NORMED templates that the blocks cover: first for tiles of 4x4
//   positions at once, from the block sums pooled over the tile;
// - masked TM_CCORR_NORMED with a positive cutoff: from the box sums alone,
//   the mask covered by its whole blocks, then blocks of 2x2 packed into
//   what they leave, then single pixels; first from the whole blocks (their
//   sums by 16-bit integer multiply-adds), with the most that the rest of
//   the mask could add, then (where that leaves many positions) with the
//   pairs too, then from every part;
// - masked TM_CCORR_NORMED otherwise: first from the window's sums under the
//   mask, in strips of its rows (as many as fit 257 pixels);
// - then for each remaining position, from its own block sums, and the sums
//   of the pixels the blocks leave over (for small round masks, strip by
//   strip).
// The best score found so far starts from exact scores at a coarse grid of
// positions; a search for the best masked score also scores the positions
// where a correlation of 4x4 block averages points, since its bounds cut
// well only from a cutoff near the best, and so does a threshold test of a
// small template (whose bounds are loose), which ends there when one passes.
// The full score of every remaining position is computed with integer sums,
// so it is exact up to the final division and square root. The windows' own
// sums and the block sums come from the haystack's integral images, made
// once per haystack like the rest of its sums (the block sums and their
// tiles in bands of rows, as scans first need them: a test that ends early
// makes few); the sums under a mask from row sums along its runs, and from
// the integral images where many rows repeat one run.
//
// Differences from OpenCV, on purpose:
// - Masked TM_CCORR_NORMED over a window that is black under the mask (or with a
//   template that is black under it) scores 0 where OpenCV yields NaN or inf.
// - Scores are computed in double from exact integer sums; OpenCV's own are
//   float and differ from ours by far less than 1e-4.
// - A score within 1e-12 of 1 is a perfect match, and the first one in
//   row-major order is the best: the search ends there, as no later position
//   could pass it but by rounding.
// - A template larger than the haystack in either dimension throws
//   std::invalid_argument (OpenCV fails an assertion). The callers' own size
//   guards are theirs to apply.

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace engine {

enum class MatchMethod {
    CcoeffNormed,  // TM_CCOEFF_NORMED, no mask
    CcorrNormed,   // TM_CCORR_NORMED, usually with the template's alpha plane as mask
    SqdiffNormed,  // TM_SQDIFF_NORMED, no mask; best is the smallest score
};

struct MatchResult {
    double score = 0.0;
    cv::Point loc;  // top-left corner of the template in the haystack
};

// A searched image (8-bit, 1 to 4 channels) with the running sums that every
// template matched against it shares. Build one per grab and match all the
// templates of a pass against it. The sums are made on first use; a Haystack
// may be matched from several threads at once. It keeps a reference to the
// pixels (a shallow cv::Mat copy): do not write into the image meanwhile.
// The memory of the sums' planes is kept for the next haystacks (at most
// 160 MB), since every grab needs the same again; so are each matching
// thread's per-row work arrays (about 50 doubles per haystack column).
class Haystack {
public:
    explicit Haystack(const cv::Mat& image);
    ~Haystack();
    Haystack(Haystack&&) noexcept;
    Haystack& operator=(Haystack&&) noexcept;

    const cv::Mat& image() const { return image_; }

    // The shared sums, made on first use (the row sums only when asked for);
    // only the matcher reads them.
    struct Cache;
    const Cache& cache(bool row_sums = false) const;

private:
    cv::Mat image_;
    std::unique_ptr<Cache> cache_;
};

// The best score and its position, as matchTemplate + minMaxLoc report them
// (the maximum; for SqdiffNormed the minimum; the first in row-major order
// among equal scores). The mask (8-bit, 1 channel or as many as the template;
// non-zero means "counts") is allowed with CcorrNormed only.
MatchResult best_match(const Haystack& haystack, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask = {});

// The best position among those scoring at least `threshold`, or none when no
// position does. Faster than best_match when the threshold rules out most of
// the screen. CcoeffNormed and CcorrNormed only.
std::optional<MatchResult> best_match_at_least(const Haystack& haystack, const cv::Mat& templ, MatchMethod method,
                                               double threshold, const cv::Mat& mask = {});

// Whether some position scores at least `threshold`; stops at the first one.
// The same answer as best_match(...).score >= threshold.
bool matches_at_least(const Haystack& haystack, const cv::Mat& templ, MatchMethod method, double threshold,
                      const cv::Mat& mask = {});

// Every position whose score, rounded to float as OpenCV's score map holds it,
// is at least `threshold` rounded to float; in row-major order, each with its
// score rounded to float. CcoeffNormed and CcorrNormed only.
std::vector<MatchResult> all_matches_at_least(const Haystack& haystack, const cv::Mat& templ, MatchMethod method,
                                              double threshold, const cv::Mat& mask = {});

}  // namespace engine
