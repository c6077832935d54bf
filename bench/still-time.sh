#!/usr/bin/env bash
# The time `facereel still` takes for one frame of the 720p template (1280 x 720, 24 fps, 10 s, H.264):
# wall time of the whole command, from start to the PNG written, at three times into the clip, RUNS
# runs each (default 5), on the cores given (default: 0,1, kept for timings). Two encodings of it: the
# one bench/render-vs-ffmpeg.sh makes, whose only key frame is the first (x264's default interval of
# 250 frames is longer than the clip), so a seek decodes every frame before the one wanted; and one with
# a key frame every 2 s, as phones and editors write them.
#
#   bench/still-time.sh                 # taskset -c 0,1
#   CORES=2-14 RUNS=3 bench/still-time.sh
set -euo pipefail
cd "$(dirname "$0")/.."
facereel=${FACEREEL:-build/release/src/facereel}
runs=${RUNS:-5}
cores=${CORES:-0,1}
faces=/usr/share/doc/libdlib19.1/examples/faces

# The same 720p template as bench/render-vs-ffmpeg.sh makes.
clips=build/bench-clips
hd_template="$clips/two-faces-1280x720-24fps-10s.mp4"
if [[ ! -s $hd_template ]]; then
  mkdir -p "$clips"
  ffmpeg -nostdin -v error -y -loop 1 -framerate 24 -i "$faces/2008_001009.jpg" \
    -vf "crop=360:300:0:20,scale=1728:1440:flags=lanczos,pad=2560:1440:(ow-iw)/2:0:color=black,zoompan=z='1.08+0.06*sin(2*PI*on/120)':x='(iw-iw/zoom)/2+60*sin(2*PI*on/96)':y='(ih-ih/zoom)/2+20*sin(2*PI*on/150)':d=1:s=1280x720:fps=24,format=yuv420p" \
    -frames:v 240 -c:v libx264 -preset veryfast -crf 20 "$hd_template.partial.mp4"
  mv "$hd_template.partial.mp4" "$hd_template"
fi
gop_template="$clips/two-faces-1280x720-24fps-10s-gop2s.mp4"
if [[ ! -s $gop_template ]]; then
  ffmpeg -nostdin -v error -y -i "$hd_template" -c:v libx264 -preset veryfast -crf 20 -g 48 "$gop_template.partial.mp4"
  mv "$gop_template.partial.mp4" "$gop_template"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One run first, so that the photo's faces and the landmark model's copy are in the user's cache, as
# on every run after a user's first.
"$facereel" still -t "$hd_template" -s "$faces/Tom_Cruise_avp_2014_4.jpg" --at 1 -o "$out/warm.png" -y >/dev/null
for template in "$hd_template" "$gop_template"; do
for at in 1 5 9.5; do
  times=()
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s.%N)
    taskset -c "$cores" "$facereel" still -t "$template" -s "$faces/Tom_Cruise_avp_2014_4.jpg" --at "$at" \
      -o "$out/still.png" -y >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  median=$(echo "$sorted" | awk -v n="$runs" 'NR == int((n + 1) / 2)')
  echo "$(basename "$template"): still --at $at on cores $cores: median $median s (of $runs: $(echo "$sorted" | head -1) to $(echo "$sorted" | tail -1))"
done
done
