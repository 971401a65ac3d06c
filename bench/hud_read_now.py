#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures for the HUD reader through the real shell, on its own Xvfb with the fake game:
read_red_mil_now latency at 1080p (p50, p95, measured inside the page around the command call),
and the CPU cost of an idle running capture session.

    VARNEL_BUILD_DIR=build python3 bench/hud_read_now.py [--readings 200] [--idle-seconds 10]
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

from harness import Display, Frontend, Shell  # noqa: E402
from hud_support import FakeGame  # noqa: E402
from proc_support import cpu_seconds  # noqa: E402

def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readings", type=int, default=200)
    parser.add_argument("--idle-seconds", type=float, default=10)
    args = parser.parse_args()

    display = Display().start()
    frontend = Frontend().start()
    shell = None
    try:
        with FakeGame(value=1180) as game:
            shell = Shell(display, frontend).start()
            main_page = shell.page("main")
            main_page.invoke("set_red_mil_auto", {"enabled": True})
            assert main_page.wait_event("red-mil-state") == "ready"
            # Warm up: the first reading may still wait for the OCR models.
            first = main_page.invoke("read_red_mil_now", timeout=30)
            assert first["value"] == 1180, first

            timings = main_page.eval(f"""
                const out = [];
                for (let i = 0; i < {args.readings}; ++i) {{
                    const t0 = performance.now();
                    const r = await window.varnel.invoke('read_red_mil_now', {{}});
                    out.push([performance.now() - t0, r.value]);
                }}
                return out;""", timeout=600)
            millis = [t for t, _ in timings]
            right = sum(1 for _, v in timings if v == 1180)
            print(f"read_red_mil_now at 1920x1080, {len(millis)} readings: "
                  f"p50 {percentile(millis, 0.5):.1f} ms, p95 {percentile(millis, 0.95):.1f} ms, "
                  f"mean {statistics.mean(millis):.1f} ms, value right {right}/{len(millis)}")

            # Idle: the session runs, nothing reads. Its thread should not wake at all.
            pid = shell.proc.pid
            game.show_value(1200)
            time.sleep(1)
            before_all = cpu_seconds(pid)
            before_capture = cpu_seconds(pid, "varnel-capture")
            time.sleep(args.idle_seconds)
            used_all = cpu_seconds(pid) - before_all
            used_capture = cpu_seconds(pid, "varnel-capture") - before_capture
            print(f"idle running capture session over {args.idle_seconds:.0f} s: capture thread "
                  f"{used_capture * 1000:.0f} ms CPU ({100 * used_capture / args.idle_seconds:.2f} %), "
                  f"whole shell {used_all * 1000:.0f} ms ({100 * used_all / args.idle_seconds:.2f} %)")
    finally:
        if shell:
            shell.stop()
        frontend.stop()
        display.stop()


if __name__ == "__main__":
    main()
