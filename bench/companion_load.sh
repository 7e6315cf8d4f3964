#!/usr/bin/env bash
# Load figures for the companion server, measured from outside over loopback
# (companion_bench serves a library of one 4000x3000 JPEG and a 1 GiB video):
#   - wrk against the thumbnail route: requests per second
#   - the whole 1 GiB video as one range, streamed to curl: throughput and the
#     server's memory growth (peak resident set after, minus resident set before)
#   - the same range from nginx serving the same file, if nginx is installed
# Prints the median of RUNS runs of each.
#
#   bench/companion_load.sh [SECONDS per wrk run, default 10] [RUNS, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
runs="${2:-5}"
port="${LUMIVANE_BENCH_PORT:-52790}"
nginx_port=$((port + 1))

bash scripts/install-deps.sh --bench
bash scripts/build.sh > /dev/null

work="$(mktemp -d)"
chmod 755 "$work"  # nginx's workers read the library as another user
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2> /dev/null || true
  [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mib_per_s() { awk '{ printf "%.0f\n", $1 / 1048576 }'; }
status_kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$server/status"; }

build/bench/companion_bench make "$work/lib"
build/bench/companion_bench serve "$work/lib" "$port" > "$work/serve.log" &
server=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/serve.log" && break; sleep 0.2; done
grep -q '^ready$' "$work/serve.log" || { cat "$work/serve.log"; exit 1; }
token="$(sed -n 's/^token=//p' "$work/serve.log")"
thumbnail="http://127.0.0.1:$port$(sed -n 's/^thumbnail=//p' "$work/serve.log")"
video="http://127.0.0.1:$port$(sed -n 's/^video=//p' "$work/serve.log")"
cat "$work/lib/clip.mp4" > /dev/null  # both servers read the file from the page cache

range() {  # URL [curl arguments]: bytes per second for the whole file as one range
  local url="$1"
  shift
  local answer
  answer="$(curl -s -o /dev/null -r 0-1073741823 -w '%{http_code} %{size_download} %{speed_download}' "$@" "$url")"
  set -- $answer
  [ "$1" = 206 ] && [ "$2" = 1073741824 ] || { echo "unexpected answer: $answer" >&2; exit 1; }
  echo "$3"
}

rss_before="$(status_kib VmRSS)"
video_speeds="$(for _ in $(seq "$runs"); do range "$video" -H "Authorization: Bearer $token"; done)"
growth_kib=$(($(status_kib VmHWM) - rss_before))

# 16 connections: every request opens a new one, and the server takes at
# most 32 at once from one address, counting those still closing.
wrk_rates=""
for _ in $(seq "$runs"); do
  out="$(wrk -t1 -c16 -d"${seconds}s" -H "Authorization: Bearer $token" "$thumbnail")"
  if grep -q -E 'Non-2xx|Socket errors' <<< "$out"; then echo "$out" >&2; fi
  wrk_rates+="$(awk '/^Requests\/sec:/ { print $2 }' <<< "$out")"$'\n'
done

echo "thumbnail route, wrk -t1 -c16 -d${seconds}s: $(echo -n "$wrk_rates" | median) requests/s (median of $runs)"
echo "1 GiB video range: $(echo "$video_speeds" | median | mib_per_s) MiB/s (median of $runs), server memory growth $(awk -v k="$growth_kib" 'BEGIN { printf "%.1f", k / 1024 }') MiB"

if command -v nginx > /dev/null; then
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" << CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  sendfile on;
  server { listen 127.0.0.1:$nginx_port; root $work/lib; }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon on;'
  for _ in $(seq 50); do [ -f "$work/nginx/nginx.pid" ] && break; sleep 0.1; done
  nginx_speeds="$(for _ in $(seq "$runs"); do range "http://127.0.0.1:$nginx_port/clip.mp4"; done)"
  echo "1 GiB video range from nginx (sendfile on): $(echo "$nginx_speeds" | median | mib_per_s) MiB/s (median of $runs)"
fi
