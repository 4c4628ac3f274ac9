#!/usr/bin/env bash
# Sets up, builds in Release and runs the benchmarks: every timing case with the target ratios
# of the same run, then the long-session memory check. Not part of the test command.
# Arguments go to the timing binary, e.g. --benchmark_filter=icd. The build directory is
# build-bench unless BENCH_BUILD_DIR names another.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build="${BENCH_BUILD_DIR:-build-bench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKR508_BUILD_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# The window cases need no screen.
export QT_QPA_PLATFORM=offscreen
echo "cores: $(nproc)"

status=0
"$build/bench/bench" "$@" || status=$?
echo
echo "The instrument server on loopback:"
"$build/bench/bench_remote" || status=$?
echo
echo "Reading recording files back:"
"$build/bench/bench_decode" || status=$?
if [ -x "$build/bench/bench_memory" ]; then
  echo
  echo "Memory over a long session:"
  "$build/bench/bench_memory" || status=$?
fi
echo
echo "The stand-in's memory over a million transfers:"
"$build/bench/bench_standin_memory" || status=$?
exit "$status"
