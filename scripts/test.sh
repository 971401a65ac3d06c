#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test:
#   1. the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer; each fuzz target (a
#      clang build of the core with the same sanitizers) for $FUZZ_SECONDS (10) seconds
#   2. ThreadSanitizer build: the unit and backend tests
#   3. the release build: every test with CTest (unit, backend tests under Xvfb, end-to-end)
#   4. the Linux package: built (scripts/package-linux.sh), checked with lintian and the
#      validators, and its tools run from an unpacked tree (tests/package/)
#   5. Windows: the mingw-w64 cross-build, its zip and installer, and its tests under Wine
#      (scripts/test-windows.sh; its replay test compares with the Linux build of stage 3)
# Each stage prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Compiled objects are shared with other checkouts on this machine (CI's fresh clone among them):
# ccache hashes paths relative to the checkout, not the folder it happens to be in.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

stage_began=$SECONDS
stage() {
  if [ -n "${stage_name:-}" ]; then
    echo "== $stage_name: $((SECONDS - stage_began)) s"
  fi
  stage_name="$1"
  stage_began=$SECONDS
  echo "== $stage_name"
}

stage "unit tests under address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAPP_SANITIZE=address,undefined >/dev/null
cmake --build build-asan --target app_tests_core
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-asan/tests/app_tests_core --gtest_brief=1

stage "fuzz targets, ${FUZZ_SECONDS:-10} s each"
scripts/fuzz.sh "${FUZZ_SECONDS:-10}"

# Backend tests want a display; the end-to-end tests start their own. Xvfb picks a free number
# itself and writes it once it accepts clients (-displayfd), through a FIFO; nothing is guessed.
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension Composite 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r number <"$fifo" || true
[ -n "${number:-}" ] || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

stage "unit and backend tests under ThreadSanitizer"
# The backend tests also run the fake game and the HUD tools of the same build.
scripts/build-sanitized.sh thread app_tests_core app_tests_platform fake_game varnel-hudread varnel-make-hud-crops
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
build-tsan/tests/app_tests_core --gtest_brief=1
# The X error handler test needs a process whose first X error handler is GDK's, as in the shell;
# the other backend tests open capture connections first, so it runs in a process of its own.
build-tsan/tests/app_tests_platform --gtest_brief=1 --gtest_filter='-X11ErrorHandler.*'
build-tsan/tests/app_tests_platform --gtest_brief=1 --gtest_filter='X11ErrorHandler.*'
unset TSAN_OPTIONS

stage "build"
scripts/build.sh -DAPP_STRICT=ON

stage "tests"
ctest --test-dir build --output-on-failure -j2

stage "Linux package: build, lintian and validators, its tools run from an unpacked tree"
scripts/package-linux.sh
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/package

stage "Windows: cross-build, packages and tests under Wine"
scripts/test-windows.sh
stage "done"
