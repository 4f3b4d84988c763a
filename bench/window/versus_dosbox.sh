#!/bin/bash
# The window's CPU share at 640x480 and 1280x960 (smooth look), this build against an earlier one
# and against DOSBox running the raster program of the DOS peer (its run-dosbox.sh: Debian's
# DOSBox at 640x480 under Xvfb), round after round, so that all three see the same machine load.
# Pin it to cores of its own with taskset: Xvfb, the program and DOSBox then share them alike.
#   taskset -c 8,9 bench/window/versus_dosbox.sh DOS_PEER_DIR EARLIER_BUILD_DIR [BUILD_DIR] [ROUNDS]
set -euo pipefail
peer=$1
earlier=$2
build=${3:-build}
rounds=${4:-3}
here=$(dirname "$0")
for round in $(seq "$rounds"); do
  for scale in 1 2; do
    for dir in "$earlier" "$build"; do
      result=$("$here/measure_program.sh" "$dir" --scale "$scale" --look smooth)
      echo "round $round, scale $scale, $dir: ${result%%$'\n'*}"
    done
  done
  # "dosbox: WALL s wall, USER s user, SYS s sys"; a DOSBox that found no display (the peer's
  # Xvfb not up yet on a loaded machine) ends at once, and the round has no figure of it.
  shot=$(mktemp)
  line=$("$peer/run-dosbox.sh" "$shot" | grep '^dosbox:' || true)
  rm -f "$shot"
  python3 - "$round" "$line" <<'PY'
import re, sys
round_, line = sys.argv[1], sys.argv[2]
m = re.match(r"dosbox: ([0-9.]+) s wall, ([0-9.]+) s user, ([0-9.]+) s sys", line)
wall, user, sys_ = map(float, m.groups()) if m else (0, 0, 0)
if wall < 5:
    print(f"round {round_}, DOSBox 640x480: no figure (the run ended after {wall} s: {line!r})")
else:
    print(f"round {round_}, DOSBox 640x480: cpu {100 * (user + sys_) / wall:.1f} % of one core "
          f"over {wall:.1f} s wall")
PY
done
