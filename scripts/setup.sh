#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test KR508. Installs only what is
# missing and stays quiet when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  mingw-w64 g++-mingw-w64-x86-64
  xvfb xauth imagemagick fonts-wqy-zenhei librsvg2-bin
  valgrind
  dpkg-dev fakeroot file lintian help2man appstream desktop-file-utils python3
  python3-dev pybind11-dev python3-pytest python3-numpy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
