#!/usr/bin/env bash
# Runs the Windows build under Debian's wine64: the library's check on the stand-in and the
# example client, each beside spibridge.dll, ch347sim.dll and the mingw runtime DLLs. Headless
# and quiet, in a wine prefix of its own under the build directory; no network, no display.
#   scripts/wine-check.sh [build-dir]     (default: build-win64, made by scripts/cross-windows.sh)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win64}" && pwd)

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64 # Debian's wine64 keeps it off PATH
[ -x "$wine" ] || { echo "missing wine64 (run scripts/setup.sh)" >&2; exit 1; }
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)

# The posix-threads runtime, as the toolchain file prefers.
runtime=()
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
  [ -f "$found" ] || found=/usr/x86_64-w64-mingw32/lib/$dll
  [ -f "$found" ] || { echo "missing mingw runtime $dll" >&2; exit 1; }
  runtime+=("$found")
done

run=$build/wine-run
rm -rf "$run"
mkdir -p "$run"
cp "$build/prefix/bin/spibridge.dll" "$build/prefix/bin/ch347sim.dll" \
  "$build/tests/windows/spibridge_wincheck.exe" "$build/example/spibridge_client.exe" \
  "${runtime[@]}" "$run/"

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts, no windows: these are console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() { WINEPREFIX=$WINEPREFIX "$wineserver" -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  timeout 300 "$wine" wineboot -i >"$build/wineboot.log" 2>&1 \
    || { echo "wineboot failed, see $build/wineboot.log" >&2; exit 1; }
fi

cd "$run"
status=0
timeout 120 "$wine" ./spibridge_wincheck.exe | tr -d '\r' || status=1

out=$(timeout 120 "$wine" ./spibridge_client.exe | tr -d '\r') || status=1
printf '%s\n' "$out"
expected=$'1 bridge(s)\n0# KR508 USB bridge (simulated) (KR508 stand-in, SIM-0)\ntable sent to bridge 0'
[ "$out" = "$expected" ] || { echo "spibridge_client.exe: unexpected output" >&2; status=1; }

[ "$status" -eq 0 ] || { echo "Windows programs under wine: FAILED" >&2; exit 1; }
echo "Windows programs under wine: spibridge_wincheck.exe and spibridge_client.exe pass."
