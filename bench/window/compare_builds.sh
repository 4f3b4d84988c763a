#!/bin/bash
# The program's window CPU share and memory for each look and size, this build against an earlier
# one, run after run, so that both see the same machine load.
#   bench/window/compare_builds.sh EARLIER_BUILD_DIR [BUILD_DIR]
# An earlier build without --look runs its default (smooth) and --sharp.
set -euo pipefail
earlier=$1
build=${2:-build}
here=$(dirname "$0")
has_look() { "$1/host/ruvadoru" --help | grep -q -- --look; }
for size in 1 2 1440x1080; do
  args=(--scale "$size") env=()
  if [ "$size" = 1440x1080 ]; then args=(--scale 1) env=(WINDOW_SIZE=1440x1080); fi
  for look in smooth sharp crt; do
    for dir in "$earlier" "$build"; do
      if has_look "$dir"; then
        look_args=(--look "$look")
      elif [ "$look" = crt ]; then
        continue
      else
        look_args=(); [ "$look" = sharp ] && look_args=(--sharp)
      fi
      result=$(env "${env[@]}" "$here/measure_program.sh" "$dir" "${args[@]}" "${look_args[@]}")
      echo "$size $look $dir: ${result%%$'\n'*}"
    done
  done
done
