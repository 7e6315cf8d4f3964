#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan,
# and runs one for SECONDS (default 60): TARGET "http" (the default) over the
# companion server's request parsing, "png" over the thumbnails' PNG reader.
# New inputs it finds are kept in build-fuzz/corpus-TARGET; a crashing input
# is written to build-fuzz/ and the script fails. Further arguments go to
# libFuzzer (e.g. -jobs=2 -workers=2).
#
#   bench/fuzz.sh 600
#   bench/fuzz.sh 600 png
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
target=http
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  target="$1"
  shift
fi
case "$target" in
  http) max_len=20000 seeds=corpus ;;
  png) max_len=65536 seeds=corpus-png ;;
  *) echo "unknown fuzz target: $target (http or png)" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh --bench
cmake -S bench/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz --parallel 2
mkdir -p "build-fuzz/corpus-$target"
cd build-fuzz
exec "./${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 "$@" \
  "corpus-$target" "../bench/fuzz/$seeds"
