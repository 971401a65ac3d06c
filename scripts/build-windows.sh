#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows shell into build-windows/ (or $BUILD_DIR) with mingw-w64: installs the
# missing Debian packages of scripts/deps/windows.txt, restores the WebView2 SDK through the dotnet
# client into the build tree and the Windows SDK's headers into a cache outside the clone
# (scripts/windows/windows-sdk.sh), cross-builds Leptonica and Tesseract into a cache outside the
# clone (scripts/windows/build-tesseract.sh), configures with cmake/mingw-w64-x86_64.cmake, builds, and packs
# out/varnel-windows-x64.zip and the per-user installer out/varnel-windows-x64-setup.exe.
# Extra arguments go to cmake's configure step; $BUILD_TARGETS limits what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-windows}"

mapfile -t wanted < <(sed 's/#.*//' scripts/deps/windows.txt | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "build-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The WebView2 SDK: headers and loader from the NuGet package, restored once per build tree.
sdk_dir="$build_dir/webview2-sdk"
sdk_version=$(sed -n 's/.*Microsoft.Web.WebView2" Version="\[\([0-9.]*\)\]".*/\1/p' scripts/windows/webview2-sdk.csproj)
sdk_root="$sdk_dir/packages/microsoft.web.webview2/$sdk_version"
scripts/windows/nuget-restore.sh scripts/windows/webview2-sdk.csproj "$sdk_dir" "$sdk_root/build/native/include/WebView2.h"

# The Windows SDK's headers, which the build checks our own capture declarations against: restored
# once per machine into a cache outside the clone (scripts/windows/windows-sdk.sh; ~820 MB).
windows_sdk="$(scripts/windows/windows-sdk.sh)"

# Leptonica and Tesseract for the HUD reader, cross-built once per machine from Debian's sources
# into a cache outside the clone (scripts/windows/build-tesseract.sh; seconds when cached).
tesseract_prefix="$(scripts/windows/build-tesseract.sh)"

# The tests' Wine prefix (the emulator in the toolchain file names the same folder). Its first start
# takes a while, so it happens here once, alongside the compiler, rather than inside a test.
mkdir -p "$build_dir"
wine_prefix="$(realpath "$build_dir")/wine"
wineboot_pid=""
if [ ! -f "$wine_prefix/system.reg" ]; then
  (
    began=$SECONDS
    WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$wine_prefix" wineserver -w
    echo "build-windows: Wine prefix made in $((SECONDS - began)) s"
  ) &
  wineboot_pid=$!
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DVARNEL_WEBVIEW2_SDK="$(realpath "$sdk_root")" \
  -DVARNEL_TESSERACT_PREFIX="$tesseract_prefix" -DVARNEL_WINDOWS_SDK="$windows_sdk" "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" "${targets[@]}"
if [ -n "$wineboot_pid" ]; then
  wait "$wineboot_pid"
  [ -f "$wine_prefix/system.reg" ] || { echo "build-windows: wineboot made no Wine prefix" >&2; exit 1; }
fi
if [ -n "${BUILD_TARGETS:-}" ]; then
  exit 0
fi

# Every DLL the programs import is a Windows one, or WebView2Loader.dll, which goes beside them.
for program in "$build_dir/platform/windows/varnel.exe" "$build_dir/tools/replay/varnel-replay.exe"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $imports; do
    case "$dll" in
      lib*.dll) echo "build-windows: $program imports $dll, which Windows does not have" >&2; exit 1 ;;
    esac
  done
done
# The zip and the installer (cmake/WindowsPackage.cmake), with stripped programs.
mkdir -p out
rm -f out/varnel-windows-x64.zip out/varnel-windows-x64-setup.exe
(cd "$build_dir" && cpack --config CPackConfig.cmake -B packages >/dev/null)
mv "$build_dir/packages/varnel-windows-x64.zip" "$build_dir/packages/varnel-windows-x64-setup.exe" out/
echo "build-windows: out/varnel-windows-x64.zip out/varnel-windows-x64-setup.exe"
