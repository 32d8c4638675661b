#!/usr/bin/env bash
# zlib and libxlsxwriter for WebAssembly, from Debian's source packages:
# build-web/deps/{zlib,libxlsxwriter}/ with libz.a and libxlsxwriter.a.
# Adds a deb-src entry for the archive the machine already uses when there
# is none (as root), then `apt-get source` and the two Emscripten builds.
set -euo pipefail
out=${1:?usage: build-deps.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -e "$out/zlib/libz.a" ] && [ -e "$out/libxlsxwriter/src/libxlsxwriter.a" ]; then
  exit 0
fi

have_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}
if ! have_deb_src; then
  if [ "$(id -u)" != 0 ]; then
    echo "build-deps.sh: no deb-src entry in the apt sources, and adding one needs root" >&2
    exit 1
  fi
  # The same archives as the binary entries, for sources: of debian.sources
  # (deb822), else of sources.list's "deb" lines.
  src=/etc/apt/sources.list.d/debian.sources
  list=/etc/apt/sources.list.d
  if [ -e "$src" ]; then
    sed -e 's/^Types: *deb$/Types: deb-src/' "$src" > "$list/debian-src.sources.tmp"
    mv "$list/debian-src.sources.tmp" "$list/debian-src.sources"
  elif grep -qs '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$list/debian-src.list.tmp"
    mv "$list/debian-src.list.tmp" "$list/debian-src.list"
  else
    echo "build-deps.sh: no apt source to take the archive from" >&2
    exit 1
  fi
  apt-get update
fi

work="$out/src"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source --download-only zlib libxlsxwriter >/dev/null 2>&1 || \
   (cd "$work" && apt-get update >/dev/null && apt-get source --download-only zlib libxlsxwriter))
(cd "$work" && for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done)

zsrc=$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -n1)
xsrc=$(find "$work" -maxdepth 1 -type d -name 'libxlsxwriter-*' | head -n1)
rm -rf "$out/zlib" "$out/libxlsxwriter"
mv "$zsrc" "$out/zlib"
mv "$xsrc" "$out/libxlsxwriter"
rm -rf "$work"

(cd "$out/zlib" && emconfigure ./configure --static >/dev/null && emmake make -j"${JOBS:-6}" libz.a >/dev/null)
x="$out/libxlsxwriter"
emmake make -C "$x/third_party/minizip" ioapi.o zip.o unzip.o CC=emcc CFLAGS="-O2 -I$out/zlib" >/dev/null
emmake make -C "$x/third_party/tmpfileplus" tmpfileplus.o CC=emcc CFLAGS="-O2" >/dev/null
emmake make -C "$x/third_party/md5" md5.o CC=emcc CFLAGS="-O2" >/dev/null
(cd "$x/src" && emmake make libxlsxwriter.a CC=emcc AR=emar \
   CFLAGS="-O2 -I$out/zlib" >/dev/null)
test -e "$out/zlib/libz.a"
test -e "$out/libxlsxwriter/src/libxlsxwriter.a"
test -e "$out/libxlsxwriter/third_party/minizip/unzip.o"
