#!/bin/bash
# How long the window takes from the program's start to its first frame shown, under Xvfb: the
# first wall time of --timing-log (the monotonic clock) less that clock read just before the
# start. Each program in turn, round after round; the median and the best of each.
#   bench/window/first_frame.sh ROUNDS PROGRAM...   (PROGRAM: build/host/ruvadoru, say)
# The server keeps running between the programs (-noreset), as a desktop's does: an X server
# that resets when its last client leaves is still starting over when the next program connects,
# which cost that program 20-40 ms.
set -euo pipefail
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 - "$@" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
rounds, programs = int(sys.argv[1]), sys.argv[2:]
extra = os.environ.get("RUVADORU_OPTIONS", "").split()
firsts = {p: [] for p in programs}
with tempfile.TemporaryDirectory() as folder:
    log = os.path.join(folder, "t.log")
    for _ in range(rounds):
        for program in programs:
            start = time.monotonic_ns()
            subprocess.run([program, *extra, "--scale", "1", "--keys", "esc@0.7", "--timing-log", log],
                           stdout=subprocess.DEVNULL, check=True)
            with open(log) as f:
                firsts[program].append((int(f.readline().split()[0]) - start) / 1e6)
for program, ms in firsts.items():
    print(f"{program}: first frame after {statistics.median(ms):.1f} ms (median of {len(ms)}), "
          f"{min(ms):.1f} ms at best")
PY
