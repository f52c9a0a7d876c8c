#!/usr/bin/env bash
# build-win.sh [--check]: cross-builds for 64-bit Windows into build-win/: the
# platform layer with its win32 backend, the input primitives that need no Qt,
# and their tests, which scripts/test.sh runs under Wine. The whole program
# needs Qt 5 and OpenCV for Windows, which Debian does not have (README).
# --check: exit 0 when the cross toolchain and Wine are installed, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
have_toolchain() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 &&
    { command -v wine64 >/dev/null 2>&1 || [[ -x /usr/lib/wine/wine64 ]]; } &&
    [[ -f /usr/src/googletest/CMakeLists.txt ]]
}
if [[ "${1:-}" == "--check" ]]; then
  have_toolchain
  exit
fi
flags=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
       -DORVANE_OS_LAYER_ONLY=ON)
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
jobs=${ORVANE_JOBS:-$(nproc)}
cmake -S . -B build-win -G Ninja "${flags[@]}" >/dev/null
cmake --build build-win -j "$jobs"
