#!/bin/bash
# CPU use and frame pacing of the real program in a window: 20 s of the intro at 2x scale under
# Xvfb, then the closing screen.   bench/window/measure_program.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
log=$(mktemp)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/time -f "%U %S %e" -o "$log.time" \
  "$build/host/ruvadoru" --scale 2 "${@:2}" --keys esc@20 --timing-log "$log" >/dev/null
read -r user sys wall <"$log.time"
python3 - "$log" "$user" "$sys" "$wall" <<'PY'
import statistics, sys
log, user, sys_, wall = sys.argv[1], *map(float, sys.argv[2:])
walls = [int(line.split()[0]) for line in open(log)]
gaps = [(b - a) / 1e6 for a, b in zip(walls, walls[1:])]
median = statistics.median(gaps)
within = sum(abs(g - median) <= 2 for g in gaps) / len(gaps)
print(f"cpu {100 * (user + sys_) / wall:.1f} % of one core over {wall:.1f} s wall")
print(f"{len(walls)} frames, median interval {median:.3f} ms, {100 * within:.2f} % within 2 ms")
PY
rm -f "$log" "$log.time"
