#!/bin/bash
# CPU use, peak resident memory and frame pacing of the real program in a window: 20 s of the
# intro under Xvfb (INTRO_SECONDS=1 for one, so that the closing screen's 2 s weigh most), then
# the closing screen.
#   bench/window/measure_program.sh [BUILD_DIR] [ruvadoru options...]
# The window is 2x (1280x960) unless the options say otherwise; WINDOW_SIZE=1440x1080 resizes
# it once it is open (there is no window manager to make it fullscreen).
set -euo pipefail
build=${1:-build}
log=$(mktemp)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export RUVADORU=$build/host/ruvadoru LOG=$log WINDOW_SIZE=${WINDOW_SIZE:-}
export INTRO_SECONDS=${INTRO_SECONDS:-20}
options=("${@:2}")
# An option is given once: 2x only where the caller names no scale.
[[ " ${options[*]} " == *" --scale"* ]] || options=(--scale 2 "${options[@]}")
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  /usr/bin/time -f "%U %S %e %M" -o "$LOG.time" \
    "$RUVADORU" "$@" --keys "esc@$INTRO_SECONDS" --timing-log "$LOG" >/dev/null &
  if [ -n "$WINDOW_SIZE" ]; then
    xdotool search --sync --name "^ruvadoru( |$)" windowsize --sync ${WINDOW_SIZE/x/ } >/dev/null
  fi
  wait' _ "${options[@]}"
read -r user sys wall rss_kb <"$log.time"
python3 - "$log" "$user" "$sys" "$wall" "$rss_kb" <<'PY'
import statistics, sys
log, user, sys_, wall, rss_kb = sys.argv[1], *map(float, sys.argv[2:])
walls = [int(line.split()[0]) for line in open(log)]
gaps = [(b - a) / 1e6 for a, b in zip(walls, walls[1:])]
median = statistics.median(gaps)
within = sum(abs(g - median) <= 2 for g in gaps) / len(gaps)
print(f"cpu {100 * (user + sys_) / wall:.1f} % of one core over {wall:.1f} s wall, "
      f"peak resident {rss_kb / 1024:.0f} MiB")
print(f"{len(walls)} frames, median interval {median:.3f} ms, {100 * within:.2f} % within 2 ms")
PY
rm -f "$log" "$log.time"
