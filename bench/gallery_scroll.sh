#!/usr/bin/env bash
# Scrolling the gallery of the application with a library of 20,000 real
# images active (already indexed, terms accepted) under a virtual X display:
# the first frame with thumbnails, frame times of a steady scroll from top to
# bottom and of 50 jumps, thumbnail requests, memory. Runs twice: before the
# library's thumbnails are made, and after all of them are.
#
#   bench/gallery_scroll.sh [PIXELS_PER_SECOND, default 8000]
#
# BUILD_DIR names the build directory to use as it is; without it the project
# is built into build/ first.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/home.sh
pace="${1:-8000}"
if [ -z "${BUILD_DIR:-}" ]; then
  bash scripts/build.sh > /dev/null
fi
bench="${BUILD_DIR:-build}/bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench/scan_bench" make 20000 "$work/library" > /dev/null
"$bench/gallery_scroll_bench" images "$work/library"
"$bench/scan_bench" scan "$work/library" > /dev/null
make_home "$work" "$work/library"

run() {
  HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$bench/gallery_scroll_bench" "$pace" | grep '^first_tiles_ms='
}
thumbnails() { find "$work/library/.thumbnails" -type f 2> /dev/null | wc -l; }

echo "thumbnails not made ($(thumbnails) stored), $pace px/s:"
cold=$(run)
echo "$cold" | tr ' ' '\n' | sed 's/^/  /'
echo "  ($(thumbnails) thumbnails stored by then)"
"$bench/gallery_scroll_bench" thumbnails "$work/library"
echo "thumbnails made ($(thumbnails) stored), $pace px/s:"
warm=$(run)
echo "$warm" | tr ' ' '\n' | sed 's/^/  /'

# The first run against the second: how much making thumbnails costs the window.
figure() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
ratio() { awk -v a="$(figure "$cold" "$1")" -v b="$(figure "$warm" "$1")" 'BEGIN { printf "%.2fx", a / b }'; }
echo "not made / made: p95 frame $(ratio frame_p95_ms), worst frame $(ratio frame_worst_ms)," \
     "first frame with tiles $(ratio first_tiles_ms), jumps p95 $(ratio jump_p95_ms)"
