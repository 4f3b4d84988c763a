#!/bin/bash
# Builds the libFuzzer targets with clang in their own tree and fuzzes the PCX loader, then the
# picture converter's readers (PNG, JPEG), each for SECONDS.
#   fuzz/run.sh [SECONDS]   (default 30)
# The corpora grow in BUILD/fuzz/corpus, seeded with the default picture and the small files in
# fuzz/seeds, and BUILD/fuzz/image-corpus, seeded with fuzz/image_seeds; a crash leaves its input
# in BUILD/fuzz/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=Debug -DRUVADORU_FUZZ=ON -DRUVADORU_TESTS=OFF -DRUVADORU_BENCH=OFF >/dev/null
cmake --build "$build" --target pcx_fuzz image_fuzz ruvadoru_default_picture

corpus="$build/fuzz/corpus" image_corpus="$build/fuzz/image-corpus"
mkdir -p "$corpus" "$image_corpus"
cp "$root"/fuzz/seeds/* "$corpus/"
cp "$root"/fuzz/image_seeds/* "$image_corpus/"
if [ -f "$build/data/drive/RUVADORU.PCX" ]; then cp "$build/data/drive/RUVADORU.PCX" "$corpus/"; fi

cd "$build/fuzz"
# Room for pictures beyond 64 KB, whose size wraps.
./pcx_fuzz -max_total_time="$seconds" -max_len=80000 -dict="$root/fuzz/pcx.dict" \
  -print_final_stats=1 corpus
# A forged header may ask for the largest picture the readers take (2^27 pixels, over a
# gigabyte with its transparency): room for it beside the sanitizers' own.
./image_fuzz -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
  -dict="$root/fuzz/image.dict" -print_final_stats=1 image-corpus
