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

# One Wine session for the whole run. Wine ends its desktop process when the session's last
# program exits, and a program starting meanwhile cannot make its windows ("Invalid window
# handle"); tests start programs one after another, and the unit tests end alongside them. A
# command prompt waiting on a pipe that this script holds open keeps the session up; it ends when
# the script does (and the trap's wineserver -k ends the rest).
keeper="$(mktemp -u)"
mkfifo "$keeper"
WINEPREFIX="$build_dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine cmd /c pause \
  <"$keeper" >/dev/null 2>&1 &
exec 5>"$keeper"
rm -f "$keeper"

started=$SECONDS
ctest --test-dir "$build_dir" --output-on-failure -j2
echo "== Windows tests took $((SECONDS - started)) s"
