#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the full suite (unit, backend tests under Xvfb, end-to-end), then
# the Windows cross-build's unit and backend tests under Wine on the same display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== unit tests under address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAPP_SANITIZE=address,undefined >/dev/null
cmake --build build-asan --target app_tests_core
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-asan/tests/app_tests_core --gtest_brief=1

echo "== build"
scripts/build.sh -DAPP_STRICT=ON

# Backend tests want a display; the end-to-end tests start their own.
display=""
for n in $(seq 20 80); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY="$display"

echo "== tests"
ctest --test-dir build --output-on-failure -j2

echo "== Windows: cross-build with mingw-w64, tests under Wine"
windows_started=$SECONDS
scripts/build-windows.sh -DAPP_STRICT=ON
ctest --test-dir build-windows --output-on-failure -j2
WINEPREFIX="$PWD/build-windows/wine" wineserver -k 2>/dev/null || true
echo "== Windows stage took $((SECONDS - windows_started)) s"
