#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""read_red_mil_now through the real shell on Linux and on Windows (under Wine), side by side.

Linux: the shell on its own Xvfb with the fake game showing its HUD at 1920x1080, the timings
taken inside the page (performance.now()) around each command call; then the CPU cost of an idle
running capture session.

Windows: varnel.exe under Wine on a display of its own, on the tests' stand-in WebView2 runtime
(its page code runs under Node, and a page's messages pass through the tests' loopback relay),
with the English model beside it as the packages have it, and the Windows fake game showing the
same value with a 1920x1080 client area. The timings are taken inside the page too, around the
same call, with the page host's clock: performance.now() when its pages have one, else Date.now()
(1 ms steps). The page's own code then times what the Linux page times, the relay's hops
included; a cheap command's round trip (get_red_mil_auto) is printed for both systems as the
share of the bridge. The capture path varnel.exe used is taken from its log.

    VARNEL_BUILD_DIR=build VARNEL_WINDOWS_BUILD_DIR=build-windows \\
        python3 bench/hud_read_now.py [--readings 200] [--idle-seconds 10] [--only linux|windows]

The Windows side is left out (and says so) when the Windows build has no varnel.exe, stand-in
runtime or fake game.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parent / "tests" / "platform" / "windows"))

from harness import Display, Frontend, Shell  # noqa: E402
from hud_support import FakeGame  # noqa: E402
from proc_support import cpu_seconds  # noqa: E402
import windows_support  # noqa: E402

VALUE = 1180

# Page code: `count` calls of one command back to back, each timed around the call.
TIMED_CALLS = """
    const clock = typeof performance === 'object' && performance ? 'performance.now()' : 'Date.now()';
    const now = clock === 'Date.now()' ? () => Date.now() : () => performance.now();
    const out = [];
    for (let i = 0; i < {count}; ++i) {{
        const t0 = now();
        const r = await window.varnel.invoke('{command}', {{}});
        out.push([now() - t0, r && typeof r === 'object' ? r.value : r]);
    }}
    return {{clock, out}};"""


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def timed_calls(page, command, count):
    """(clock name, [(milliseconds, value)]) of `count` calls made by the page."""
    got = page.eval(TIMED_CALLS.format(count=count, command=command), timeout=60 + count * 10)
    return got["clock"], got["out"]


def figures(system, readings, bridge, clock, notes):
    millis = [t for t, _ in readings]
    right = sum(1 for _, v in readings if v == VALUE)
    bridge_ms = [t for t, _ in bridge]
    return {
        "system": system, "readings": len(millis), "p50": percentile(millis, 0.5),
        "p95": percentile(millis, 0.95), "mean": statistics.mean(millis), "right": right,
        "bridge_p50": percentile(bridge_ms, 0.5), "clock": clock, "notes": notes,
    }


def linux_side(args):
    display = Display().start()
    frontend = Frontend().start()
    shell = None
    try:
        with FakeGame(value=VALUE) as game:
            shell = Shell(display, frontend).start()
            main_page = shell.page("main")
            main_page.invoke("set_red_mil_auto", {"enabled": True})
            assert main_page.wait_event("red-mil-state") == "ready"
            # Warm up: the first reading may still wait for the OCR models.
            first = main_page.invoke("read_red_mil_now", timeout=30)
            assert first["value"] == VALUE, first
            clock, readings = timed_calls(main_page, "read_red_mil_now", args.readings)
            _, bridge = timed_calls(main_page, "get_red_mil_auto", args.readings)
            notes = ["capture: X11 (the game window's pixmap)"]

            # Idle: the session runs, nothing reads. Its thread should not wake at all.
            pid = shell.proc.pid
            game.show_value(1200)
            time.sleep(1)
            before_all = cpu_seconds(pid)
            before_capture = cpu_seconds(pid, "varnel-capture")
            time.sleep(args.idle_seconds)
            used_all = cpu_seconds(pid) - before_all
            used_capture = cpu_seconds(pid, "varnel-capture") - before_capture
            notes.append(f"idle running capture session over {args.idle_seconds:.0f} s: capture thread "
                         f"{used_capture * 1000:.0f} ms CPU ({100 * used_capture / args.idle_seconds:.2f} %), "
                         f"whole shell {used_all * 1000:.0f} ms ({100 * used_all / args.idle_seconds:.2f} %)")
            return figures("Linux", readings, bridge, clock, notes)
    finally:
        if shell:
            shell.stop()
        frontend.stop()
        display.stop()


def windows_programs():
    """The Windows build's programs the bench runs, or the reason it cannot."""
    wanted = {
        "VARNEL_EXE": "platform/windows/varnel.exe",
        "VARNEL_WEBVIEW2_STANDIN": "tests/platform/windows/webview2_standin/bin/WebView2Loader.dll",
        "fake_game": "tests/platform/windows/HLL-Win64-Shipping.exe",
        "model": "platform/windows/tessdata/eng.traineddata",
    }
    found = {name: windows_support.program(path) for name, path in wanted.items()}
    missing = [wanted[name] for name, path in found.items() if path is None]
    if missing:
        return None, f"not built in {windows_support.windows_build()}: {', '.join(missing)}"
    return found, None


def windows_side(args, programs):
    os.environ["VARNEL_EXE"] = str(programs["VARNEL_EXE"])
    os.environ["VARNEL_WEBVIEW2_STANDIN"] = str(programs["VARNEL_WEBVIEW2_STANDIN"])
    os.environ.setdefault("VARNEL_NODE", "node")
    os.environ["VARNEL_WINE"] = " ".join(windows_support.wine_words())
    from webview2_standin.driver import Shell as WindowsShell

    with windows_support.WineSession(), tempfile.TemporaryDirectory(prefix="varnel-bench-win-") as work:
        folder = Path(work) / "app"
        (folder / "tessdata").mkdir(parents=True)
        (folder / "tessdata" / "eng.traineddata").write_bytes(programs["model"].read_bytes())
        game = subprocess.Popen(windows_support.wine_words() + [
            str(programs["fake_game"]), "--hud", str(VALUE), "--size", "1920x1080", "unused-event"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shell = WindowsShell(folder)
        try:
            shell.wait_ready()
            page = shell.page("main")
            page.invoke("set_red_mil_auto", {"enabled": True})
            end = time.monotonic() + 60
            while (first := page.invoke("read_red_mil_now", timeout=60))["status"] == "no-hll-window":
                if time.monotonic() > end:
                    raise RuntimeError("varnel.exe never found the fake game's window")
                time.sleep(0.5)
            assert first["value"] == VALUE, first
            clock, readings = timed_calls(page, "read_red_mil_now", args.readings)
            _, bridge = timed_calls(page, "get_red_mil_auto", args.readings)
            paths = sorted({line.strip() for line in shell.stderr().splitlines() if "capture:" in line})
            notes = [f"capture path (varnel.exe's log): {p}" for p in paths] or ["capture path: not in the log"]
            pid = shell.process.pid  # the Wine process of varnel.exe (env and wine exec into it)
            time.sleep(1)
            before = cpu_seconds(pid)
            time.sleep(args.idle_seconds)
            used = cpu_seconds(pid) - before
            notes.append(f"idle over {args.idle_seconds:.0f} s: varnel.exe's process {used * 1000:.0f} ms CPU "
                         f"({100 * used / args.idle_seconds:.2f} %)")
            return figures("Windows (Wine)", readings, bridge, clock, notes)
        finally:
            shell.stop()
            game.kill()
            game.wait(30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readings", type=int, default=200)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--only", choices=["linux", "windows"])
    args = parser.parse_args()

    rows = []
    if args.only != "windows":
        rows.append(linux_side(args))
    if args.only != "linux":
        programs, missing = windows_programs()
        if programs is None:
            print(f"Windows side left out: {missing}")
        else:
            rows.append(windows_side(args, programs))

    print(f"\nread_red_mil_now, fake game at 1920x1080 showing {VALUE}, timed inside the page around the call")
    print(f"  {'system':16} {'readings':>8} {'p50 ms':>8} {'p95 ms':>8} {'mean ms':>8} {'right':>9}"
          f" {'bridge p50':>11}  clock")
    for row in rows:
        print(f"  {row['system']:16} {row['readings']:8d} {row['p50']:8.1f} {row['p95']:8.1f} {row['mean']:8.1f}"
              f" {row['right']:4d}/{row['readings']:<4d} {row['bridge_p50']:8.1f} ms  {row['clock']}")
    for row in rows:
        for note in row["notes"]:
            print(f"  {row['system']}: {note}")


if __name__ == "__main__":
    main()
