// The per-screenshot sums: made once per haystack, in bands of rows as the
// scans first need them, and shared by every template matched against it.
#include "engine/matcher/haystack_cache.hpp"
#include "engine/matcher/matcher.hpp"
#include "engine/matcher/unit.hpp"

namespace engine {

namespace {
using matcher::BlockPool;
using matcher::PooledArray;
using matcher::TileValues;
}  // namespace

using matcher::TileValues;

}  // namespace engine

// Its stages, in order (README.md).
#include "engine/matcher/box_sums-inl.hpp"
#include "engine/matcher/tile_sums-inl.hpp"
#include "engine/matcher/integral-inl.hpp"
