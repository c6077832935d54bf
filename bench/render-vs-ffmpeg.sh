#!/usr/bin/env bash
# How far facereel is from a plain transcode of the same template, on all cores and on two.
#
# Sessions, each rendered by the Release build of facereel and, right after, transcoded by ffmpeg
# alone to the same size, frame rate and duration with the encoder settings a render uses by default
# (libx264 "superfast" at constant quality 23, a key frame every 3 s; the sound as the render has it),
# so that both see the same load on a shared machine:
#   demo       the demo template (320 x 240, 30 fps), an 11-second session recorded at 720 x 1280;
#   720p       a 1280 x 720, 24 fps clip of 10 s with two faces, rendered at its own size;
#   1080x1920  a phone's portrait clip, 30 fps, 10 s, with its sound: three faces of several sizes
#              (the largest some 500 px wide, the smallest 150) under a slow pan and zoom;
#   1920x1080  the same as landscape: six faces of a group at a table;
#   720p-large a 1280 x 720, 24 fps clip of 10 s with its sound: three large faces (250-300 px) under a
#              slow zoom.
# The clips are made once from photos of dlib's examples into build/bench-clips. The last three are
# rendered as a user types it, with every default (`render -t CLIP -s PHOTO -o OUT`: the whole clip at
# its own size and frame rate, its own sound copied), and their transcode copies the sound too.
# Each pair runs on every core this shell may use (run the script under `taskset -c 0-12` to leave
# cores out) and pinned to two (`taskset -c 0,1`, or TWO_CORES), RUNS times (default 3), alternating,
# and the script prints the median with the spread. Then the start-up: the wall time of composing one
# frame (`facereel preview --frames 1`) with a warm disk cache and a made model copy, with its stages
# (libraries, checks, set-up, the photo's face, the first frame). Figures: wall times, their ratio,
# speed against real time, CPU time (all threads, start-up included) per recorded frame, peak resident
# memory; each checked against the targets below.
#
#   bench/render-vs-ffmpeg.sh                       # exit status 1 when a target is missed
#   RUNS=5 bench/render-vs-ffmpeg.sh demo 1080x1920 # only these sessions
#   FACEREEL=/path/to/facereel bench/render-vs-ffmpeg.sh   # another build, side by side
#   STARTUP=0 bench/render-vs-ffmpeg.sh 720p-large  # without the start-up
#
# Needs the demo assets (scripts/setup) and the packages scripts/setup installs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Targets.
demo_max_ratio=1.5     # facereel wall / ffmpeg wall, all cores
demo_min_realtime=2.0  # recorded seconds per wall second, two cores
hd_max_ratio=2.0
hd_min_realtime=1.5
phone_max_ratio=1.4  # 1080 x 1920 and 1920 x 1080
phone_min_realtime=1.0
large_max_ratio=1.6  # 1280 x 720 with large faces
large_min_realtime=2.0
max_peak_mb=400
max_startup=0.3  # seconds to the first composed frame

runs=${RUNS:-3}
if (($#)); then sessions=("$@"); else sessions=(demo 720p 1080x1920 1920x1080 720p-large); fi
two_cores=(taskset -c "${TWO_CORES:-0,1}")

# A render's default encoder settings (src/app/output_options.cpp, src/recording): libx264
# "superfast" at constant quality 23, a key frame every 3 s, 64 kbit/s of AAC per channel when the
# sound is encoded.
video_quality=(-preset superfast -crf 23)
keyframe_seconds=3
audio_bitrate=128k

song=assets/demo/song.m4a
photo=assets/demo/photo.jpg
for f in assets/demo/template.mp4 "$song" "$photo"; do
  [[ -r $f ]] || { echo "render-vs-ffmpeg: $f is missing: run scripts/setup first" >&2; exit 2; }
done
for tool in /usr/bin/time taskset ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "render-vs-ffmpeg: $tool is missing: run scripts/setup" >&2; exit 2; }
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# FACEREEL names another build to measure; otherwise the Release build, configured once and built
# incrementally (a no-op when the binary is up to date). Build output is only shown when it fails.
facereel=${FACEREEL:-}
if [[ -z $facereel ]]; then
  facereel=build/release/src/facereel
  if [[ ! -f build/release/CMakeCache.txt ]] && ! cmake --preset release >"$tmp/build.log" 2>&1; then
    cat "$tmp/build.log" >&2
    exit 2
  fi
  if ! cmake --build --preset release --target facereel >"$tmp/build.log" 2>&1; then
    cat "$tmp/build.log" >&2
    exit 2
  fi
fi

# The 720p template: two faces that pan and zoom slowly, from one of dlib's example photos.
clips=build/bench-clips
hd_template="$clips/two-faces-1280x720-24fps-10s.mp4"
if [[ ! -s $hd_template ]]; then
  mkdir -p "$clips"
  ffmpeg -nostdin -v error -y -loop 1 -framerate 24 -i /usr/share/doc/libdlib19.1/examples/faces/2008_001009.jpg \
    -vf "crop=360:300:0:20,scale=1728:1440:flags=lanczos,pad=2560:1440:(ow-iw)/2:0:color=black,zoompan=z='1.08+0.06*sin(2*PI*on/120)':x='(iw-iw/zoom)/2+60*sin(2*PI*on/96)':y='(ih-ih/zoom)/2+20*sin(2*PI*on/150)':d=1:s=1280x720:fps=24,format=yuv420p" \
    -frames:v 240 -c:v libx264 -preset veryfast -crf 20 "$hd_template.partial.mp4"
  mv "$hd_template.partial.mp4" "$hd_template"
fi

# make_clip FILE PHOTO CROP SCALED SIZE FPS: 10 s of a crop of one of dlib's example photos, scaled
# up and then panned and zoomed slowly, with the demo song looped under it.
make_clip() {
  local file=$1 photo=$2 crop=$3 scaled=$4 size=$5 fps=$6
  [[ -s $file ]] && return
  mkdir -p "$clips"
  ffmpeg -nostdin -v error -y -loop 1 -framerate "$fps" -i "/usr/share/doc/libdlib19.1/examples/faces/$photo" \
    -stream_loop -1 -i "$song" -filter_complex "[0:v]crop=$crop,scale=$scaled:flags=lanczos,zoompan=z='1.04+0.04*sin(2*PI*on/200)':x='(iw-iw/zoom)/2+40*sin(2*PI*on/150)':y='(ih-ih/zoom)/2+30*sin(2*PI*on/240)':d=1:s=$size:fps=$fps,format=yuv420p[v]" \
    -map '[v]' -map 1:a -frames:v $((fps * 10)) -t 10 -c:v libx264 -preset veryfast -crf 20 -c:a aac -b:a 128k \
    "$file.partial.mp4"
  mv "$file.partial.mp4" "$file"
}
portrait_template="$clips/three-faces-1080x1920-30fps-10s.mp4"
landscape_template="$clips/six-faces-1920x1080-30fps-10s.mp4"
large_template="$clips/three-large-faces-1280x720-24fps-10s.mp4"
make_clip "$portrait_template" bald_guys.jpg 700:1244:1286:0 1296:2304 1080x1920 30
make_clip "$landscape_template" 2008_002470.jpg 500:281:0:30 2304:1296 1920x1080 30
make_clip "$large_template" 2008_002079.jpg 240:135:0:105 1536:864 1280x720 24

# "Elapsed (wall clock) time (h:mm:ss or m:ss): 0:12.34" -> seconds.
wall_seconds() {
  sed -n 's/^\s*Elapsed (wall clock) time.*): //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.3f", s }'
}
cpu_seconds() {
  awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.3f", s }' "$1"
}
peak_mb() {
  sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1" | awk '{ printf "%.1f", $1 / 1024 }'
}
probe() {  # probe FILE ENTRY: a stream or format entry of the first video stream
  ffprobe -v error -select_streams v:0 -show_entries "$2" -of default=noprint_wrappers=1:nokey=1 "$1" | head -1
}
# "median (min-max)" of the numbers given.
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}
median() { spread "$@" | cut -d' ' -f1; }

# session NAME CORES: renders and transcodes RUNS times; leaves figures in $tmp/NAME-CORES.*
session() {
  local name=$1 cores=$2 pin=()
  [[ $cores == 2 ]] && pin=("${two_cores[@]}")
  local args template size fit sound=(-map 1:a:0 -c:a aac -b:a "$audio_bitrate" -ar 48000 -ac 2)
  case $name in
    demo)
      template=assets/demo/template.mp4
      args=(demo -q --length 11 --size 720x1280)
      size=720x1280
      ;;
    720p)
      template=$hd_template
      args=(render -q --video "$template" --photo "$photo" --audio "$song" --length 11 --size 1280x720)
      size=1280x720
      ;;
    1080x1920 | 1920x1080 | 720p-large)
      case $name in
        1080x1920) template=$portrait_template ;;
        1920x1080) template=$landscape_template ;;
        *) template=$large_template ;;
      esac
      args=(render -q -t "$template" -s "$photo" -y)
      size=$(probe "$template" stream=width)x$(probe "$template" stream=height)
      sound=(-map 0:a:0 -c:a copy)
      ;;
    *)
      echo "render-vs-ffmpeg: no session $name (demo, 720p, 1080x1920, 1920x1080, 720p-large)" >&2
      exit 2
      ;;
  esac
  local width=${size%x*} height=${size#*x}
  # The compositor spans the screen's width with the frame and centres it, black above and below.
  fit="scale=${width}:${height}:force_original_aspect_ratio=decrease:flags=bilinear"
  fit+=",pad=${width}:${height}:(ow-iw)/2:(oh-ih)/2:color=black,format=yuv420p"
  local fr=() ff=() cpu=() peak=() rec fps frames gop
  for ((i = 0; i < runs; ++i)); do
    rm -f "$tmp/out.mp4"
    /usr/bin/time -v -o "$tmp/fr.time" "${pin[@]}" "$facereel" "${args[@]}" -o "$tmp/out.mp4" >/dev/null
    rec=$(ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "$tmp/out.mp4")
    fps=$(probe "$tmp/out.mp4" stream=r_frame_rate)
    frames=$(probe "$tmp/out.mp4" stream=nb_frames)
    gop=$(awk -v r="$fps" -v k="$keyframe_seconds" 'BEGIN { split(r, f, "/"); printf "%d", k * f[1] / (f[2] ? f[2] : 1) }')
    /usr/bin/time -v -o "$tmp/ff.time" "${pin[@]}" ffmpeg -nostdin -v error -y -i "$template" -i "$song" \
      -t "$rec" -map 0:v:0 -vf "$fit" -r "$fps" -c:v libx264 "${video_quality[@]}" -g "$gop" \
      "${sound[@]}" "$tmp/ff.mp4"
    fr+=("$(wall_seconds "$tmp/fr.time")")
    ff+=("$(wall_seconds "$tmp/ff.time")")
    cpu+=("$(awk -v c="$(cpu_seconds "$tmp/fr.time")" -v n="$frames" 'BEGIN { printf "%.2f", 1000 * c / n }')")
    peak+=("$(peak_mb "$tmp/fr.time")")
  done
  local ratio=() speed=()
  for ((i = 0; i < runs; ++i)); do
    ratio+=("$(awk -v a="${fr[i]}" -v b="${ff[i]}" 'BEGIN { printf "%.3f", a / b }')")
    speed+=("$(awk -v a="${fr[i]}" -v r="$rec" 'BEGIN { printf "%.3f", r / a }')")
  done
  printf '%-10s %-4s %6.2f s %-6s %-18s %-18s %-18s %-18s %-18s %s\n' "$name" "$cores" "$rec" "${fps%/1}" \
    "$(spread "${fr[@]}")" "$(spread "${ff[@]}")" "$(spread "${ratio[@]}")" "$(spread "${speed[@]}")" \
    "$(spread "${cpu[@]}")" "$(spread "${peak[@]}")"
  median "${ratio[@]}" >"$tmp/$name-$cores.ratio"
  median "${speed[@]}" >"$tmp/$name-$cores.speed"
  printf '%s\n' "${peak[@]}" | sort -g | tail -1 >"$tmp/$name-$cores.peak"
}

echo "render-vs-ffmpeg: $runs runs of each; load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
printf '%-10s %-4s %8s %-6s %-18s %-18s %-18s %-18s %-18s %s\n' session cores recorded fps \
  "facereel s" "ffmpeg s" "ratio" "x real time" "CPU ms/frame" "peak MB"
for name in "${sessions[@]}"; do
  for cores in all 2; do session "$name" "$cores"; done
done

# Start-up: one composed frame of the demo template, after a first run has warmed the disk cache and
# made the model's compact copy. Beside the whole run, its stages as `-v` times them from the start of
# facereel's own code, and the time the program takes to load its libraries and end (a --version run).
startup=()
if [[ ${STARTUP:-1} != 0 ]]; then
  "$facereel" preview --frames 1 >/dev/null 2>&1
  startup=() loaded=() checked=() started=() face=() composed=()
  stage() { sed -n "s/^facereel: *\([0-9.]*\) s  $2.*/\1/p" "$1" | head -1; }
  for ((i = 0; i < runs; ++i)); do
    /usr/bin/time -v -o "$tmp/st.time" "$facereel" preview --frames 1 -v >/dev/null 2>"$tmp/st.log"
    startup+=("$(wall_seconds "$tmp/st.time")")
    checked+=("$(stage "$tmp/st.log" template)")
    started+=("$(stage "$tmp/st.log" "session started")")
    face+=("$(stage "$tmp/st.log" "face found")")
    composed+=("$(stage "$tmp/st.log" "first frame composed")")
    /usr/bin/time -v -o "$tmp/v.time" "$facereel" --version >/dev/null 2>&1
    loaded+=("$(wall_seconds "$tmp/v.time")")
  done
  echo "start-up to the first composed frame (warm cache): $(spread "${startup[@]}") s"
  echo "  libraries loaded and unloaded (--version): $(spread "${loaded[@]}") s; then, from facereel's start:"
  echo "  template checked $(spread "${checked[@]}"), session started $(spread "${started[@]}"), face found in the photo $(spread "${face[@]}"), first frame composed $(spread "${composed[@]}") s"
fi
echo "render-vs-ffmpeg: load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

missed=0
check() {  # check LABEL VALUE OP LIMIT
  if awk -v v="$2" -v l="$4" -v op="$3" 'BEGIN { exit !(op == "<=" ? v <= l : op == ">=" ? v >= l : v < l) }'; then
    printf '  %-44s %8.2f %s %-5s ok\n' "$1" "$2" "$3" "$4"
  else
    printf '  %-44s %8.2f %s %-5s MISSED\n' "$1" "$2" "$3" "$4"
    missed=1
  fi
}
echo "targets (medians; peak: the largest of all runs):"
for name in "${sessions[@]}"; do
  case $name in
    demo) maxr=$demo_max_ratio minrt=$demo_min_realtime ;;
    720p) maxr=$hd_max_ratio minrt=$hd_min_realtime ;;
    720p-large) maxr=$large_max_ratio minrt=$large_min_realtime ;;
    *) maxr=$phone_max_ratio minrt=$phone_min_realtime ;;
  esac
  check "$name: ratio to ffmpeg, all cores" "$(cat "$tmp/$name-all.ratio")" "<=" "$maxr"
  check "$name: times real time, 2 cores" "$(cat "$tmp/$name-2.speed")" ">=" "$minrt"
  check "$name: peak memory (MB)" "$(sort -g "$tmp/$name"-*.peak | tail -1)" "<" "$max_peak_mb"
done
((${#startup[@]})) && check "start-up (s)" "$(median "${startup[@]}")" "<=" "$max_startup"
exit "$missed"
