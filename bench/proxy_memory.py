#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints what large CRCON proxy replies cost the shell: for each reply size, four requests sent
at once, the time until the last "crcon-res" arrived, and the growth of the native process's peak
resident memory (VmHWM, reset before each size through /proc/PID/clear_refs).

    VARNEL_BUILD_DIR=build python3 bench/proxy_memory.py [--sizes 1,3,48]

Replies over 4 MiB are refused while they arrive, so their cost stays flat whatever their size.
"""

import argparse
import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from crcon_support import FakeCrcon  # noqa: E402
from harness import Display, Frontend, Shell  # noqa: E402
from proc_support import status_kib  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1,3,48", help="reply sizes in MiB, comma-separated")
    parser.add_argument("--parallel", type=int, default=4)
    args = parser.parse_args()

    display = Display().start()
    frontend = Frontend().start()
    crcon = FakeCrcon("--players", "4")
    shell = Shell(display, frontend).start()
    try:
        main_page = shell.page("main")
        pid = shell.proc.pid
        print(f"{'reply MiB':>9} {'answers':>24} {'last answer s':>14} {'peak RSS +MB':>13} {'RSS after MB':>13}")
        for round_no, size in enumerate(float(s) for s in args.sizes.split(",")):
            crcon.fault("info", "huge", mib=size)
            time.sleep(0.5)
            Path(f"/proc/{pid}/clear_refs").write_text("5")
            base = status_kib(pid, "VmRSS")
            ids = [f"m{round_no}-{n}" for n in range(args.parallel)]
            began = time.monotonic()
            main_page.eval("for (const id of %s) await window.varnel.emit('crcon-req', {id, url: %s, "
                           "endpoint: 'get_public_info'});" % (json.dumps(ids), json.dumps(crcon.url)))
            replies = [main_page.wait_event("crcon-res", lambda r, i=i: r["id"] == i, timeout=120, since=0)
                       for i in ids]
            elapsed = time.monotonic() - began
            peak = status_kib(pid, "VmHWM")
            outcome = "ok" if all(r["ok"] for r in replies) else replies[0].get("error", "?")[:24]
            print(f"{size:>9g} {outcome:>24} {elapsed:>14.2f} {(peak - base) / 1024:>13.1f} "
                  f"{status_kib(pid, 'VmRSS') / 1024:>13.1f}")
            main_page.clear_events()
    finally:
        shell.stop()
        crcon.stop()
        frontend.stop()
        display.stop()


if __name__ == "__main__":
    main()
