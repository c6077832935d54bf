#!/usr/bin/env bash
# Peak memory of a render whose photo is a 12000 x 16990 JPEG (204 megapixels, as a phone's 200 MP
# camera writes it): the photo is decoded scaled down while it is decoded, so the whole run stays
# under LIMIT_MB (default 500). The photo is a face photo of dlib's examples scaled up by ffmpeg, made
# in a scratch folder and removed at the end; the peak is /usr/bin/time -v's maximum resident size.
#
#   bench/photo-memory.sh                 # exit status 1 when the peak passes the limit
#   FACEREEL=/path/to/facereel bench/photo-memory.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
facereel="${FACEREEL:-build/release/src/facereel}"
limit_mb="${LIMIT_MB:-500}"
faces="$(dpkg -L libdlib19.1 | grep '/faces/2009_004587.jpg$')"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

ffmpeg -loglevel error -i "$faces" -vf scale=12000:16990:flags=bicubic -c:v mjpeg -pix_fmt yuvj420p -q:v 3 \
  -frames:v 1 "$scratch/photo.jpg"
ffmpeg -loglevel error -f lavfi -i "testsrc=size=320x240:rate=30" -t 2 -c:v mpeg4 "$scratch/template.mp4"
echo "photo: 12000 x 16990 JPEG, $(($(stat -c %s "$scratch/photo.jpg") / 1024 / 1024)) MB"

status=0
/usr/bin/time -v "$facereel" render --video "$scratch/template.mp4" --photo "$scratch/photo.jpg" \
  --audio none --length 2 -q -o "$scratch/out.mp4" >/dev/null 2>"$scratch/time.txt" || status=$?
peak_kb=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$scratch/time.txt")
peak_mb=$((peak_kb / 1024))
echo "render exit status $status, peak resident memory $peak_mb MB (limit $limit_mb MB)"
grep "facereel:" "$scratch/time.txt" || true
((status == 0 || status == 1)) || exit 1
((peak_mb <= limit_mb))
