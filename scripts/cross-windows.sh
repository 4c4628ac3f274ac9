#!/usr/bin/env bash
# Cross-builds the CH347 stand-in, spibridge, its Windows check and the example client for
# 64-bit Windows with Debian's mingw-w64, then checks that each DLL exports what a client needs
# and nothing else. scripts/wine-check.sh runs the programs.
#   scripts/cross-windows.sh [build-dir]     (default: build-win64 in the repository)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win64}
mkdir -p "$build" && build=$(cd "$build" && pwd)
triplet=x86_64-w64-mingw32
objdump=$triplet-objdump

for tool in $triplet-g++-posix "$objdump" cmake ninja; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DKR508_BUILD_APP=OFF -DBUILD_TESTING=OFF
cmake --build "$build" --target ch347sim spibridge spibridge_wincheck

# The example, built against the installed package as a Windows client would be.
prefix=$build/prefix
rm -rf "$prefix" "$build/example"
for component in libspibridge1 libspibridge-dev ch347sim; do
  cmake --install "$build" --prefix "$prefix" --component "$component"
done
cmake -S "$root/examples/spibridge_client" -B "$build/example" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -Dspibridge_DIR="$prefix/lib/cmake/spibridge"
cmake --build "$build/example"

# The names in a DLL's export table, one a line.
exports() {
  "$objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                            on && /^[[:space:]]*\[ *[0-9]+\]/ { print $NF; next }
                            { on = 0 }'
}
imports_from() { # dll, imported dll
  local header
  header=$("$objdump" -p "$1")
  grep -qi "DLL Name: $2" <<<"$header"
}
fail=0
expect() { # list, name
  grep -qx -- "$2" <<<"$1" || { echo "missing export: $2" >&2; fail=1; }
}

bin=$prefix/bin
sim=$(exports "$bin/ch347sim.dll")
for call in CH347OpenDevice CH347CloseDevice CH347GetDeviceInfor CH347GetVersion \
            CH347SetTimeout CH347Uart_Open CH347Uart_Close CH347Uart_GetDeviceInfor \
            CH347Uart_SetTimeout CH347Uart_Init CH347Uart_Write CH347Uart_Read \
            CH347Uart_QueryBufUpload CH347SPI_GetCfg CH347SPI_Init CH347SPI_SetChipSelect \
            CH347SPI_WriteRead ch347sim_reset ch347sim_attach ch347sim_spi_written; do
  expect "$sim" "$call"
done
if grep -vE '^(CH347|ch347sim_)' <<<"$sim" | grep -q .; then
  echo "ch347sim.dll exports more than the CH347 and control calls:" >&2
  grep -vE '^(CH347|ch347sim_)' <<<"$sim" >&2
  fail=1
fi

api=$(exports "$bin/spibridge.dll")
for member in _ZN6SpiApiC1Ev _ZN6SpiApiC1ERKS_ _ZN6SpiApiD1Ev _ZN6SpiApiaSERKS_ \
              _ZN6SpiApi13initUsbDeviceEv _ZN6SpiApi5debugEb \
              _ZN6SpiApi8applyArgE9DevSimple13SetCommandArg12SetVotegeArg \
              _ZNK6SpiApi12getLastErrorB5cxx11Ev; do
  expect "$api" "$member"
done
if grep -vE '^_ZNK?6SpiApi' <<<"$api" | grep -q .; then
  echo "spibridge.dll exports more than SpiApi:" >&2
  grep -vE '^_ZNK?6SpiApi' <<<"$api" >&2
  fail=1
fi
imports_from "$bin/spibridge.dll" ch347sim.dll || { echo "spibridge.dll does not use ch347sim.dll" >&2; fail=1; }
imports_from "$build/example/spibridge_client.exe" spibridge.dll \
  || { echo "the example does not use spibridge.dll" >&2; fail=1; }

[ "$fail" -eq 0 ] || exit 1
echo "Windows build in $build: ch347sim.dll, spibridge.dll and spibridge_client.exe check out."
