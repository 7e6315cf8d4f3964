#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the application
# alone (no tests, no benchmarks) with optimisation into build-package/, and
# makes build-package/lumivane_<version>_amd64.deb with cpack.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMIVANE_BUILD_TESTS=OFF -DLUMIVANE_BUILD_BENCH=OFF
cmake --build build-package --parallel 2
(cd build-package && cpack -G DEB)
ls -1 "$PWD"/build-package/lumivane_*_amd64.deb
