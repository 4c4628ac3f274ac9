#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test KR508. Installs only what is
# missing and stays quiet when everything is present.
set -euo pipefail

packages=(
  # the build; pkg-config for the check of the installed spibridge.pc
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
  # tests and benchmarks; clang and its runtime for the fuzzers, clang-format for the check
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  # the time zone the log clock test runs in
  tzdata
  # the Windows cross-build and its run under wine
  g++-mingw-w64-x86-64 wine64
  # scripts/run.sh without a desktop (xvfb-run), and a font for the window's Chinese texts
  xvfb xauth fonts-wqy-zenhei
  # kr508/resources/make-icons.sh
  imagemagick librsvg2-bin
  # translations (lupdate, lrelease) and the screenshots under a window manager
  qttools5-dev qttools5-dev-tools openbox x11-utils
  # the Debian packages and their checks
  dpkg-dev fakeroot file lintian help2man appstream desktop-file-utils
  # the Python modules and their suites; the instrument server's clients (pyvisa, PyMeasure)
  python3-dev pybind11-dev python3-pytest python3-numpy
  python3-pyvisa python3-pyvisa-py python3-pymeasure
  # the readback chart
  libqwt-qt5-dev
  # the architecture page's picture of the build's own target graph
  graphviz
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
