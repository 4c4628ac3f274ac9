#!/usr/bin/env bash
# KR508 without a display: one line on standard error, exit status 1, no core dump; with no
# display named and with one named that is not there.
#   no_display.sh path/to/KR508
set -u
program=$1
check() {
  local what=$1
  shift
  local err rc
  err=$("$@" 2>&1 >/dev/null </dev/null)
  rc=$?
  if [ "$rc" -ne 1 ]; then
    echo "$what: exit status $rc, not 1: $err" >&2
    return 1
  fi
  if [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || ! printf '%s' "$err" | grep -q 'KR508: no display'; then
    echo "$what: not one line saying so:" >&2
    printf '%s\n' "$err" >&2
    return 1
  fi
}
status=0
check "no display named" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" || status=1
# A display number nothing listens on (the X sockets of this machine say which are taken).
display=987
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
check "display :$display not there" env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$display" "$program" \
  || status=1
exit $status
