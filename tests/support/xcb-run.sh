#!/usr/bin/env bash
# Runs a widget test on a real X display: a fresh Xvfb screen of the given size, the xcb
# platform, and openbox as the window manager (focus, activation, maximising); both are ended
# with the test.
#   tests/support/xcb-run.sh WIDTHxHEIGHT program [args...]
set -euo pipefail
size=$1
shift
if [ -z "${KR508_XCB_INNER:-}" ]; then
  command -v Xvfb >/dev/null || { echo "missing Xvfb (run scripts/setup.sh)" >&2; exit 1; }
  # The server takes a free display itself (-displayfd), so any number of tests can start
  # their own at once; it writes the number when it accepts clients. At most twenty seconds.
  run=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
  xvfb=$!
  for _ in $(seq 200); do
    [ -s "$run/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$run/display" ]; then
    echo "xcb-run: Xvfb did not start" >&2
    cat "$run/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$run"
    exit 1
  fi
  status=0
  KR508_XCB_INNER=1 DISPLAY=":$(head -1 "$run/display")" "$0" "$size" "$@" || status=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$run"
  exit "$status"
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
