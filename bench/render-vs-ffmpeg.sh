#!/usr/bin/env bash
# How far the demo render is from a plain transcode of the same template clip.
#
# Renders the demo session (720 x 1280) with the Release build of facereel, then transcodes the demo's
# template clip to the same size and duration with ffmpeg alone: decode, letterbox the frame across
# the width as the compositor fits it, libx264 with the recorder's settings, the demo song as AAC.
# Both runs are timed with /usr/bin/time -v. Prints the two wall times, their ratio, facereel's speed
# against real time and the peak memory, and checks them against the targets below.
#
#   bench/render-vs-ffmpeg.sh          # exit status 1 when a target is missed
#
# Needs the demo assets (scripts/setup) and the packages scripts/setup installs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Targets.
min_realtime=2.0     # recorded seconds per wall second
max_ratio=3.0        # facereel wall time / ffmpeg wall time
max_peak_mb=500      # facereel's peak resident memory

width=720
height=1280
# The recorder's encoder settings (src/recording): libx264 "superfast" at 5184 kbit/s, a key frame
# every 3 s at 30 fps, 64 kbit/s of AAC per channel.
video_bitrate=5184k
gop=90
fps=30
audio_bitrate=128k

template=assets/demo/template.mp4
song=assets/demo/song.m4a
for f in "$template" "$song" assets/demo/photo.jpg; do
  [[ -r $f ]] || { echo "render-vs-ffmpeg: $f is missing: run scripts/setup first" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "render-vs-ffmpeg: /usr/bin/time is missing: run scripts/setup" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Configured once; the build is incremental, a no-op when the binary is up to date. Its output is only
# shown when it fails, so that the figures stay readable.
facereel=build/release/src/facereel
if [[ ! -f build/release/CMakeCache.txt ]] && ! cmake --preset release >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log" >&2
  exit 2
fi
if ! cmake --build --preset release --target facereel >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log" >&2
  exit 2
fi

# "Elapsed (wall clock) time (h:mm:ss or m:ss): 0:12.34" -> seconds.
wall_seconds() {
  sed -n 's/^\s*Elapsed (wall clock) time.*): //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.3f", s }'
}
peak_mb() {
  sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1" | awk '{ printf "%.1f", $1 / 1024 }'
}
duration_of() {
  ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "$1"
}

echo "render-vs-ffmpeg: rendering the demo with facereel ..." >&2
/usr/bin/time -v -o "$tmp/facereel.time" "$facereel" demo -q --size "${width}x${height}" -o "$tmp/out.mp4" \
  >/dev/null
recorded=$(duration_of "$tmp/out.mp4")

# The compositor spans the screen's width with the frame and centres it, black above and below.
fit="scale=${width}:${height}:force_original_aspect_ratio=decrease:flags=bilinear"
fit+=",pad=${width}:${height}:(ow-iw)/2:(oh-ih)/2:color=black,format=yuv420p"
echo "render-vs-ffmpeg: transcoding $template with ffmpeg for ${recorded} s ..." >&2
/usr/bin/time -v -o "$tmp/ffmpeg.time" ffmpeg -nostdin -v error -y -i "$template" -i "$song" -t "$recorded" \
  -map 0:v:0 -map 1:a:0 -vf "$fit" -r "$fps" -c:v libx264 -preset superfast -b:v "$video_bitrate" -g "$gop" \
  -c:a aac -b:a "$audio_bitrate" -ar 48000 -ac 2 "$tmp/ffmpeg.mp4"
transcoded=$(duration_of "$tmp/ffmpeg.mp4")

fr_wall=$(wall_seconds "$tmp/facereel.time")
ff_wall=$(wall_seconds "$tmp/ffmpeg.time")
fr_peak=$(peak_mb "$tmp/facereel.time")
ff_peak=$(peak_mb "$tmp/ffmpeg.time")

awk -v fr="$fr_wall" -v ff="$ff_wall" -v rec="$recorded" -v trans="$transcoded" -v frp="$fr_peak" \
  -v ffp="$ff_peak" -v minrt="$min_realtime" -v maxratio="$max_ratio" -v maxmb="$max_peak_mb" '
  function verdict(ok) { if (!ok) missed = 1; return ok ? "ok" : "MISSED" }
  BEGIN {
    ratio = ff > 0 ? fr / ff : 0
    speed = fr > 0 ? rec / fr : 0
    printf "recorded (facereel):   %8.2f s\n", rec
    printf "transcoded (ffmpeg):   %8.2f s\n", trans
    printf "facereel wall time:    %8.2f s\n", fr
    printf "ffmpeg wall time:      %8.2f s\n", ff
    printf "ratio facereel/ffmpeg: %8.2f x   (target <= %.1f: %s)\n", ratio, maxratio, verdict(ratio <= maxratio)
    printf "facereel speed:        %8.2f x real time (target >= %.1f: %s)\n", speed, minrt, verdict(speed >= minrt)
    printf "facereel peak memory:  %8.1f MB  (target < %d: %s)\n", frp, maxmb, verdict(frp < maxmb)
    printf "ffmpeg peak memory:    %8.1f MB\n", ffp
    exit missed
  }'
