#!/bin/bash
# Builds the picture converter's libraries for WebAssembly from Debian's own source packages,
# into PREFIX (lib/*.a, include/, lib/pkgconfig/): libimagequant, libjpeg (libjpeg-turbo's, without
# its x86 SIMD) and libpng over zlib, the readers and the quantiser that ruvadoru-picture uses.
# Libraries already there are kept: the build tree is the cache.
#   host/web/picture/libs.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "${1:?usage: libs.sh PREFIX}")
pc=$prefix/lib/pkgconfig
if [ -f "$pc/zlib.pc" ] && [ -f "$pc/libpng.pc" ] && [ -f "$pc/libjpeg.pc" ] &&
   [ -f "$pc/imagequant.pc" ]; then
  exit 0
fi
source "$(dirname "$0")/../debian_source.sh"
need_tools emconfigure emmake emcmake cmake ninja node
jobs=$(nproc)

src=$prefix/src
packages=()
for package in zlib libpng1.6 libjpeg-turbo libimagequant; do
  ls -d "$src/$package"-*/ >/dev/null 2>&1 || packages+=("$package")
done
[ ${#packages[@]} = 0 ] || debian_source "$src" "${packages[@]}"
mkdir -p "$pc"

# zlib: only the static library.
cd "$src"/zlib-*/
emconfigure ./configure --static --prefix="$prefix" >/dev/null
emmake make -j "$jobs" libz.a >/dev/null
emmake make install >/dev/null

# A CMake project configured as a release build; $1 the source, the rest its options. Its test
# programs run in node itself: emcmake's own node options are for an older node, which a newer
# one refuses, and each size check would give nonsense.
cmake_configure() {
  local source=$1
  shift
  emcmake cmake -S "$source" -B "$source/web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
}

libpng=$(echo "$src"/libpng1.6-*/)
cmake_configure "$libpng" -DPNG_SHARED=OFF -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include"
cmake --build "$libpng/web" -j "$jobs" >/dev/null
cmake --install "$libpng/web" >/dev/null

# libjpeg: the library alone (its install would build its command-line tools, each a slow link).
libjpeg=$(echo "$src"/libjpeg-turbo-*/)
cmake_configure "$libjpeg" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include"
cmake --build "$libjpeg/web" -j "$jobs" --target jpeg-static >/dev/null
install -m 644 "$libjpeg/web/libjpeg.a" "$prefix/lib/"
install -m 644 "$libjpeg"/{jpeglib.h,jerror.h,jmorecfg.h} "$libjpeg/web/jconfig.h" \
  "$prefix/include/"
install -m 644 "$libjpeg/web/pkgscripts/libjpeg.pc" "$pc/"

# libimagequant: its own configure and Makefile, without SSE (wasm has none) and without OpenMP
# (a page's module runs one thread).
cd "$src"/libimagequant-*/
CC=emcc ./configure --prefix="$prefix" --disable-sse >/dev/null
emmake make -j "$jobs" AR=emar static imagequant.pc >/dev/null
install -m 644 libimagequant.a "$prefix/lib/"
install -m 644 libimagequant.h "$prefix/include/"
install -m 644 imagequant.pc "$pc/"
echo "libs.sh: built zlib, libpng, libjpeg and libimagequant into $prefix"
