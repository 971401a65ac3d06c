#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Idle CPU of the shell with the overlay input switched on: feed unlocked (hover task), AT-aim
watcher on, automatic red-mil reading on, and the live feed polling the fake CRCON server on
loopback. Nobody touches keyboard or mouse. Prints the shell's CPU use in % of one core, measured
from its /proc/PID/stat user+system ticks over the window, once per scenario.

    VARNEL_BUILD_DIR=build python3 bench/input_idle_cpu.py [--seconds 20]
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

from crcon_support import FakeCrcon  # noqa: E402
from harness import Display, Frontend, Shell, wait_for  # noqa: E402
from proc_support import cpu_seconds  # noqa: E402

def measure(shell, seconds):
    start_cpu, start = cpu_seconds(shell.proc.pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(shell.proc.pid) - start_cpu) / (time.monotonic() - start)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()

    display = Display().start()
    frontend = Frontend().start()
    crcon = FakeCrcon("--players", "20")
    shell = Shell(display, frontend).start()
    try:
        main_page = shell.page("main")
        time.sleep(3)  # let start-up settle
        print(f"baseline (everything off):        {measure(shell, args.seconds):5.2f} % of one core")

        main_page.eval("await varnel.getWindow('feed').show();")
        main_page.invoke("set_feed_locked", {"locked": False})
        shell.page("at-aim").eval("await varnel.emit('at-set-enabled', true);")
        main_page.invoke("set_red_mil_auto", {"enabled": True})
        main_page.invoke("set_crcon_config", {"config": {"url": crcon.url, "my_player_id": "",
                                                         "my_player_name": ""}})
        main_page.invoke("start_live_feed")
        wait_for(lambda: main_page.invoke("get_live_feed_status").get("connected"), 15, what="live feed")
        time.sleep(2)
        print(f"all on (feed unlocked and shown, AT-aim on, red-mil auto, live feed): "
              f"{measure(shell, args.seconds):5.2f} % of one core")

        main_page.invoke("set_feed_locked", {"locked": True})
        time.sleep(1)
        print(f"same, feed locked (no hover task): {measure(shell, args.seconds):5.2f} % of one core")
    finally:
        shell.stop()
        crcon.stop()
        frontend.stop()
        display.stop()


if __name__ == "__main__":
    main()
