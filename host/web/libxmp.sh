#!/bin/bash
# Builds libxmp for WebAssembly from Debian's own source package, into PREFIX (lib/libxmp.a,
# include/xmp.h). A library already there is kept: the build tree is the cache.
#   host/web/libxmp.sh PREFIX
# The source comes through apt: a deb-src entry with the URIs of the machine's Debian sources is
# added for the download only and removed again on every exit path.
set -euo pipefail
prefix=$(realpath -m "${1:?usage: libxmp.sh PREFIX}")
if [ -f "$prefix/lib/libxmp.a" ] && [ -f "$prefix/include/xmp.h" ]; then
  exit 0
fi
for tool in emconfigure emmake apt-get dpkg-source; do
  command -v "$tool" >/dev/null || {
    echo "libxmp.sh: $tool is missing (Debian packages emscripten, apt, dpkg-dev)" >&2
    exit 1
  }
done
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

# Another apt may hold the lists' lock for a while: wait for it, up to about three minutes.
apt_retry() {
  for _ in $(seq 12); do
    if $sudo apt-get -o DPkg::Lock::Timeout=10 "$@"; then return 0; fi
    sleep 5
  done
  return 1
}

# Debian's emscripten runs node with its own modules, and cannot load a .wasm with node's fetch.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export NODE_OPTIONS=${NODE_OPTIONS:---no-experimental-fetch}

src="$prefix/src"
mkdir -p "$src"
if ! ls "$src"/libxmp-*/configure >/dev/null 2>&1; then
  entry=/etc/apt/sources.list.d/ruvadoru-libxmp-src.sources
  trap '$sudo rm -f "$entry"' EXIT
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: the same stanzas, for sources.
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee "$entry" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    entry=/etc/apt/sources.list.d/ruvadoru-libxmp-src.list
    # The Debian archive's lines only: another archive may have no sources.
    grep -E '^deb ' /etc/apt/sources.list | grep -i debian | sed -E 's/^deb /deb-src /' |
      $sudo tee "$entry" >/dev/null
  else
    echo "libxmp.sh: no Debian sources file in /etc/apt to take the URIs from" >&2
    exit 1
  fi
  apt_retry update -qq
  (cd "$src" && apt-get source -qq libxmp)
  $sudo rm -f "$entry"
  trap - EXIT
fi

cd "$src"/libxmp-*/
emconfigure ./configure --quiet --prefix="$prefix" --disable-shared --enable-static
emmake make -j "$(nproc)" >/dev/null
emmake make install >/dev/null
echo "libxmp.sh: built $prefix/lib/libxmp.a"
