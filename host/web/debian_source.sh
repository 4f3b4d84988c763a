# Sourced by the scripts that build a library for the web from Debian's own source packages.
#   debian_source DIR PACKAGE...
# unpacks each package's source into DIR through apt. A deb-src entry with the URIs of the
# machine's Debian sources is added for the download only and removed again on every exit path.

sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

# Debian's emscripten runs node with its own modules, and cannot load a .wasm with node's fetch.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export NODE_OPTIONS=${NODE_OPTIONS:---no-experimental-fetch}

# The tools a build needs, or what is missing and which Debian package brings it.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "$(basename "$0"): $tool is missing (Debian packages emscripten, apt, dpkg-dev, cmake)" >&2
      exit 1
    }
  done
}

# Another apt may hold the lists' lock for a while: wait for it, up to about three minutes.
apt_retry() {
  for _ in $(seq 12); do
    if $sudo apt-get -o DPkg::Lock::Timeout=10 "$@"; then return 0; fi
    sleep 5
  done
  return 1
}

debian_source() {
  local dir=$1
  shift
  need_tools apt-get dpkg-source
  local entry=/etc/apt/sources.list.d/ruvadoru-web-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    trap '$sudo rm -f "$entry"' EXIT
    # deb822: the same stanzas, for sources.
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee "$entry" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    entry=/etc/apt/sources.list.d/ruvadoru-web-src.list
    trap '$sudo rm -f "$entry"' EXIT
    # The Debian archive's lines only: another archive may have no sources.
    grep -E '^deb ' /etc/apt/sources.list | grep -i debian | sed -E 's/^deb /deb-src /' |
      $sudo tee "$entry" >/dev/null
  else
    echo "$(basename "$0"): no Debian sources file in /etc/apt to take the URIs from" >&2
    exit 1
  fi
  apt_retry update -qq
  mkdir -p "$dir"
  # The release's own version where the newest (a security update) has no source on the mirror.
  local release
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  for package in "$@"; do
    (cd "$dir" && { apt-get source -qq "$package" 2>/dev/null ||
                    { [ -n "$release" ] && apt-get source -qq "$package/$release"; }; })
  done
  $sudo rm -f "$entry"
  trap - EXIT
}
