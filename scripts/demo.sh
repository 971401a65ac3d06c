#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, serves the demo front-end on loopback with a simulated CRCON
# match and a fake game window, and starts the shell. Without a display it runs under Xvfb for
# a while and saves a screenshot to out/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${DEMO_SECONDS:-20}"

scripts/install-deps.sh
BUILD_TARGETS="varnel fake_game" scripts/build.sh

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  # Xvfb picks a free display and writes its number once it accepts clients.
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 & pids+=($!)
  read -r number <"$fifo" || true
  rm -f "$fifo"
  [ -n "${number:-}" ] || { echo "demo: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
  openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
  # A compositor, so that the transparent overlays show what lies beneath them.
  if command -v xcompmgr >/dev/null; then xcompmgr >/dev/null 2>&1 & pids+=($!); fi
  echo "demo: no display set; running under Xvfb on $DISPLAY for ${seconds}s"
fi

# The demo front-end, on the origin the shell was built for (http://127.0.0.1:8765 by default).
/usr/bin/python3 scripts/serve-demo.py --port 8765 --directory demo >/dev/null 2>&1 & pids+=($!)
# A simulated CRCON server playing a match, and the fake game whose HUD the red-mil reader reads.
if [ -f tools/fake_crcon/fake_crcon.py ]; then
  /usr/bin/python3 tools/fake_crcon/fake_crcon.py --port 8010 --match >/dev/null 2>&1 & pids+=($!)
fi
if [ -x build/tools/fake_game/HLL-Win64-Shipping.exe ]; then
  build/tools/fake_game/HLL-Win64-Shipping.exe >/dev/null 2>&1 & pids+=($!)
fi
sleep 1

export NO_AT_BRIDGE=1
if [ "$headless" -eq 1 ]; then
  build/app/varnel & shell=$!; pids+=($shell)
  sleep "$seconds"
  mkdir -p out
  import -window root out/demo.png && echo "demo: screenshot saved to out/demo.png"
else
  echo "demo: close the main window to quit"
  build/app/varnel
fi
