#!/usr/bin/env bash
# Start-up of the application with a library of SIZE items active (already
# indexed, terms accepted), from process start to the main window's first
# frame and to the first frame with the library's tiles, and memory: the peak
# by the first frame, and the peak and the resident memory 5 s later, once the
# first scan and the derived orders are done. Medians of RUNS runs under a
# virtual X display. Each run also starts the floor (bench/startup_floor.cpp:
# a bare Qt Quick window of the same size showing one image) and both frames
# are given as ratios to it.
#
#   bench/startup.sh [RUNS, default 7] [SIZE, default 20000] [uuid: files named by UUIDs]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/home.sh
bench_library 7 20000 "$@"

cat > "$work/runs.sh" <<RUNS
for i in \$(seq $runs); do
  HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    build/bench/startup_floor data/icons/hicolor/256x256/apps/io.github.lumivane.Lumivane.png | sed 's/^/floor_/'
  HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    build/bench/startup_bench
done
RUNS
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$work/runs.sh" > "$work/results"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
frames() { sed -n "s/^$1=\([0-9.]*\).*/\1/p" "$work/results"; }  # frames KEY: every run's figure
ratio() { awk -v a="$1" -v b="$floor" 'BEGIN { printf "%.2fx", a / b }'; }
first=$(frames first_frame_ms | median)
floor=$(frames floor_first_frame_ms | median)
tiles=$(frames tiles_frame_ms | median)
echo "first frame: $first ms (median of $runs; all: $(frames first_frame_ms | tr '\n' ' '))"
echo "floor (a bare Qt Quick window with one image): $floor ms (median; all: $(frames floor_first_frame_ms | tr '\n' ' '))," \
     "peak memory $(sed -n 's/^floor_first_frame.*peak_rss_mib=\([0-9.]*\).*/\1/p' "$work/results" | median) MiB"
echo "first frame / floor: $(ratio "$first")"
echo "first frame with the library's tiles: $tiles ms (median; all: $(frames tiles_frame_ms | tr '\n' ' '))," \
     "$(ratio "$tiles") of the floor"
echo "CPU time of all threads by the first frame: $(sed -n 's/^first_frame.*cpu_ms=\([0-9]*\).*/\1/p' "$work/results" | median) ms," \
     "the floor's $(sed -n 's/^floor_first_frame.*cpu_ms=\([0-9]*\).*/\1/p' "$work/results" | median) ms (medians)"
echo "peak memory by the first frame: $(sed -n 's/^first_frame.*peak_rss_mib=\([0-9.]*\).*/\1/p' "$work/results" | median) MiB (median)"
echo "5 s later: peak $(sed -n 's/.*settled_peak_rss_mib=\([0-9.]*\).*/\1/p' "$work/results" | median) MiB," \
     "resident $(sed -n 's/.*rss_mib=.* rss_mib=\([0-9.]*\).*/\1/p' "$work/results" | median) MiB (medians; peaks:" \
     "$(sed -n 's/.*settled_peak_rss_mib=\([0-9.]*\).*/\1/p' "$work/results" | tr '\n' ' '))"
