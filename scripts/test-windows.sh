#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds for Windows with mingw-w64 and runs the Windows unit and backend tests under Wine on
# a virtual display of its own. Honours $BUILD_DIR as scripts/build-windows.sh does (default
# build-windows/).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath -m "${BUILD_DIR:-build-windows}")"

scripts/build-windows.sh -DAPP_STRICT=ON

fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'WINEPREFIX="$build_dir/wine" wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r number <"$fifo" || true
[ -n "${number:-}" ] || { echo "test-windows.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

started=$SECONDS
ctest --test-dir "$build_dir" --output-on-failure -j2
echo "== Windows tests took $((SECONDS - started)) s"
