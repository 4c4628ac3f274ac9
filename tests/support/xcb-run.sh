#!/usr/bin/env bash
# Runs a widget test on a real X display: a fresh Xvfb screen of the given size (xvfb-run -a),
# the xcb platform, and openbox as the window manager (focus, activation, maximising), which is
# ended with the test.
#   tests/support/xcb-run.sh WIDTHxHEIGHT program [args...]
set -euo pipefail
size=$1
shift
if [ -z "${KR508_XCB_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "missing xvfb-run (run scripts/setup.sh)" >&2; exit 1; }
  # xvfb-run -a takes the first free display from -n on, and two starting at once can both
  # pick it: start from a number of our own (the ctests also hold the lock "xvfb").
  exec env KR508_XCB_INNER=1 xvfb-run -a -n $((100 + RANDOM % 800)) \
    -s "-screen 0 ${size}x24 -nolisten tcp" "$0" "$size" "$@"
fi
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Under AddressSanitizer, whole allocation stacks: libdbus and Mesa's GLX keep buffers for the
# life of the process, and the suppressions name them, but they are built without frame pointers.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
wm=
if command -v openbox >/dev/null; then
  # Until it has started up whole, when it runs its start-up command: a window shown while it
  # is still starting is taken over half-way (never exposed, not maximised). The property it
  # sets comes too early for that. At most twenty seconds, for a crowded machine.
  ready=$(mktemp -d)
  openbox --sm-disable --startup "touch $ready/up" >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 200); do
    [ -e "$ready/up" ] && break
    sleep 0.1
  done
  [ -e "$ready/up" ] || echo "xcb-run: openbox did not finish starting" >&2
  rm -rf "$ready"
fi
status=0
"$@" || status=$?
if [ -n "$wm" ]; then
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
fi
exit $status
