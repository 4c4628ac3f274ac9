#!/usr/bin/env bash
# Sets up, builds and starts the KR508 operator program on the CH347 stand-in.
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

bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build
exec build/kr508/KR508 "$@"
