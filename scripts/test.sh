#!/usr/bin/env bash
# Sets up, builds and runs every test: the format check, the normal build, the Windows
# cross-build of the library and the stand-in run under wine, a short run of each fuzzer, then
# the whole suite again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

# Every tracked C and C++ file as .clang-format has it.
bash scripts/format.sh --check

# The benchmarks are built too, so they keep compiling; bench.sh runs them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR508_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The library and the stand-in for 64-bit Windows, built with mingw-w64, and its programs run
# under wine64.
bash scripts/cross-windows.sh build-win64
bash scripts/wine-check.sh build-win64

# The Debian packages, from a Release build of their own: lintian, installation into a scratch
# root, the installed programs, library and modules at work, clean removal.
bash scripts/package-check.sh build-package

# Each fuzzer briefly, all at once; the corpus grows in build-fuzz from run to run.
bash scripts/fuzz.sh 20

# Everything again under AddressSanitizer and UBSan, leaks included.
bash scripts/sanitize.sh
