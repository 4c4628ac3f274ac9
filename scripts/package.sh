#!/usr/bin/env bash
# Builds the Debian packages (kr508, libspibridge1, libspibridge-dev, ch347sim,
# python3-spibridge) from a Release build of its own into build-package/.
#   scripts/package.sh [build-dir]     (default: build-package in the repository)
set -euo pipefail
# The packages' directories are made with the builder's umask: 022, as dpkg-buildpackage sets it.
umask 022

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
jobs=$(nproc)
# dpkg-buildflags maps the current directory out of the debug paths: the sources'.
cd "$root"

# Debian's hardening and optimisation flags, as a Debian build would use them, less -g: the
# packages are stripped (CPACK_STRIP_FILES), so debug information would be made to be dropped.
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
CFLAGS="$CFLAGS $CPPFLAGS"

# Installed under /usr, where the libraries are found without a run path. No link-time
# optimisation, as Debian builds by default (pybind11 would otherwise add it to the modules).
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_RPATH=ON \
  -DBUILD_TESTING=OFF -DKR508_BUILD_BENCH=OFF -DKR508_BUILD_FUZZ=OFF -DKR508_SANITIZE=OFF \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
