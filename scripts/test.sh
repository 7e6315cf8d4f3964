#!/usr/bin/env bash
# Builds Lumivane and runs the whole test suite. Tests that render run under
# a virtual X display; the others use Qt's offscreen platform (set per test).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
exec xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure --parallel 2 "$@"
