#!/usr/bin/env bash
# Checks the order of the build's own target graph and draws docs/architecture.svg from it, with
# Graphviz's dot. The graph is what configuring a tree writes (build/architecture/targets.tsv,
# cmake/Architecture.cmake); the tree is configured again, not built. The ctests
# architecture.layers and architecture.picture do the same in every tree and fail on a link
# against the order or a stale picture. The picture is of a tree with the Python modules and
# kr508-tango.
#   scripts/architecture.sh [build directory, default build] [output.svg|output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/architecture.svg}
command -v dot >/dev/null || { echo "no dot (Debian package graphviz; scripts/setup.sh)" >&2; exit 1; }

if [ -f "$build/CMakeCache.txt" ]; then
  cmake "$build" >/dev/null
else
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
python3 scripts/architecture.py check "$build/architecture/targets.tsv"
python3 scripts/architecture.py picture "$build/architecture/targets.tsv" "$out"
