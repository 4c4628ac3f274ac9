#!/usr/bin/env bash
# Builds the Debian packages and checks them as a user would meet them: lintian finds no error,
# they install into a scratch root with dpkg, the installed kr508ctl and KR508 answer
# --version, kr508-tango (where libtango is) starts there and answers PyTango, the example client builds against the installed libspibridge-dev (find_package and
# pkg-config) and runs, the installed Python module imports, and removing the packages leaves
# no file behind. Every check runs; the script fails at the end if any did.
#   scripts/package-check.sh [build-dir]     (default: build-package in the repository)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
mkdir -p "$build" && build=$(cd "$build" && pwd)

bash "$root/scripts/package.sh" "$build"
packages=(kr508 libspibridge1 libspibridge-dev ch347sim python3-spibridge)
version=$(dpkg-deb -f "$build"/kr508_*.deb Version)
# The Tango server's package is built where libtango is.
tango_deb=("$build/kr508-tango_${version}_"*.deb)
[ -f "${tango_deb[0]}" ] && packages+=(kr508-tango)
upstream=${version%-*}
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

failed=()
fail() { echo "FAILED: $*" >&2; failed+=("$1"); }

debs=()
for package in "${packages[@]}"; do
  deb=("$build/${package}_${version}_"*.deb)
  if [ -f "${deb[0]}" ]; then debs+=("${deb[0]}"); else fail "$package: no package built"; fi
done

# Whoever builds them and with whatever umask, the files are root's and readable by all.
for deb in "${debs[@]}"; do
  odd=$(dpkg-deb -c "$deb" \
        | awk '$2 != "root/root" || $1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx)$/')
  [ -z "$odd" ] || fail "${deb##*/}: odd owner or mode: $odd"
done

lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "${debs[@]}" \
  || fail "lintian reports errors"

# The scratch root: an empty dpkg database of its own. The maintainer scripts run outside it
# with a stand-in ldconfig, as the machine's linker cache is none of this root's business.
work=$build/check
rm -rf "$work"
scratch=$work/root
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" "$work/bin"
touch "$scratch/var/lib/dpkg/status" "$scratch/var/lib/dpkg/available"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
# dpkg wants its helpers in PATH, which root's PATH lacks after a plain su.
dpkg_in_root() {
  PATH="$work/bin:$PATH:/usr/sbin:/sbin" "${as_root[@]}" dpkg --root="$scratch" \
    --log="$work/dpkg.log" --force-script-chrootless --force-not-root --force-depends "$@"
}

# The system's own libraries are not in the scratch database, so their dependencies are
# forced; every dependency on one of our packages must be met by the packages themselves.
dpkg_in_root -i "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i"; }
for package in "${packages[@]}"; do
  if grep -q "Package $package is not installed" "$work/install.log"; then
    fail "a dependency on $package is not met by the packages"
  fi
done

lib=$scratch/usr/lib/$triplet
export LD_LIBRARY_PATH=$lib

if out=$("$scratch/usr/bin/kr508ctl" --version 2>&1) && [[ $out == *"$upstream"* ]]; then
  echo "kr508ctl --version: $out"
else
  fail "kr508ctl --version: $out"
fi
# On a text console: --version needs no display.
if out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$scratch/usr/bin/KR508" --version \
          2>/dev/null) && [ "$out" = "KR508 $upstream" ]; then
  echo "KR508 --version: $out"
else
  fail "KR508 --version: $out"
fi
# The operator's documentation: the guide in both languages and the examples beside the
# programs; the man pages say what each command takes and what a script may say.
doc=$scratch/usr/share/doc/kr508
for file in user-guide.md user-guide.zh.md cli.md examples/python/sweep.py \
            examples/spibridge_client/main.cpp; do
  [ -f "$doc/$file" ] || fail "kr508: no /usr/share/doc/kr508/$file"
done
page=$scratch/usr/share/man/man1/kr508ctl.1.gz
for section in COMMANDS "SCRIPT WORDS" FILES EXAMPLES; do
  zgrep -q "^\.SH \"\?$section" "$page" || fail "kr508ctl(1): no $section section"
done
for command in send regs sweep run decode; do
  zgrep -q "^\.SS $command\$" "$page" || fail "kr508ctl(1): no options of $command"
done
if [ ${#failed[@]} -eq 0 ]; then
  echo "documentation under /usr/share/doc/kr508 and in the man pages: ok"
fi
if out=$("$scratch/usr/bin/kr508-board" --version 2>&1) \
   && [ "$out" = "kr508-board $upstream" ]; then
  echo "kr508-board --version: $out"
else
  fail "kr508-board --version: $out"
fi
for page in KR508 kr508ctl kr508-board; do
  [ -f "$scratch/usr/share/man/man1/$page.1.gz" ] || fail "no man page $page.1"
done

# kr508-tango started in the scratch root on its example database (the stand-in's bridge 0),
# pinged from PyTango on loopback, stopped with SIGTERM.
if [[ " ${packages[*]} " == *" kr508-tango "* ]]; then
  tango_doc=$scratch/usr/share/doc/kr508-tango/examples
  for file in kr508-tango.db kr508-tango@.service; do
    [ -f "$tango_doc/$file" ] || fail "kr508-tango: no $file among its examples"
  done
  [ -f "$scratch/usr/share/man/man1/kr508-tango.1.gz" ] || fail "no man page kr508-tango.1"
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/tango"
  # A copy: the server writes its file database back.
  cp "$tango_doc/kr508-tango.db" "$work/tango/lab.db"
  (cd "$work/tango" && XDG_STATE_HOME="$work/tango/state" exec "$scratch/usr/bin/kr508-tango" lab \
     -file="$work/tango/lab.db" -ORBendPoint "giop:tcp:127.0.0.1:$port" \
     >"$work/tango.log" 2>&1) &
  tango_pid=$!
  if out=$(timeout 30 /usr/bin/python3 - "$port" 2>&1 <<'PY'
import sys, time
import tango
device = tango.DeviceProxy(f"tango://127.0.0.1:{sys.argv[1]}/lab/kr508/1#dbase=no")
deadline = time.monotonic() + 10
while True:
    try:
        device.ping()
        break
    except tango.DevFailed:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.05)
print(device.state())
PY
  ) && [ "$out" = ON ]; then
    echo "kr508-tango in the scratch root: $out"
  else
    fail "kr508-tango in the scratch root: $out $(cat "$work/tango.log")"
  fi
  kill -TERM "$tango_pid" 2>/dev/null || true
  if wait "$tango_pid"; then
    echo "kr508-tango: SIGTERM, exit 0"
  else
    fail "kr508-tango: exit $? after SIGTERM"
  fi
fi

# The example client, built as a user's own project against the installed development files.
example=$root/examples/spibridge_client
run_client() { # name, executable
  mkdir -p "$work/run-$1"
  local output
  if output=$(cd "$work/run-$1" && "$2" 2>&1) && [[ $output == *"table sent to bridge 0"* ]] \
     && [ -z "$(ls -A "$work/run-$1")" ]; then
    echo "example client ($1): ok"
  else
    fail "example client ($1): $output"
  fi
}
# The libraries need each other at link time; a real installation finds them in the
# system's directory, the scratch root through -rpath-link.
if cmake -S "$example" -B "$work/find_package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_PREFIX_PATH="$scratch/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
     -DCMAKE_EXE_LINKER_FLAGS="-Wl,-rpath-link,$lib" >"$work/find_package.log" 2>&1 \
   && cmake --build "$work/find_package" >>"$work/find_package.log" 2>&1; then
  grep -q "$scratch" "$work/find_package/CMakeCache.txt" || fail "find_package took another spibridge"
  run_client find_package "$work/find_package/spibridge_client"
else
  cat "$work/find_package.log" >&2
  fail "example client (find_package): build"
fi
if flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent \
             pkg-config --cflags --libs spibridge) \
   && c++ -std=c++17 -o "$work/pkg-config-client" "$example/main.cpp" $flags \
          "-Wl,-rpath-link,$lib"; then
  include=$(sed -n 's/^-I\([^ ]*\) .*/\1/p' <<<"$flags")
  [ "$(readlink -f "$include")" = "$scratch/usr/include" ] \
    || fail "pkg-config flags point elsewhere: $flags"
  run_client pkg-config "$work/pkg-config-client"
else
  fail "example client (pkg-config): build"
fi

# Byte code is written beside the installed modules, as when root imports them. The modules
# are for the interpreter of Debian's python3 package, whatever else PATH offers.
pythonpath=$(find "$scratch/usr/lib" -maxdepth 2 -type d -name dist-packages -printf '%p:')
for module in spibridge kr508; do
  if (cd "$work" && env -u PYTHONDONTWRITEBYTECODE PYTHONPATH="$pythonpath" \
        /usr/bin/python3 -c "import $module"); then
    echo "python3 -c 'import $module': ok"
  else
    fail "python3 -c 'import $module'"
  fi
done

dpkg_in_root -P "${packages[@]}" >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -P"; }
left=$(cd "$scratch" && find . -mindepth 1 -path ./var/lib/dpkg -prune -o -print \
         | grep -vxE '\./var|\./var/lib' || true)
[ -z "$left" ] || fail "left behind after removal: $left"

if [ ${#failed[@]} -ne 0 ]; then
  echo "package check: ${#failed[@]} failure(s)" >&2
  exit 1
fi
echo "package check: $(printf '%s ' "${debs[@]##*/}")check out."
