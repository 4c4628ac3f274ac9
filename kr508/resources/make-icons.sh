#!/usr/bin/env bash
# Regenerates the committed icon files from kr508.svg: one PNG per size for the Linux icon
# theme and the multi-size kr508.ico for the Windows resource. Needs rsvg-convert
# (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

sizes=(16 20 24 32 40 48 64 96 128 256)
mkdir -p icons
pngs=()
for s in "${sizes[@]}"; do
  rsvg-convert -w "$s" -h "$s" kr508.svg -o "icons/kr508-$s.png"
  pngs+=("icons/kr508-$s.png")
done
convert "${pngs[@]}" kr508.ico
