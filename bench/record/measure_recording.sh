#!/bin/bash
# How fast the program records headless: 60 s of the intro to a file, as a real-time factor
# (virtual seconds recorded per wall second), with the CPU time it took on all cores.
#   bench/record/measure_recording.sh [BUILD_DIR] [ruvadoru options...]
# Default: H.264 and AAC at 1440x1080 (.mp4); e.g. `--record-lossless` records FFV1 and FLAC
# (.mkv) instead. Needs ffprobe (package ffmpeg) to count the frames.
set -euo pipefail
build=${1:-build}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
file=$out/recording.mp4
for arg in "$@"; do [ "$arg" = --record-lossless ] && file=$out/recording.mkv; done
/usr/bin/time -f "%e %U %S %M" -o "$out/time" \
  "$build/host/ruvadoru" --headless --keys esc@60 --record "$file" "$@" >/dev/null
read -r wall user sys rss_kb <"$out/time"
frames=$(ffprobe -v error -count_packets -select_streams v:0 \
  -show_entries stream=nb_read_packets -of csv=p=0 "$file")
python3 - "$wall" "$user" "$sys" "$rss_kb" "$frames" "$(stat -c %s "$file")" "$(nproc)" <<'PY'
import sys
wall, user, sys_, rss_kb, frames, size, cores = map(float, sys.argv[1:])
seconds = frames * 1796 / 125875
print(f"{frames:.0f} frames ({seconds:.1f} s of video) in {wall:.1f} s: "
      f"{seconds / wall:.1f}x real time, {frames / wall:.0f} frames/s")
print(f"cpu {user + sys_:.0f} s on {cores:.0f} cores ({(user + sys_) / seconds:.2f} s a second of "
      f"video), peak resident {rss_kb / 1024:.0f} MiB, file {size / 1e6:.0f} MB "
      f"({8 * size / seconds / 1e6:.1f} Mbit/s)")
PY
