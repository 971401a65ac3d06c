#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Leptonica and Tesseract for 64-bit Windows from Debian's own source packages, the
# same versions the Linux build links, into a prefix cached outside the clone:
#   ${VARNEL_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/varnel/windows-deps}/<key>
# The key names both source versions, the compiler, the mingw-w64 headers and the recipe's
# revision, so a changed recipe or toolchain builds a new prefix and an unchanged one is reused at
# once (a fresh clone on the same machine included). Prints the prefix on stdout; logs on stderr.
#
# The sources come through a private apt configuration (a deb-src entry for the machine's Debian
# suite in a folder of the cache's own; the machine's apt sources are never read or changed).
# apt checks every downloaded file against the signed Release file of the suite; dpkg-source then
# unpacks the .dsc and applies Debian's patches. Only what the shell uses is built: static
# libraries, no programs, training tools, image format libraries, curl, libarchive or OpenMP
# (the shell hands Tesseract raw grey pixels).
set -euo pipefail
triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
jobs="${JOBS:-2}"

log() { echo "build-tesseract: $*" >&2; }

source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true
}
# The versions the Linux build links, from its development packages; fixed values where those are
# not installed (a machine that only builds for Windows).
leptonica_version="${LEPTONICA_VERSION:-$(source_version libleptonica-dev)}"
tesseract_version="${TESSERACT_VERSION:-$(source_version libtesseract-dev)}"
leptonica_version="${leptonica_version:-1.82.0-3}"
tesseract_version="${tesseract_version:-5.3.0-2}"

command -v "$cxx" >/dev/null || { log "$cxx is missing: install g++-mingw-w64-x86-64-posix"; exit 1; }
compiler_version="$($cxx -dumpfullversion)"
headers_version="$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || echo unknown)"
# Raise whenever what is built or how changes (options, flags, patches): old prefixes stay unused.
recipe=1
key="leptonica-${leptonica_version}_tesseract-${tesseract_version}_gcc-${compiler_version}_mingw-${headers_version}_r${recipe}"
key="${key//[^A-Za-z0-9._+-]/_}"
cache_root="${VARNEL_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/varnel/windows-deps}"
prefix="$cache_root/$key"

if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

began=$SECONDS
mkdir -p "$cache_root"
# One build at a time per cache (two build trees configuring at once would race on the prefix).
exec 9>"$cache_root/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix (built while waiting)"
  echo "$prefix"
  exit 0
fi

# The work folder is kept when a step fails, so the next run goes on from there (the builds are
# incremental); it goes once the prefix is complete.
work="$cache_root/work-$key"
mkdir -p "$work" "$prefix"

# --- Sources -------------------------------------------------------------------------------------
. /etc/os-release
suite="${DEBIAN_SUITE:-${VERSION_CODENAME:?the machine names no Debian suite}}"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
apt_dir="$cache_root/apt"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
echo "deb-src $mirror $suite main" >"$apt_dir/parts/sources.list"
apt_options=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
             -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
             -o APT::Sandbox::User="$(id -un)")
log "fetching leptonlib $leptonica_version and tesseract $tesseract_version ($suite sources)"
apt-get "${apt_options[@]}" update >&2
mkdir -p "$work/src"
for package in "leptonlib=$leptonica_version" "tesseract=$tesseract_version"; do
  name="${package%%=*}"
  version="${package#*=}"
  if [ -d "$work/src/$name-${version%%-*}" ]; then
    continue
  fi
  (cd "$work/src" && apt-get "${apt_options[@]}" source --download-only "$package" >&2 &&
   dpkg-source -q -x "${name}_${version#*:}.dsc" "$name-${version%%-*}" >&2)
done
leptonica_src="$work/src/leptonlib-${leptonica_version%%-*}"
tesseract_src="$work/src/tesseract-${tesseract_version%%-*}"

# --- Leptonica -----------------------------------------------------------------------------------
# A toolchain file of its own: the target's root only, no host pkg-config modules.
toolchain="$work/toolchain.cmake"
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
# Tesseract's CMake links its (unused) program with "Ws2_32"; mingw-w64 spells it in lower case.
mkdir -p "$work/link"
ln -sf "/usr/$triple/lib/libws2_32.a" "$work/link/libWs2_32.a"
# Debian builds both with -O2; so do we (no -march=native: the programs run on players' machines).
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_CXX_FLAGS_RELEASE=-O2
        -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF)
# Every image format library off. Leptonica 1.82.0 adds its webpmux include folder even when
# neither is found (a NOTFOUND path in its interface): naming the same empty folder for both keeps
# that line quiet.
empty_include="$work/no-include"
mkdir -p "$empty_include"
log "configuring Leptonica"
cmake -S "$leptonica_src" -B "$work/leptonica" "${common[@]}" -DBUILD_PROG=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON \
  -DWEBP_INCLUDE_DIR="$empty_include" -DWEBPMUX_INCLUDE_DIR="$empty_include" \
  -DWEBP_LIBRARY=WEBP_LIBRARY-NOTFOUND -DWEBPMUX_LIBRARY=WEBPMUX_LIBRARY-NOTFOUND \
  -DJP2K_INCLUDE_DIR=JP2K_INCLUDE_DIR-NOTFOUND -DJP2K_LIBRARY=JP2K_LIBRARY-NOTFOUND >&2
config="$work/leptonica/src/config_auto.h"
if grep -Eq '^#define HAVE_LIB(WEBP|JP2K|PNG|JPEG|TIFF|GIF|Z) 1' "$config"; then
  log "Leptonica's configuration still names an image library:"
  grep -E '^#define HAVE_LIB' "$config" >&2
  exit 1
fi
cmake --build "$work/leptonica" -j "$jobs" >&2
cmake --install "$work/leptonica" >&2

# --- Tesseract -----------------------------------------------------------------------------------
# Only the LSTM engine: the shell reads with nothing else (OEM_LSTM_ONLY), and every piece of the
# legacy engine that Debian's build keeps is behind a check of the engine mode on that path, so the
# readings are the same as Linux's (the parity test compares them).
log "configuring Tesseract"
cmake -S "$tesseract_src" -B "$work/tesseract" "${common[@]}" \
  -DLeptonica_DIR="$prefix/lib/cmake/leptonica" \
  -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF -DOPENMP_BUILD=OFF -DGRAPHICS_DISABLED=ON -DDISABLED_LEGACY_ENGINE=ON \
  -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
  -DENABLE_LTO=OFF -DINSTALL_CONFIGS=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="-L$work/link" >&2
cmake --build "$work/tesseract" -j "$jobs" >&2
cmake --install "$work/tesseract" >&2
test -f "$prefix/lib/libtesseract53.a" -o -f "$prefix/lib/libtesseract.a" || {
  log "no Tesseract library in $prefix/lib"; exit 1; }

printf 'leptonica %s\ntesseract %s\ngcc %s\nmingw-w64 %s\nbuilt in %s s\n' "$leptonica_version" \
  "$tesseract_version" "$compiler_version" "$headers_version" "$((SECONDS - began))" >"$prefix/.complete"
rm -rf "$work"
log "built $prefix in $((SECONDS - began)) s"
echo "$prefix"
