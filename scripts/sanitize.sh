#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test
# suite; the first report of either stops the test that made it. Leaks are checked too.
#   bash scripts/sanitize.sh
# The build goes to build-asan (KR508_ASAN_BUILD_DIR to change it).
#   bash scripts/sanitize.sh thread
# ThreadSanitizer instead, in build-tsan (KR508_TSAN_BUILD_DIR): only the suites whose code runs
# threads of ours, and what they need.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

if [[ ${1:-} == thread ]]; then
  build="${KR508_TSAN_BUILD_DIR:-build-tsan}"
  # The record stream (its own suite and kr508ctl decode) and the journal read ahead, the frame
  # view's loader, the stand-in's world under eight threads, the session and its wait driven
  # from a plain thread (what the Python board does), the queue's wait woken from another thread, the log
  # handler's first instance; the Tango server's threads where it is built.
  targets=(tst_recordstream tst_journal tst_kr508ctl window_frameview spibridge_threads_test
    test_ch347sim_world tst_session tst_workqueue tst_wait tst_log_handler)
  tests='^(record\.(stream|journal)|kr508ctl\.decode|window\.frameview|spibridge\.threads\..*|ch347sim\.world\..*|session\.(session|workqueue|wait)|log\.handler|tango\.host)$'
  flags="-O1 -g1 -DNDEBUG"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR508_SANITIZE_THREAD=ON \
    -DKR508_FAST_LINKER=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
  if [[ -d $build/tests/tango ]]; then
    targets+=(tst_tango_host)
  fi
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  # Qt is built without the instrumentation: what its code does through the interceptors (its
  # allocations, frees and condition variables) is not taken for our accesses.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/tests/support/tsan.supp"
  ctest --test-dir "$build" --output-on-failure -j $((2 * jobs)) -R "$tests"
  exit
fi

build="${KR508_ASAN_BUILD_DIR:-build-asan}"

# -O1, as AddressSanitizer's own documentation advises; line tables (-g1) are all a report's
# stacks and the suppressions need, and full debug information under the sanitizers costs
# twice the compile time.
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR508_SANITIZE=ON \
  -DKR508_FAST_LINKER=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build" -j "$jobs"

# Allocation stacks by frame pointers: unwinding each one whole from the debug information
# made the suites ten times slower. The suites on a real X display, whose suppressions must
# see into libraries built without frame pointers, ask for whole stacks (xcb-run.sh).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The suites mostly wait (sockets, pseudo-terminals, timers): twice as many as there are cores.
ctest --test-dir "$build" --output-on-failure -j $((2 * jobs))
