#!/bin/bash
# The hashes of a fixed set of the program's outputs, one line each, so that two builds can be
# shown to give the same bytes: diff <(bench/outputs.sh build-prev) <(bench/outputs.sh build).
#   bench/outputs.sh [BUILD_DIR]
# Exact shots at five moments (text mode, the sync notice, the picture with bars and lamps, the
# closing screen), and the same shots from the run that writes the WAV (the same bytes: the
# picture does not depend on whether the music is heard), --shot-look in each look at 1x and 2x,
# the 132 bytes of a full run on a file and the 36 without the player, the WAV, and a lossless
# recording: its decoded frames and samples when the ffmpeg program is there (the container's own
# bytes hold the muxer's version), else the file. With --pixels, each PNG stands for its size and its pixels as the ffmpeg program
# decodes them, for builds whose PNG compressors differ.
#   bench/outputs.sh --pixels [BUILD_DIR]
set -euo pipefail
pixels=false
if [[ ${1:-} == --pixels ]]; then
  pixels=true
  shift
fi
build=${1:-build}
program=$build/host/ruvadoru
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

shots=()
for t in 0.2 0.6 2.5 4.858 6.4; do shots+=(--shot "$t:$out/shot-$t.png"); done
for look in sharp smooth crt; do
  for scale in 1 2; do
    "$program" --headless --console --keys esc@6 --look "$look" --scale "$scale" \
      --shot-look "4.858:$out/look-$look-$scale.png" --shot-look "6.4:$out/closing-$look-$scale.png" \
      >/dev/null
  done
done
"$program" --headless --console --keys esc@6 "${shots[@]}" >/dev/null
"$program" --headless --border --keys esc@6 --shot "4.858:$out/border.png" >/dev/null
"$program" --headless --keys esc@6 >"$out/stdout-132.txt"
"$program" --headless --no-player >"$out/stdout-36.txt" || true
# The same shots with the music heard (the WAV): the picture must not depend on it.
heard=()
for t in 0.2 0.6 2.5 4.858 6.4; do heard+=(--shot "$t:$out/shot-$t-heard.png"); done
"$program" --headless --console --keys esc@6 --wav "$out/music.wav" "${heard[@]}" >/dev/null
"$program" --headless --keys esc@4 --record-lossless --record-size 640x480 \
  --record "$out/lossless.mkv" >/dev/null
"$program" --headless --border --keys esc@4 --record-lossless --record-size 640x480 \
  --look sharp --record "$out/lossless-border.mkv" >/dev/null
for mkv in "$out"/*.mkv; do
  if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -i "$mkv" -map 0:v -f framemd5 - | grep -v '^#' >"$mkv.video"
    ffmpeg -loglevel error -i "$mkv" -map 0:a -f framemd5 - | grep -v '^#' >"$mkv.sound"
    rm "$mkv"
  fi
done
cd "$out"
if $pixels; then
  for png in *.png; do
    ffmpeg -loglevel error -i "$png" -pix_fmt rgb24 -f framemd5 - | grep -v '^#software' >"$png.pixels"
    rm "$png"
  done
fi
sha256sum -- * | sort -k2
