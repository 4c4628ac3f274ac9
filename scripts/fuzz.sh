#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60), all at once.
#   bash scripts/fuzz.sh [SECONDS]
# The build goes to build-fuzz (KR508_FUZZ_BUILD_DIR to change it); each target keeps its corpus
# in <build>/corpus/<target>, which grows from run to run, and any finding in
# <build>/findings/<target>/. Exits non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${KR508_FUZZ_BUILD_DIR:-build-fuzz}"

# Line tables (-g1) are all a finding's stack needs.
flags="-O2 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR508_FAST_LINKER=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DKR508_BUILD_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
# The fuzzers (one a source fuzz/fuzz_<target>.cpp) and the seeds' maker, not the programs.
build_targets=(fuzz_make_seeds)
for source in fuzz/fuzz_*.cpp; do
  build_targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${build_targets[@]}"

mkdir -p "$build/corpus/board_uart" "$build/corpus/board_spi"
"$build/fuzz/fuzz_make_seeds" "$build/corpus/board_uart" "$build/corpus/board_spi"

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  name="$(basename "$exe")"
  [ "$name" = fuzz_make_seeds ] && continue
  targets+=("${name#fuzz_}")
done

# The window's code under the fuzzers needs no display.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" >"$build/findings/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/findings/$t.log" | tail -1)"
    echo "fuzz $t: ok, ${runs:-?} executions in ${seconds} s"
  else
    echo "fuzz $t: FINDING, see $build/findings/$t.log and $build/findings/$t/" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|[a-zA-Z ]+: .*expected)' "$build/findings/$t.log" | head -5 >&2 || true
    status=1
  fi
done
exit "$status"
