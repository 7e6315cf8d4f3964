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
source bench/home.sh
bench_library 3 200000 "$@"
# Two tags on each item, from 2,000.
sqlite3 "$work/library/.image-library.db" \
  "INSERT INTO tags SELECT id, 'tag ' || (rowid % 2000), fileDate, fileDate FROM media;
   INSERT INTO tags SELECT id, 'tag ' || ((rowid * 7 + 1) % 2000), fileDate, fileDate FROM media;"

for i in $(seq "$runs"); do
  HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/gallery_walk_bench 2> /dev/null | grep '^items='
done
