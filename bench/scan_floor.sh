#!/usr/bin/env bash
# The scanner against the file system's floor: for each size and kind of
# names (img_000123, or UUIDs as the generation site names its files), a
# synthetic library is made, then RUNS rounds each time the first scan (no database), a
# rescan with nothing changed, and `find` listing the same folder with each
# file's size and date, side by side. Prints medians of the whole processes'
# wall time, their ratios to `find`, and the scans' peak memory.
#
#   bench/scan_floor.sh [RUNS, default 5] [SIZES, default "20000 200000"] [NAMES, default "short uuid"]
#
# Libraries are made in a temporary folder (about 1 GiB for 200,000 images).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
sizes="${2:-20000 200000}"
kinds="${3:-short uuid}"
bash scripts/build.sh > /dev/null
scan=build/bench/scan_bench

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Wall seconds and peak resident KiB of one command, as "seconds kib".
timed() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null; cat "$work/time"; }

printf '%-8s %-6s %12s %12s %12s %10s %10s %14s %14s\n' images names "find s" "first s" "rescan s" first/find \
  rescan/find "first MiB" "rescan MiB"
for n in $sizes; do
  for kind in $kinds; do
    dir="$work/library-$n"
    if [ "$kind" = uuid ]; then $scan make "$n" "$dir" uuid > /dev/null; else $scan make "$n" "$dir" > /dev/null; fi
    find "$dir" -maxdepth 1 -printf '%s:%T@\n' > /dev/null  # the folder in the cache, as for every run after
    : > "$work/find"; : > "$work/first"; : > "$work/rescan"
    for _ in $(seq "$runs"); do
      timed find "$dir" -maxdepth 1 -printf '%s:%T@\n' >> "$work/find"
      rm -f "$dir/.image-library.db" "$dir/.image-library.db-wal" "$dir/.image-library.db-shm"
      timed "$scan" scan "$dir" >> "$work/first"
      timed "$scan" scan "$dir" >> "$work/rescan"
    done
    f=$(cut -d' ' -f1 "$work/find" | median)
    s1=$(cut -d' ' -f1 "$work/first" | median)
    s2=$(cut -d' ' -f1 "$work/rescan" | median)
    m1=$(cut -d' ' -f2 "$work/first" | median)
    m2=$(cut -d' ' -f2 "$work/rescan" | median)
    awk -v n="$n" -v kind="$kind" -v f="$f" -v s1="$s1" -v s2="$s2" -v m1="$m1" -v m2="$m2" 'BEGIN {
      printf "%-8s %-6s %12.2f %12.2f %12.2f %10.2f %10.2f %14.1f %14.1f\n", n, kind, f, s1, s2, s1 / f, s2 / f, m1 / 1024, m2 / 1024 }'
    rm -rf "$dir"
  done
done
