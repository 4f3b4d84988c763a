#!/bin/bash
# Builds libxmp for WebAssembly from Debian's own source package, into PREFIX (lib/libxmp.a,
# include/xmp.h). A library already there is kept: the build tree is the cache.
#   host/web/libxmp.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "${1:?usage: libxmp.sh PREFIX}")
if [ -f "$prefix/lib/libxmp.a" ] && [ -f "$prefix/include/xmp.h" ]; then
  exit 0
fi
source "$(dirname "$0")/debian_source.sh"
need_tools emconfigure emmake

src="$prefix/src"
ls "$src"/libxmp-*/configure >/dev/null 2>&1 || debian_source "$src" libxmp

cd "$src"/libxmp-*/
emconfigure ./configure --quiet --prefix="$prefix" --disable-shared --enable-static
emmake make -j "$(nproc)" >/dev/null
emmake make install >/dev/null
echo "libxmp.sh: built $prefix/lib/libxmp.a"
