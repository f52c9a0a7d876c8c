#!/usr/bin/env bash
# test.sh [--sanitize]: installs what is missing, builds, and runs every test:
# unit and widget tests (offscreen) and the end-to-end tests (each under its own Xvfb);
# then, where the mingw-w64 toolchain and Wine are installed, the Windows
# backend's cross-built tests under Wine, and the matcher built with clang
# and tested (both once: not again for --sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "$@"
dir=build
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build-asan
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
ctest --test-dir "$dir" --output-on-failure -j "${ORVANE_JOBS:-$(nproc)}"

if [[ "${1:-}" != "--sanitize" ]]; then
  if scripts/build-win.sh --check; then
    scripts/build-win.sh
    # One Wine prefix for the whole run, in a temporary folder: its creation is
    # Wine's slow first start, paid once.
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orvane-wine.XXXXXX")
    export WINEPREFIX
    trap 'rm -rf "$WINEPREFIX"' EXIT
    ctest --test-dir build-win --output-on-failure -j "${ORVANE_JOBS:-$(nproc)}"
  else
    echo "test.sh: no mingw-w64 toolchain or Wine here; the Windows backend's tests are skipped"
  fi
  # The matcher's vector code is written for GCC and clang alike: its
  # library and tests built with clang, in build-clang/.
  if command -v clang++ >/dev/null 2>&1; then
    clang_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DORVANE_BENCH=OFF)
    if command -v ccache >/dev/null 2>&1; then
      clang_flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B build-clang -G Ninja "${clang_flags[@]}" >/dev/null
    cmake --build build-clang -j "${ORVANE_JOBS:-$(nproc)}" --target orvane_matcher unit_matcher_test unit_matcher_isa_test
    ctest --test-dir build-clang --output-on-failure -j "${ORVANE_JOBS:-$(nproc)}" -R '^unit_matcher'
  else
    echo "test.sh: no clang++ here; the matcher's clang build is skipped"
  fi
fi
