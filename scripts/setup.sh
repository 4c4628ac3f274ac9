#!/usr/bin/env bash
# Installs the Debian packages KR508 needs, group by group: first what building and running the
# window needs, then the groups only some features or tests need. Installs only what is missing
# and says nothing when everything is present; otherwise one line for each group.
#   scripts/setup.sh               every group; fails at the end when any could not be installed
#                                  (the test command)
#   scripts/setup.sh --keep-going  the window's group must install; another that cannot is named
#                                  in one line saying what will not work (the run command)
# apt may not remove anything to install a group (--no-remove): a group that would make it take
# away an installed package fails alone instead.
set -euo pipefail

keep_going=0
case "${1:-}" in
  "") ;;
  --keep-going) keep_going=1 ;;
  *) echo "usage: scripts/setup.sh [--keep-going]" >&2; exit 2 ;;
esac

# Each group: its name, what will not work without it, its packages. The first is the window's.
names=() lacks=() lists=()
group() { names+=("$1"); lacks+=("$2"); lists+=("$3"); }
group window "the window cannot be built" \
  "build-essential cmake ninja-build pkg-config qtbase5-dev qtbase5-dev-tools
   libqt5serialport5-dev qttools5-dev qttools5-dev-tools libqwt-qt5-dev
   xvfb xauth fonts-wqy-zenhei"
# GoogleTest and Benchmark; clang and its runtime for the fuzzers; lld, which links the test
# trees' programs faster; clang-format for the check;
# the time zone of the log clock test; openbox and x11-utils for the tests and screenshots
# under a window manager; graphviz for the architecture picture; kr508/resources/make-icons.sh
group tests "the tests, fuzzers, benchmarks and format check cannot be built or run" \
  "libgtest-dev libbenchmark-dev clang libclang-rt-14-dev lld clang-format tzdata
   openbox x11-utils graphviz imagemagick librsvg2-bin"
group python "the Python modules spibridge and kr508 and their suites cannot be built" \
  "python3-dev pybind11-dev python3-pytest python3-numpy"
group clients "the instrument server's Python clients (pyvisa, PyMeasure) will not work" \
  "python3-pyvisa python3-pyvisa-py python3-pymeasure"
group tango "the Tango device server cannot be built or run" \
  "libtango-dev python3-tango"
group windows "the Windows cross-build and its run under wine will not work" \
  "g++-mingw-w64-x86-64 wine64"
group packaging "the Debian packages, their checks and the man pages cannot be made" \
  "dpkg-dev fakeroot file lintian help2man appstream desktop-file-utils"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing_in() { # group index: its packages not installed, on one line
  local p out=()
  for p in ${lists[$1]}; do installed "$p" || out+=("$p"); done
  echo "${out[*]:-}"
}

anything=0
for i in "${!names[@]}"; do
  [ -z "$(missing_in "$i")" ] || anything=1
done
[ "$anything" -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp "${TMPDIR:-/tmp}/kr508-setup.XXXXXX")
$sudo apt-get update -qq >"$log" 2>&1 || echo "setup: apt-get update failed (see $log); trying what the lists have" >&2

failed=()
for i in "${!names[@]}"; do
  name=${names[$i]}
  missing=$(missing_in "$i")
  if [ -z "$missing" ]; then
    echo "setup: $name: present"
    continue
  fi
  # shellcheck disable=SC2086 # one word a package
  if $sudo apt-get install -y -qq --no-install-recommends --no-remove $missing >>"$log" 2>&1; then
    echo "setup: $name: installed $missing"
    continue
  fi
  failed+=("$name")
  if [ "$i" -eq 0 ]; then
    echo "setup: $name: FAILED to install $missing, so ${lacks[$i]} (apt's output: $log)" >&2
    [ "$keep_going" -eq 1 ] && exit 1
  elif [ "$keep_going" -eq 1 ]; then
    echo "setup: warning: $name ($missing) could not be installed, so ${lacks[$i]} (apt's output: $log)" >&2
  else
    echo "setup: $name: FAILED to install $missing, so ${lacks[$i]} (apt's output: $log)" >&2
  fi
done

if [ ${#failed[@]} -ne 0 ] && [ "$keep_going" -eq 0 ]; then
  echo "setup: FAILED: ${failed[*]} could not be installed; the test command needs every group" >&2
  exit 1
fi
if [ ${#failed[@]} -eq 0 ]; then
  rm -f "$log"
fi
exit 0
