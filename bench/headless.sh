#!/bin/bash
# Headless speed, this build against earlier ones, run after run so that all see the same
# load: 60 s of the intro (CPU time, and real time over it), one exact --shot (a 6 s run with 40
# shots less the run without them, over 40), and the instructions of 20 s of the intro, which
# callgrind counts the same on a loaded machine as on an idle one. Any number of earlier builds,
# each round running every build in turn.
#   taskset -c 12 bench/headless.sh EARLIER_BUILD_DIR... [BUILD_DIR] [ROUNDS]
set -euo pipefail
builds=("$@")
rounds=10
if [[ ${builds[-1]} =~ ^[0-9]+$ ]]; then
  rounds=${builds[-1]}
  unset 'builds[-1]'
fi
if ((${#builds[@]} == 1)); then builds+=(build); fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shots=()
for i in $(seq 40); do shots+=(--shot "$((10 + i))e-1:$out/s$i.png"); done

cpu_ms() {  # the CPU time of one run, in ms, to the microsecond the kernel counts
  python3 -c '
import os, resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=False)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(round(1000 * (usage.ru_utime + usage.ru_stime), 1))' "$@"
}
for dir in "${builds[@]}"; do : >"$out/${dir//\//_}"; done
for round in $(seq "$rounds"); do
  for dir in "${builds[@]}"; do
    program=$dir/host/ruvadoru
    whole=$(cpu_ms "$program" --headless --keys esc@60)
    with=$(cpu_ms "$program" --headless --keys esc@6 "${shots[@]}")
    without=$(cpu_ms "$program" --headless --keys esc@6)
    echo "$whole $with $without" >>"$out/${dir//\//_}"
  done
done
for dir in "${builds[@]}"; do
  instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$dir/host/ruvadoru" \
    --headless --keys esc@20 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
  python3 - "$dir" "$instructions" "$out/${dir//\//_}" <<'PY'
import statistics, sys
dir, instructions, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = [list(map(float, line.split())) for line in open(runs)]
whole = sorted(r[0] for r in rows)
shot = sorted((r[1] - r[2]) / 40 for r in rows)
print(f"{dir}: 60 s of the intro in {whole[0]:.0f}-{statistics.median(whole):.0f} ms of CPU "
      f"(best-median; {60000 / whole[0]:.0f}-{60000 / statistics.median(whole):.0f}x real time), "
      f"a shot {statistics.median(shot):.2f} ms (median), "
      f"20 s of the intro {instructions / 1e6:.0f} million instructions")
PY
done
