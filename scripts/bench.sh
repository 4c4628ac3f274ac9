#!/usr/bin/env bash
# Sets up, builds in Release and runs the benchmarks: every timing case with the target ratios
# of the same run, the long-session memory checks, the frame view on long recordings, a long
# script, and the Python module. Exits 0 when every target holds; otherwise it ends with the
# list of those missed. Not part of the test command.
# Arguments go to the timing binary, e.g. --benchmark_filter=icd. The build directory is
# build-bench unless BENCH_BUILD_DIR names another.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build="${BENCH_BUILD_DIR:-build-bench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKR508_BUILD_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
# At most six compile jobs: the machine is shared.
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cmake --build "$build" -j "$jobs"

# The window cases need no screen.
export QT_QPA_PLATFORM=offscreen
echo "cores: $(nproc), build type Release"

# Each program prints its targets with "met" or "MISSED" and ends non-zero when one is missed;
# the lines of the missed ones are gathered for the end.
status=0
missed=$(mktemp)
trap 'rm -f "$missed"' EXIT
run() {
  local title=$1
  shift
  echo
  echo "$title"
  local out rc
  out=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  set -e
  grep -h "MISSED" "$out" | sed "s|^|  $title |" >>"$missed" || true
  if [ "$rc" -ne 0 ]; then
    status=$rc
    grep -q "MISSED" "$out" || echo "  $title: exit status $rc" >>"$missed"
  fi
  rm -f "$out"
}

# Without arguments every case runs five times and counts with its median.
if [ "$#" -eq 0 ]; then
  set -- --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
run "Timing cases:" "$build/bench/bench" "$@"
run "The instrument server on loopback:" "$build/bench/bench_remote"
run "The session on a frame and its queue:" "$build/bench/bench_session"
run "Reading recording files back:" "$build/bench/bench_decode"
if [ -x "$build/bench/bench_memory" ]; then
  run "Memory over a long session:" "$build/bench/bench_memory"
fi
run "The stand-in's memory over a million transfers:" "$build/bench/bench_standin_memory"
run "The frame view, 100,000 frames:" "$build/bench/bench_frameview" 100000
run "The frame view, 1,000,000 frames:" "$build/bench/bench_frameview" 1000000
run "A script of a million lines:" "$build/bench/bench_script" 1000000
if [ -d "$build/python/modules" ]; then
  run "Python, a list against a buffer:" env PYTHONPATH="$build/python/modules" \
    CH347SIM_LIBRARY="$build/ch347/sim/libch347sim.so" python3 bench/bench_python.py
fi

echo
if [ -s "$missed" ]; then
  echo "Targets missed:"
  cat "$missed"
  [ "$status" -ne 0 ] || status=2
else
  echo "Every target met."
fi
exit "$status"
