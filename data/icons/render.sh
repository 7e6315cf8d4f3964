#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (needs rsvg-convert,
# Debian package librsvg2-bin). Run after changing the SVG and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/hicolor"
id=io.github.lumivane.Lumivane
for n in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "${n}x${n}/apps"
  rsvg-convert --width "$n" --height "$n" "scalable/apps/$id.svg" -o "${n}x${n}/apps/$id.png"
done
