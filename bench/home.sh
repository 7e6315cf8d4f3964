# Sourced by the benchmarks that start the application on a library of their
# own. `bench_library DEFAULT_RUNS DEFAULT_SIZE [RUNS] [SIZE] [uuid]` builds
# the project, sets `runs` (RUNS or DEFAULT_RUNS) and `work` (a temporary
# folder, removed on exit), makes and indexes a library of SIZE items
# (DEFAULT_SIZE when not given; files named by UUIDs with `uuid`) in
# $work/library and, with make_home, a home for it in $work.
bench_library() {
  runs="${3:-$1}"
  local size="${4:-$2}" names="${5:-}"
  bash scripts/build.sh > /dev/null
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  build/bench/scan_bench make "$size" "$work/library" $names > /dev/null
  build/bench/scan_bench scan "$work/library" > /dev/null
  make_home "$work" "$work/library"
}

# make_home WORK LIBRARY makes a home in WORK (data, config and runtime
# folders) whose one library, already indexed, is the folder LIBRARY, active,
# with the terms accepted; the application is pointed at it by HOME,
# XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR set to WORK, WORK/data,
# WORK/config and WORK/runtime.
make_home() {
  local work=$1 library=$2
  mkdir -p "$work/data/Lumivane" "$work/config/Lumivane" "$work/runtime"
  chmod 700 "$work/runtime"
  printf '[{"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","name":"library","path":"%s","lastOpened":800000000}]' \
    "$library" > "$work/data/Lumivane/libraries.json"
  printf '[General]\nacceptedTermsVersion=1.0\n' > "$work/config/Lumivane/Lumivane.conf"
}
