#!/bin/bash
# The window's CPU per frame with the look on the GPU (--gpu on) and on the CPU (--gpu off), in
# each look: 20 s of the intro and its closing screen under Xvfb with GLX, sampled by perf with
# call stacks. On the GPU path, what runs inside the GL driver (any sample with Mesa's or the
# GL dispatch libraries on its stack, and the driver's own threads) is counted apart: here that
# driver is llvmpipe, a software renderer, whose work a GPU would do.
#   bench/window/measure_gpu.sh [BUILD_DIR] [ruvadoru options...]   (as root, or with perf allowed)
# The window is 2x (1280x960) unless the options say otherwise.
set -euo pipefail
build=${1:-build}
shift || true
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
scale=(--scale 2)
for option in "$@"; do [[ $option == --scale* ]] && scale=(); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for look in sharp smooth crt; do
  for gpu in on off; do
    xvfb-run -a -s "-screen 0 1920x1080x24" \
      perf record -q -e cpu-clock -F 250 --call-graph dwarf,8192 -o "$work/perf.data" \
      "$build/host/ruvadoru" "${scale[@]}" "$@" --look "$look" --gpu "$gpu" --keys esc@20 \
      --timing-log "$work/timing" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    perf script -i "$work/perf.data" -F comm,tid,period,ip,sym,dso 2>/dev/null >"$work/script"
    python3 - "$look" "$gpu" "$work/script" "$work/timing" <<'PY'
import re, sys
look, gpu, script, timing = sys.argv[1:]
driver = re.compile(r"\((?:.*/)?(?:swrast_dri|libgallium|libGLX_mesa|libglapi|libLLVM|"
                    r"libGLdispatch|libGLX|libGL|libEGL|libEGL_mesa)[^/]*\)$|\[JIT\]")
total = inside = 0
for block in open(script).read().split("\n\n"):
    lines = block.strip().splitlines()
    if not lines:
        continue
    head = lines[0].split()
    comm, period = " ".join(head[:-2]), int(head[-1])
    total += period
    if comm.startswith("llvmpipe") or any(driver.search(l.strip()) for l in lines[1:]):
        inside += period
# The machine's frames: the virtual time of the last frame shown, at 70.086 Hz.
last_ns = int(open(timing).read().split()[-1])
frames = last_ns / 1e9 * 70.086
outside = total - inside
print(f"{look:6} --gpu {gpu:3}: {outside / frames / 1e6:.3f} ms a frame outside the GL driver, "
      f"{inside / frames / 1e6:.3f} ms inside it ({frames:.0f} frames)")
PY
  done
done
