#!/usr/bin/env bash
# The window's memory on a large library (indexed, terms accepted) under a
# virtual X display, through a walk a person would make: sort by name and
# back, the other direction and back, a scroll from top to bottom, the tags
# screen, the detail view stepping through 60 items. Each item carries two of
# 2,000 tags. Prints bench/gallery_walk_bench.cpp's line for each run.
#
#   bench/memory_walk.sh [RUNS, default 3] [SIZE, default 200000] [uuid: files named by UUIDs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
size="${2:-200000}"
names="${3:-}"
bash scripts/build.sh > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/bench/scan_bench make "$size" "$work/library" $names > /dev/null
build/bench/scan_bench scan "$work/library" > /dev/null
# Two tags on each item, from 2,000.
sqlite3 "$work/library/.image-library.db" \
  "INSERT INTO tags SELECT id, 'tag ' || (rowid % 2000), fileDate, fileDate FROM media;
   INSERT INTO tags SELECT id, 'tag ' || ((rowid * 7 + 1) % 2000), fileDate, fileDate FROM media;"
mkdir -p "$work/data/Lumivane" "$work/config/Lumivane" "$work/runtime"
chmod 700 "$work/runtime"
printf '[{"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","name":"library","path":"%s","lastOpened":800000000}]' \
  "$work/library" > "$work/data/Lumivane/libraries.json"
printf '[General]\nacceptedTermsVersion=1.0\n' > "$work/config/Lumivane/Lumivane.conf"

for i in $(seq "$runs"); do
  HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/gallery_walk_bench 2> /dev/null | grep '^items='
done
