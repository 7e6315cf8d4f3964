#!/usr/bin/env bash
# Tries the Grok import by hand against the local favourites site: builds what
# is missing, starts build/tests/fixtures/lumivane-favsite on a free port on
# 127.0.0.1, and starts Lumivane with LUMIVANE_IMPORT_URL pointing at it.
#   scripts/import-demo.sh          the page whose posts are in its markup
#   scripts/import-demo.sh --json   the page whose posts are only in the JSON it fetches
# The site stops when the application quits.
set -euo pipefail
cd "$(dirname "$0")/.."

layout=""
case "${1:-}" in
  "") ;;
  --json) layout="?layout=json" ;;
  *) echo "usage: $0 [--json]" >&2; exit 2 ;;
esac

if [ ! -f build/build.ninja ]; then
  bash scripts/build.sh
else
  cmake --build build --target lumivane lumivane-favsite
fi

address_file="$(mktemp)"
site_pid=""
cleanup() {
  if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; fi
  rm -f "$address_file"
}
trap cleanup EXIT

build/tests/fixtures/lumivane-favsite --port 0 > "$address_file" &
site_pid=$!
for _ in $(seq 1 100); do
  [ -s "$address_file" ] && break
  if ! kill -0 "$site_pid" 2>/dev/null; then echo "the favourites site did not start" >&2; exit 1; fi
  sleep 0.1
done
page="$(head -n 1 "$address_file")${layout}"
[ -n "$page" ] || { echo "the favourites site printed no address" >&2; exit 1; }
echo "Favourites site: $page"

export LUMIVANE_IMPORT_URL="$page"
# The web engine refuses its sandbox as root; and it need not call home.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-background-networking}"
status=0
build/bin/lumivane || status=$?
exit "$status"
