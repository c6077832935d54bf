#!/usr/bin/env bash
# The service on Redis with `facereel worker` processes on this machine: jobs a minute on the demo
# session (the demo template and photo, the render's default length) with 1, 2 and 3 workers, each
# worker pinned to two cores of its own (taskset), its scaling efficiency (jobs a minute over N times
# one worker's), and the time from a POST to the job's first progress events with an idle worker.
#
#   bench/redis-workers.sh                 # JOBS=6 jobs per worker, LATENCY_RUNS=10
#   CORES="8,9 10,11 12,13" bench/redis-workers.sh
#
# A redis-server (appendfsync everysec), `facereel serve --queue ... --workers 0` and the workers run
# from a temporary folder and are stopped by their process ids at the end. Needs the Release build
# (build/release) and the demo assets (scripts/setup).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
facereel="${FACEREEL:-$here/build/release/src/facereel}"
jobs_per_worker="${JOBS:-6}"
latency_runs="${LATENCY_RUNS:-10}"
read -r -a core_sets <<<"${CORES:-8,9 10,11 12,13}"
front_cores="${FRONT_CORES:-14}"
photo="$here/assets/demo/photo.jpg"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 20000))
web=$((port + 1))
mkdir -p "$work/redis" "$work/store"
taskset -c "$front_cores" redis-server --port "$port" --bind 127.0.0.1 --dir "$work/redis" --appendonly yes \
  --appendfsync everysec --save "" --logfile "$work/redis/log" &
pids+=($!)
sleep 0.5
queue="redis://127.0.0.1:$port"
taskset -c "$front_cores" "$facereel" serve --queue "$queue" --store "$work/store" --workers 0 \
  --listen "127.0.0.1:$web" --max-queued 1000 >"$work/serve.out" 2>"$work/serve.err" &
pids+=($!)
until grep -q listening "$work/serve.out" 2>/dev/null; do sleep 0.1; done
api="http://127.0.0.1:$web/api/jobs"

post() {  # prints the new job's id
  curl -sf -F "photo=@$photo" -F template=template -F 'options={}' "$api" |
    sed -n 's/.*"id":"\([a-z0-9]*\)".*/\1/p'
}
status() { curl -sf "$api/$1" | sed -n 's/.*"status":"\([a-z]*\)".*/\1/p'; }
now_ms() { date +%s%3N; }

worker_pids=()
start_workers() {  # N: workers pinned to the first N core sets
  worker_pids=()
  for ((i = 0; i < $1; i++)); do
    taskset -c "${core_sets[$i]}" "$facereel" worker --queue "$queue" --store "$work/store" --jobs 1 \
      --name "bench-$i" >"$work/worker-$i.out" 2>"$work/worker-$i.err" &
    worker_pids+=($!)
    pids+=($!)
  done
  for ((i = 0; i < $1; i++)); do until grep -q renders "$work/worker-$i.out" 2>/dev/null; do sleep 0.1; done; done
}
stop_workers() {
  for pid in "${worker_pids[@]}"; do kill "$pid"; done
  for pid in "${worker_pids[@]}"; do wait "$pid" || true; done
}

echo "facereel on Redis: demo session jobs, workers on cores ${core_sets[*]}, serve and Redis on $front_cores"
declare -A per_minute
for n in 1 2 3; do
  start_workers "$n"
  post >/dev/null  # warm-up: the page cache and each worker's first child
  sleep 1
  while [[ $(curl -sf "http://127.0.0.1:$web/metrics" | sed -n 's/^facereel_queue_length \([0-9]*\).*/\1/p') != 0 ]]; do sleep 0.2; done
  ids=()
  count=$((n * jobs_per_worker))
  start=$(now_ms)
  for ((j = 0; j < count; j++)); do ids+=("$(post)"); done
  for id in "${ids[@]}"; do
    until [[ $(status "$id") == done ]]; do sleep 0.2; done
  done
  end=$(now_ms)
  per_minute[$n]=$(awk -v c="$count" -v ms="$((end - start))" 'BEGIN { printf "%.2f", c * 60000 / ms }')
  echo "  $n worker(s): $count jobs in $(awk -v ms="$((end - start))" 'BEGIN { printf "%.1f", ms / 1000 }') s = ${per_minute[$n]} jobs a minute"
  stop_workers
done
for n in 2 3; do
  echo "  scaling efficiency with $n workers: $(awk -v a="${per_minute[$n]}" -v b="${per_minute[1]}" -v n="$n" 'BEGIN { printf "%.2f", a / (n * b) }') (goal: 0.85 or more)"
done

# An idle worker: the time from the POST to the first event saying the job runs, and to the first
# rendered frames in the events; the POST's own answer (serve checks the upload: the photo's faces, the
# template) apart from what the queue and the worker add after the 201.
start_workers 1
sleep 1
posts=() running=() frames=()
for ((r = 0; r < latency_runs; r++)); do
  t0=$(now_ms)
  id=$(post)
  t1=$(now_ms)
  first_running="" first_frames=""
  while IFS= read -r line; do
    [[ $line == data:* ]] || continue
    if [[ -z $first_running && $line == *'"status":"running"'* ]]; then first_running=$(($(now_ms) - t1)); fi
    if [[ $line =~ \"frames\":([1-9][0-9]*) ]]; then first_frames=$(($(now_ms) - t1)); break; fi
  done < <(curl -sN "$api/$id/events")
  posts+=($((t1 - t0))) running+=("$first_running") frames+=("$first_frames")
  until [[ $(status "$id") == done ]]; do sleep 0.2; done
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
echo "  POST answered (201, upload checked): median $(median "${posts[@]}") ms of $latency_runs (all: ${posts[*]})"
echo "  201 to the first progress event (running) with an idle worker: median $(median "${running[@]}") ms (all: ${running[*]})"
echo "  POST to that event: median $(median "$(for ((r = 0; r < latency_runs; r++)); do echo $((posts[r] + running[r])); done)") ms (goal: under 200 ms)"
echo "  201 to the first event with rendered frames: median $(median "${frames[@]}") ms (all: ${frames[*]})"
stop_workers
