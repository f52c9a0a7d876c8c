#pragma once
// What every unit of the matcher includes first: the standard headers its
// stages use, the instruction sets, targets and vector helpers, and the
// vector types in the units' own namespace.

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

}  // namespace
}  // namespace engine
