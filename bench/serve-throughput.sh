#!/usr/bin/env bash
# Jobs per minute of `facereel serve` for several worker counts, and how quickly a status call is
# answered while every worker renders.
#
# For each worker count W: a fresh server (`--workers W`, its own data folder) on a free loopback port;
# JOBS_PER_WORKER x W jobs (at least 4) of the demo session (the demo template, the demo photo, its whole
# length) posted at once; the wall time from the first post to the last job done gives jobs a minute.
# Meanwhile `GET /api/jobs/{id}` is timed every 0.1 s, the calls made while /metrics shows W jobs
# running counted for the latency figures (median, 99th percentile, slowest). The server is stopped by
# its process id.
#
#   bench/serve-throughput.sh                 # workers 1 2 4 and the usable cores
#   taskset -c 0,1 bench/serve-throughput.sh 1 2 4
#   JOBS_PER_WORKER=4 LENGTH=4 bench/serve-throughput.sh 1 2
#   TEMPLATE=clip.mp4 bench/serve-throughput.sh 1 4 13   # jobs on a template file of one's own, uploaded
#
# Needs the demo assets (scripts/setup), curl and the Release build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
facereel="${FACEREEL:-$here/build/release/src/facereel}"
per_worker="${JOBS_PER_WORKER:-3}"
length="${LENGTH:-auto}"
cores=$(nproc)
counts=("$@")
((${#counts[@]})) || counts=(1 2 4 "$cores")
photo="$here/assets/demo/photo.jpg"
# The library's demo template by name, or a file uploaded with every job.
template_field="template=template"
[[ -n "${TEMPLATE:-}" ]] && template_field="template=@$(realpath "$TEMPLATE")"
if [[ "$length" == auto ]]; then options='{"length": "auto"}'; else options="{\"length\": $length}"; fi

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }

printf "%s cores usable; %s, demo photo, length %s\n" "$cores" "${TEMPLATE:-demo template}" "$length"
printf "%8s %5s %9s %9s %13s %13s %13s %7s\n" workers jobs seconds jobs/min "status p50 ms" "status p99 ms" "status max ms" calls
for workers in "${counts[@]}"; do
  jobs=$((per_worker * workers))
  ((jobs >= 4)) || jobs=4
  data="$work/data-$workers"
  FACEREEL_ASSETS="$here/assets" "$facereel" serve --listen 127.0.0.1:0 --data "$data" --workers "$workers" \
    --max-queued 1000 >"$work/out" 2>"$work/err" &
  server_pid=$!
  for _ in $(seq 100); do grep -q "listening on" "$work/out" && break; sleep 0.1; done
  url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/out")
  start=$(now)
  # Posted at once, eight at a time, as many clients would.
  seq "$jobs" | xargs -P 8 -I{} curl -sf -o "$work/posted-{}" -F photo=@"$photo" -F "$template_field" \
    -F "options=$options" "$url/api/jobs"
  first=$(sed -n 's/.*"id":"\([a-z0-9]*\)".*/\1/p' "$work/posted-1")
  : >"$work/latency"
  while :; do
    took=$(curl -s -o /dev/null -w '%{time_total}' "$url/api/jobs/$first")
    metrics=$(curl -s "$url/metrics")
    grep -q "^facereel_jobs{status=\"running\"} $workers\$" <<<"$metrics" && echo "$took" >>"$work/latency"
    grep -q '^facereel_queue_length 0$' <<<"$metrics" && grep -q '^facereel_jobs{status="running"} 0$' <<<"$metrics" && break
    sleep 0.1
  done
  done_jobs=$(curl -s "$url/metrics" | sed -n 's/^facereel_jobs{status="done"} //p')
  if ((done_jobs != jobs)); then
    echo "only $done_jobs of $jobs jobs are done:" >&2
    for posted in "$work"/posted-*; do
      curl -s "$url/api/jobs/$(sed -n 's/.*"id":"\([a-z0-9]*\)".*/\1/p' "$posted")" >&2
      echo >&2
    done
    exit 1
  fi
  seconds=$(echo "$(now) - $start" | bc -l)
  kill "$server_pid"
  wait "$server_pid" || true
  server_pid=""
  sort -g "$work/latency" | awk -v w="$workers" -v j="$jobs" -v s="$seconds" '
    { v[NR] = $1 * 1000 }
    END {
      p50 = NR ? v[int((NR + 1) * 0.5)] : 0; p99 = NR ? v[int(NR * 0.99) > 0 ? int(NR * 0.99) : 1] : 0; mx = NR ? v[NR] : 0
      printf "%8d %5d %9.1f %9.1f %13.1f %13.1f %13.1f %7d\n", w, j, s, j * 60 / s, p50, p99, mx, NR
    }'
done
