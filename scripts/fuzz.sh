#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, and runs each for SECONDS (default 60), starting
# from its seed corpus in fuzz/corpus/. Exits non-zero on any crash, leak, time-out or memory
# blow-up; the input that caused it is left in build-fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
scripts/install-deps.sh

build_dir=build-fuzz
scripts/build-sanitized.sh fuzz fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^app_fuzz_target(\(fuzz_[a-z_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi

mkdir -p "$build_dir/artifacts"
failed=()
for target in "${targets[@]}"; do
  # New inputs go to a corpus in the build folder; the seeds in the repository stay as they are.
  work="$build_dir/corpus/$target"
  mkdir -p "$work"
  log="$build_dir/$target.log"
  status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "fuzz: $target FAILED after ${runs:-?} runs (exit $status); log $log"
    grep -m1 -E "^==[0-9]+==ERROR|SUMMARY|runtime error|Timeout|out-of-memory" "$log" || true
  else
    echo "fuzz: $target ${runs:-0} runs in ${seconds}s, corpus $(find "$work" -type f | wc -l) inputs"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
