#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the sanitizer build, the Windows
# cross-build of the library and the stand-in, and a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The library and the stand-in for 64-bit Windows, built with mingw-w64.
bash scripts/cross-windows.sh build-win64

# Everything again under AddressSanitizer and UBSan, leaks included.
bash scripts/sanitize.sh
# Each fuzzer briefly, all at once; the corpus grows in build-fuzz from run to run.
bash scripts/fuzz.sh 20
