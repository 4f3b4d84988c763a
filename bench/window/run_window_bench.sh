#!/bin/bash
# CPU use and frame pacing of a 20-second windowed run at 2x scale under Xvfb.
#   bench/window/run_window_bench.sh [BUILD_DIR] [window_bench options...]
# Without a sound card, SDL's dummy audio driver stands in, so the sound queue is measured too.
set -euo pipefail
build=${1:-build}
shift || true
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/window/window_bench" --seconds 20 --scale 2 "$@"
