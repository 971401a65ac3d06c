#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the full suite (unit, backend tests under Xvfb, end-to-end).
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

# Backend tests want a display; the end-to-end tests start their own. Xvfb picks a free number
# itself and writes it once it accepts clients (-displayfd), through a FIFO; nothing is guessed.
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r number <"$fifo" || true
[ -n "${number:-}" ] || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

echo "== tests"
ctest --test-dir build --output-on-failure -j2
