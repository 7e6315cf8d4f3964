#!/usr/bin/env bash
# Builds the HTTP parsing fuzz target with clang, libFuzzer, AddressSanitizer
# and UBSan, and runs it for SECONDS (default 60). New inputs it finds are kept
# in build-fuzz/corpus; a crashing input is written to build-fuzz/ and the
# script fails. Further arguments go to libFuzzer (e.g. -jobs=2 -workers=2).
#
#   bench/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash scripts/install-deps.sh --bench
cmake -S bench/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz --parallel 2
mkdir -p build-fuzz/corpus
cd build-fuzz
exec ./http_fuzz -max_total_time="$seconds" -max_len=20000 -print_final_stats=1 "$@" corpus ../bench/fuzz/corpus
