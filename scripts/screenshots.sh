#!/usr/bin/env bash
# Takes the README's screenshots of the window at 1366 x 768, as an operator sees it: a virtual
# X screen with a window manager, the window maximised, in Chinese and in English.
#   scripts/screenshots.sh [build-dir] [output-dir]
set -euo pipefail
build=${1:-build}
out=${2:-docs/screenshots}
program="$build/kr508/KR508"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
program=$(cd "$(dirname "$program")" && pwd)/KR508

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
# Every window maximised, as on a laptop screen.
cat > "$work/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications><application class="*"><maximized>yes</maximized></application></applications>
</openbox_config>
XML
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox --config-file "$work/rc.xml" >/dev/null 2>&1 &

for lang in zh en; do
  (cd "$work" && QT_QPA_PLATFORM=xcb "$program" --lang "$lang" >/dev/null 2>&1) &
  app=$!
  # Wait until the window is mapped and the window manager has maximised it.
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q 'KR508' && break
    sleep 0.1
  done
  sleep 2
  import -window root "$out/kr508-1366x768-$lang.png"
  kill "$app"
  wait "$app" 2>/dev/null || true
done
# The readback pane, its chart filled from the stand-in by a program of the test build.
shot="$build/tests/readbackpane/readback_screenshot"
if [ -x "$shot" ]; then
  shot=$(cd "$(dirname "$shot")" && pwd)/readback_screenshot
  for lang in zh en; do
    (cd "$work" && QT_QPA_PLATFORM=xcb "$shot" "$out/readback-pane-$lang.png" "$lang" >/dev/null 2>&1)
  done
fi
echo "screenshots in $out"
