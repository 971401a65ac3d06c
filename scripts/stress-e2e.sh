#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the end-to-end test files N times in a row with two busy loops beside them, and prints how
# many runs of each file failed and which tests failed. Build first (scripts/build.sh).
#   scripts/stress-e2e.sh N [tests/e2e/test_x.py ...]
# Logs of failed runs stay in out/stress-e2e/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:?usage: scripts/stress-e2e.sh N [TEST_FILE...]}"
shift
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  files=(tests/e2e/test_*.py)
fi
build_dir="$(realpath "${VARNEL_BUILD_DIR:-build}")"
origin="$(sed -n 's/^VARNEL_FRONTEND_ORIGIN:STRING=//p' "$build_dir/CMakeCache.txt")"
[ -x "$build_dir/app/varnel" ] || { echo "stress-e2e: build first: $build_dir/app/varnel is missing" >&2; exit 2; }

logs=out/stress-e2e
rm -rf "$logs"
mkdir -p "$logs"

hogs=()
stop_hogs() { [ ${#hogs[@]} -eq 0 ] || kill "${hogs[@]}" 2>/dev/null || true; }
trap stop_hogs EXIT
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  hogs+=($!)
done

declare -A failed
for file in "${files[@]}"; do failed[$file]=0; done
for run in $(seq "$runs"); do
  for file in "${files[@]}"; do
    name="$(basename "$file" .py)"
    log="$logs/$name.$run.log"
    started=$(date +%s)
    if VARNEL_BUILD_DIR="$build_dir" VARNEL_SOURCE_DIR="$PWD" VARNEL_FRONTEND_ORIGIN="$origin" \
        timeout 900 /usr/bin/python3 -m pytest -q -p no:cacheprovider "$file" >"$log" 2>&1 </dev/null; then
      rm -f "$log"
      verdict=ok
    else
      failed[$file]=$((failed[$file] + 1))
      verdict="FAILED ($(grep -E '^(FAILED|ERROR) ' "$log" | sed 's/ - .*//' | tr '\n' ' '))"
    fi
    echo "run $run/$runs $name: $verdict in $(($(date +%s) - started)) s"
  done
done

echo "== failures per file after $runs runs"
total=0
for file in "${files[@]}"; do
  echo "$(basename "$file"): ${failed[$file]}/$runs"
  total=$((total + failed[$file]))
done
[ "$total" -eq 0 ]
