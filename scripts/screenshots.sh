#!/usr/bin/env bash
# Takes the README's screenshots of the window as an operator sees it: a virtual X screen with a
# window manager, the window maximised, at 1366 x 768 (a laptop) and 1920 x 1080, in Chinese and
# in English, with the readback pane open and its chart filled from the stand-in by a program of
# the test build (without it, the program itself at a fresh first start, the pane closed). Neither
# reads the user's settings.
#   scripts/screenshots.sh [build-dir] [output-dir]
set -euo pipefail
build=${1:-build}
out=${2:-docs/screenshots}
program="$build/kr508/KR508"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
program=$(cd "$(dirname "$program")" && pwd)/KR508
shot="$build/tests/readbackpane/readback_screenshot"
[ ! -x "$shot" ] || shot=$(cd "$(dirname "$shot")" && pwd)/readback_screenshot

work=$(mktemp -d)
xvfb=
wm=
cleanup() {
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Every window maximised, as on a laptop screen.
cat > "$work/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications><application class="*"><maximized>yes</maximized></application></applications>
</openbox_config>
XML

for size in 1366x768 1920x1080; do
  display=:$((90 + RANDOM % 100))
  while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$((90 + RANDOM % 100)); done
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
  openbox --config-file "$work/rc.xml" >/dev/null 2>&1 &
  wm=$!
  for lang in zh en; do
    home="$work/home-$size-$lang"
    mkdir -p "$home"
    if [ -x "$shot" ]; then
      (cd "$work" && XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        QT_QPA_PLATFORM=xcb "$shot" "$out/kr508-$size-$lang.png" "$lang" window >/dev/null 2>&1)
      continue
    fi
    (cd "$work" && XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      QT_QPA_PLATFORM=xcb "$program" --lang "$lang" >/dev/null 2>&1) &
    app=$!
    # Wait until the window is mapped and the window manager has maximised it.
    for _ in $(seq 100); do
      xwininfo -root -tree 2>/dev/null | grep -q 'KR508' && break
      sleep 0.1
    done
    sleep 2
    import -window root "$out/kr508-$size-$lang.png"
    kill "$app"
    wait "$app" 2>/dev/null || true
  done
  # The readback pane alone, taken while a screen is there.
  if [ -x "$shot" ] && [ "$size" = 1366x768 ]; then
    for lang in zh en; do
      (cd "$work" && QT_QPA_PLATFORM=xcb "$shot" "$out/readback-pane-$lang.png" "$lang" >/dev/null 2>&1)
    done
  fi
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  wm=
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=
done
echo "screenshots in $out"
