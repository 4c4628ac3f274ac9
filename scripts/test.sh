#!/usr/bin/env bash
# Sets up, builds and runs every test: the format check, the normal build, the Windows
# cross-build of the library and the stand-in run under wine, a short run of each fuzzer, then
# the whole suite again under the sanitizers. Each step's time goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
step() { # name, command...
  local name=$1 begun=$SECONDS
  shift
  "$@"
  echo "test.sh: $name: $((SECONDS - begun)) s" >&2
}

step setup bash scripts/setup.sh
jobs=$(nproc)

# Every tracked C and C++ file as .clang-format has it.
step format bash scripts/format.sh --check

# The benchmarks are built too, so they keep compiling; bench.sh runs them. Line tables (-g1)
# are all a failing test's backtrace needs, and compile faster than -g; for a debugger's locals
# configure build/ again without them.
normal_build() {
  local flags="-O2 -g1 -DNDEBUG"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR508_BUILD_BENCH=ON \
    -DKR508_FAST_LINKER=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags"
  cmake --build build -j "$jobs"
}
step "normal build" normal_build
# Most suites wait on sockets, pseudo-terminals and timers rather than work: twice as many at
# once as there are cores.
step "normal tests" ctest --test-dir build --output-on-failure -j $((2 * jobs))

# The library and the stand-in for 64-bit Windows, built with mingw-w64, and its programs run
# under wine64.
step "Windows build" bash scripts/cross-windows.sh build-win64
step wine bash scripts/wine-check.sh build-win64

# The Debian packages, from a Release build of their own: lintian, installation into a scratch
# root, the installed programs, library and modules at work, clean removal.
step packages bash scripts/package-check.sh build-package

# Each fuzzer briefly, all at once; the corpus grows in build-fuzz from run to run.
step fuzz bash scripts/fuzz.sh 20

# Everything again under AddressSanitizer and UBSan, leaks included.
step sanitizers bash scripts/sanitize.sh
# The suites that run threads of ours, under ThreadSanitizer.
step "thread sanitizer" bash scripts/sanitize.sh thread
echo "test.sh: everything: $((SECONDS - start)) s" >&2
