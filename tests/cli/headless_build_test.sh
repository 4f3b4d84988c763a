#!/bin/bash
# The program built headless only, with the window and the recorder switched off: it must link no
# SDL, X11 or FFmpeg library, still play the intro (its 132 bytes on a file), and refuse what it
# lacks with one line.
#   headless_build_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
tree=$2/headless-only
cmake -S "$source_dir" -B "$tree" -G Ninja -DRUVADORU_WINDOW=OFF -DRUVADORU_RECORD=OFF \
  -DRUVADORU_TESTS=OFF -DRUVADORU_BENCH=OFF >/dev/null
cmake --build "$tree" --target ruvadoru >/dev/null
program=$tree/host/ruvadoru

if ldd "$program" | grep -E 'libSDL2|libX11|libav(format|codec|util)'; then
  echo "FAIL: the headless build links the libraries above"
  exit 1
fi
bytes=$("$program" --headless --keys esc@3 | wc -c)
[ "$bytes" = 132 ] || { echo "FAIL: $bytes bytes of output, not 132"; exit 1; }

expect_refusal() {  # expected message, then the options
  local want=$1 err code=0
  shift
  err=$("$program" "$@" 2>&1 >/dev/null) || code=$?
  [ "$code" = 69 ] || { echo "FAIL: $* exited $code"; exit 1; }
  [ "$err" = "$want" ] || { echo "FAIL: $* said: $err"; exit 1; }
}
expect_refusal "ruvadoru: this build has no window; use --headless to run without one" --keys esc@1
expect_refusal "ruvadoru: this build has no recorder; --record needs one built with it" \
  --headless --keys esc@1 --record "$tree/x.mkv"
echo "ok: headless build without SDL, X11 or FFmpeg"
