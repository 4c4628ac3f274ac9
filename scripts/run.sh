#!/usr/bin/env bash
# Sets up, builds and starts the KR508 operator program on the CH347 stand-in. The window and
# what it needs are built alone, in build-window (KR508_RUN_BUILD_DIR to change it), so no
# package only a test or another feature needs can keep it from starting.
set -euo pipefail
cd "$(dirname "$0")/.."

# A desktop program needs a screen; say so up front rather than let Qt fail later with a
# platform plugin error.
if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] \
  && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: KR508 is a desktop program and needs a screen;" \
    "run it from a desktop session or under xvfb-run (xvfb-run -a bash scripts/run.sh)." >&2
  exit 1
fi

# A group the window does not need may fail: a warning says what will not work.
bash scripts/setup.sh --keep-going
build="${KR508_RUN_BUILD_DIR:-build-window}"
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DKR508_BUILD_PYTHON=OFF \
  -DKR508_BUILD_MANPAGES=OFF >/dev/null
cmake --build "$build" --target KR508
exec "$build/kr508/KR508" "$@"
