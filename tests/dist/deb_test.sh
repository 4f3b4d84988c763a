#!/bin/bash
# The Debian package of a built tree: its declared dependencies and contents, and the binaries
# unpacked into a scratch root, where they find their data and run headless.
#   deb_test.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(echo "$work"/ruvadoru_*_*.deb)
[ -f "$deb" ] || fail "no ruvadoru_VERSION_ARCH.deb in $work"

# Debian's checks: no error and no warning; and built as Debian builds (hardened, bound at
# start, no compiler notes). The module has fortified code too, but calls none of the checked
# functions whose size the compiler knows, which lintian cannot tell from unhardened.
command -v lintian >/dev/null || fail "lintian is missing (apt-get install lintian)"
lintian -I --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>/dev/null
bad=$(grep -E '^[EW]: |hardening-no-bindnow|binary-has-unneeded-section|hardening-no-fortify-functions \[usr/bin' "$work/lintian.log")
[ -z "$bad" ] || fail "lintian: $bad"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libsdl2-2.0-0 libxmp4 libdeflate0 libpng16-16 libimagequant0 libjpeg62-turbo libstdc++6 \
  libavcodec59 libavformat59; do
  [[ $depends == *"$package "* ]] || fail "Depends lacks $package: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in usr/bin/ruvadoru usr/bin/ruvadoru-picture usr/share/ruvadoru/drive/RUVADORU.PCX \
  usr/libexec/ruvadoru/ruvadoru-encoder.so usr/libexec/ruvadoru/ruvadoru-window.so \
  usr/share/man/man1/ruvadoru.1.gz usr/share/man/man1/ruvadoru-picture.1.gz \
  usr/share/applications/ruvadoru.desktop usr/share/doc/ruvadoru/copyright \
  usr/share/bash-completion/completions/ruvadoru usr/share/zsh/vendor-completions/_ruvadoru \
  usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/ruvadoru.png; do
  grep -qx "./$file" <<<"$contents" || fail "the package lacks /$file"
done
# The song is compiled in: nothing else of the data is installed.
[ "$(grep -c '^./usr/share/ruvadoru/.*[^/]$' <<<"$contents")" = 1 ] ||
  fail "more than the picture under /usr/share/ruvadoru: $(grep /usr/share/ruvadoru <<<"$contents")"

root=$work/root
dpkg -x "$deb" "$root" || fail "dpkg -x"
"$root/usr/bin/ruvadoru" --headless --keys esc@2 >"$work/out" 2>"$work/err"
status=$?
[ $status = 0 ] || fail "the installed ruvadoru ended with $status: $(cat "$work/err")"
[ "$(wc -c <"$work/out")" = 132 ] || fail "the installed ruvadoru wrote $(wc -c <"$work/out") bytes"
[ ! -s "$work/err" ] || fail "the installed ruvadoru warned: $(cat "$work/err")"
# The installed program finds its modules: the window's (--version names SDL) and the encoder.
"$root/usr/bin/ruvadoru" --version | grep -q '^SDL [0-9]' ||
  fail "the installed ruvadoru has no window: $("$root/usr/bin/ruvadoru" --version)"
"$root/usr/bin/ruvadoru" --headless --keys esc@2 --record "$work/run.mkv" >/dev/null 2>"$work/err" ||
  fail "the installed ruvadoru cannot record: $(cat "$work/err")"
[ -s "$work/run.mkv" ] || fail "the installed ruvadoru recorded nothing"
"$root/usr/bin/ruvadoru-picture" --version | grep -q '^ruvadoru-picture ' || fail "ruvadoru-picture"
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/ruvadoru.png
  file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "the ${size}x$size icon is $(file -b "$icon")"
done

# The desktop entry starts the installed program.
exec_line=$(grep '^Exec=' "$root/usr/share/applications/ruvadoru.desktop")
program=${exec_line#Exec=}
program=${program%% *}
[ -x "$root/usr/bin/$program" ] || fail "the desktop entry's $program is not in /usr/bin"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/ruvadoru.desktop" || fail "desktop entry"
fi
# apt resolves the dependencies from nothing: a simulated install on a machine whose dpkg knows
# no package at all (needs apt's package lists, which apt-get update fetched for the build).
if compgen -G "/var/lib/apt/lists/*_Packages" >/dev/null; then
  : >"$work/status"
  apt-get -o Dir::State::status="$work/status" install -s "$deb" >"$work/apt.log" 2>&1 ||
    { tail -20 "$work/apt.log"; fail "apt cannot resolve the package's dependencies"; }
  grep -q '^Inst ruvadoru ' "$work/apt.log" || fail "apt would not install it: $(tail -5 "$work/apt.log")"
fi
echo "ok: $(basename "$deb"), Depends: $depends"
