#!/bin/bash
# The README's pictures of the looks: one frame of the intro through each look as a 2x window
# shows it (1280x960), the same part of each cut out at its own size, and the top of the
# closing screen through the crt look. Needs python3-pil.   docs/pictures.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
out=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for look in sharp smooth crt; do
  "$build/host/ruvadoru" --headless --console --keys esc@6 --scale 2 --look "$look" \
    --shot-look 4.858:"$tmp/$look.png" >/dev/null
done
"$build/host/ruvadoru" --headless --console --keys esc@6 --scale 2 --look crt \
  --shot-look 6.4:"$tmp/closing.png" >/dev/null
python3 - "$tmp" "$out" <<'PY'
import sys
from PIL import Image
tmp, out = sys.argv[1:]
for look in ("sharp", "smooth", "crt"):
    Image.open(f"{tmp}/{look}.png").crop((600, 300, 960, 570)).save(f"{out}/look-{look}.png")
# The closing screen's text takes its first lines.
Image.open(f"{tmp}/closing.png").crop((0, 0, 1080, 90)).save(f"{out}/closing-crt.png")
PY
