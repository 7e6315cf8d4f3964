#!/usr/bin/env bash
# Renders every screen and state of the window, in the light and the dark
# theme, into build/screenshots/{light,dark}/ for review. Builds first, makes
# a demo library in a temporary folder (images of varied sizes and
# orientations, short looping videos, some with "-HD" names) and runs the
# screens under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gen="$work/template/Generations"
archive="$work/template/Archive"
mkdir -p "$gen" "$archive"

source_with() {  # source options: "mandelbrot" or "cellauto=rule=30", then more options
  if [[ "$1" == *=* ]]; then echo "$1:$2"; else echo "$1=$2"; fi
}
image() {  # name size source
  ffmpeg -loglevel error -y -f lavfi -i "$(source_with "$3" "s=$2")" -frames:v 1 "$1"
}
video() {  # name size source
  ffmpeg -loglevel error -y -f lavfi -i "$(source_with "$3" "s=$2:r=15")" -t 2 -pix_fmt yuv420p -c:v libx264 "$1"
}
image "$gen/aurora-city.png" 1344x768 "mandelbrot"
image "$gen/portrait-study.jpg" 768x1344 "testsrc2"
image "$gen/square-garden.webp" 1024x1024 "cellauto=rule=110"
image "$gen/desert-night.jpg" 1600x900 "gradients"
image "$gen/tall-tower.png" 720x1280 "rgbtestsrc"
image "$gen/harbour.jpg" 1280x720 "smptehdbars"
image "$gen/forest-path.png" 900x1200 "life=mold=10:ratio=0.3:death_color=#2a6030:life_color=#b0f090"
image "$gen/mosaic.png" 800x800 "yuvtestsrc"
video "$gen/aurora-city-HD.mp4" 1344x768 "mandelbrot"
video "$gen/portrait-study.mp4" 432x768 "testsrc2"
video "$gen/harbour-HD.mp4" 1280x720 "smptehdbars"
video "$gen/square-garden.mp4" 512x512 "cellauto=rule=30"
image "$archive/old-sketch.png" 640x480 "testsrc"
image "$archive/archive-cover.jpg" 480x640 "gradients"
# Dated in the past, so the first scan takes every file.
touch -d '-2 hours' "$gen"/* "$archive"/*

out="build/screenshots"
rm -rf "$out"
mkdir -p "$out"
for theme in light dark; do
  # A fresh copy each time: the run moves items between the libraries.
  rm -rf "$work/demo"
  cp -a "$work/template" "$work/demo"
  xvfb-run -a -s "-screen 0 1600x1000x24" build/tools/screenshots "$work/demo" "$out" "$theme"
done
# The companion's web page, as a phone's browser shows it.
if [ -x build/tests/companion_webhost ] && [ -x /usr/bin/chromium ]; then
  python3 tools/companion_screenshots.py build/tests/companion_webhost "$out"
fi
echo "Screenshots are in $out/light and $out/dark."
