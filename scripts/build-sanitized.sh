#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds one of the sanitizer builds, each in a folder of its own:
#   fuzz    build-fuzz: clang, libFuzzer instrumentation, AddressSanitizer and
#           UndefinedBehaviorSanitizer (fatal); the core only, with its unit tests and the
#           fuzz targets
#   thread  build-tsan: GCC, ThreadSanitizer; everything, for the unit and backend tests
# Usage: scripts/build-sanitized.sh fuzz|thread TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."

kind="$1"
shift
case "$kind" in
  fuzz)
    dir=build-fuzz
    # A debug build keeps the asserts; -O1 keeps the fuzzers fast.
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAPP_FUZZ=ON -DAPP_BUILD_TESTS=ON \
      -DAPP_SANITIZE=fuzzer-no-link,address,undefined \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
      -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" -DCMAKE_C_FLAGS="-fno-sanitize-recover=all" >/dev/null
    ;;
  thread)
    dir=build-tsan
    # GCC 12 warns that atomic_thread_fence (used by Asio) is not instrumented; Asio's fences pair
    # with atomics TSan does see, so the warning is noise here.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPP_SANITIZE=thread \
      -DCMAKE_CXX_FLAGS="-Wno-tsan" >/dev/null
    ;;
  *)
    echo "usage: $0 fuzz|thread TARGET..." >&2
    exit 2
    ;;
esac
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" "${targets[@]}" ${BUILD_JOBS:+-j "$BUILD_JOBS"}
