#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the shell's bridge figures next to a bare WebKitGTK program measured in the same run.

    VARNEL_BUILD_DIR=build python3 bench/shell_bench.py [--rounds N] [--starts N]

- command round trip through window.varnel.invoke, p50/p95 of batch means (page clocks are
  coarsened to whole milliseconds), and a raw WebKit script-message
  round trip in the bare program;
- a page event to all three pages and back (an ack from each of the two other pages), p50/p95;
- process start to the main page loaded (the driver page's first request), median of N starts,
  shell and bare program;
- total PSS of the process and its web and network processes with three pages loaded.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from harness import BUILD_DIR, FRONTEND_ORIGIN, Display, Frontend, Page, Shell, VIEWS, wait_for  # noqa: E402

BARE = BUILD_DIR / "bench" / "bare_webkit"


def percentiles(samples):
    ordered = sorted(samples)
    return ordered[len(ordered) // 2], ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]


def tree_pids(root):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry.name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_mb(root):
    total = 0
    for pid in tree_pids(root):
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


# WebKit coarsens page clocks to whole milliseconds, so each sample is the mean of a batch.
BATCH = 20


def timed_loop(page, body, rounds):
    return page.eval(f"""
        const samples = [];
        for (let i = 0; i < {rounds} + 5; i++) {{
            const t0 = performance.now();
            for (let j = 0; j < {BATCH}; j++) {{ {body} }}
            if (i >= 5) samples.push((performance.now() - t0) / {BATCH});
        }}
        return samples;""", timeout=600)


def start_bare(display, frontend):
    frontend.state.reset()
    env = dict(os.environ, DISPLAY=display.name, NO_AT_BRIDGE="1")
    proc = subprocess.Popen([str(BARE), frontend.origin], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc


def time_to_main_page(start, frontend):
    t0 = time.monotonic()
    handle = start()
    wait_for(lambda: Page(frontend, "main").hello(), 60, interval=0.005, what="main page")
    return time.monotonic() - t0, handle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--starts", type=int, default=5)
    args = parser.parse_args()

    display = Display().start()
    frontend = Frontend().start()
    try:
        # Start-up: alternate the two programs so that both see the same machine load.
        shell_starts, bare_starts = [], []
        for _ in range(args.starts):
            shell = Shell(display, frontend)
            elapsed, _ = time_to_main_page(lambda: shell.start(wait_pages=False), frontend)
            shell_starts.append(elapsed)
            shell.stop()
            elapsed, bare = time_to_main_page(lambda: start_bare(display, frontend), frontend)
            bare_starts.append(elapsed)
            bare.terminate()
            bare.wait()

        bare = start_bare(display, frontend)
        wait_for(lambda: all(Page(frontend, v).hello() for v in VIEWS), 60, what="bare pages")
        time.sleep(2)
        bare_pss = pss_mb(bare.pid)
        raw = timed_loop(Page(frontend, "main"), "await window.webkit.messageHandlers.raw.postMessage('x');",
                         args.rounds)
        bare.terminate()
        bare.wait()

        shell = Shell(display, frontend).start()
        time.sleep(2)
        shell_pss = pss_mb(shell.proc.pid)
        main_page = shell.page("main")
        invoke = timed_loop(main_page, "await varnel.invoke('get_feed_locked');", args.rounds)
        op = timed_loop(main_page, "await varnel.app.name();", args.rounds)
        for view in ("feed", "at-aim"):
            shell.page(view).eval("varnel.listen('bench-ping', (n) => varnel.emit('bench-ack', n)); return null;")
        events = main_page.eval(f"""
            const samples = [];
            let n = 0;
            const once = async () => {{
                const i = n++;
                let acks = 0, pinged = false, resolve;
                const done = new Promise(r => resolve = r);
                const check = () => {{ if (pinged && acks === 2) resolve(); }};
                const stopAck = varnel.listen('bench-ack', (k) => {{ if (k === i) {{ acks++; check(); }} }});
                const stopPing = varnel.listen('bench-ping', (k) => {{ if (k === i) {{ pinged = true; check(); }} }});
                await varnel.emit('bench-ping', i);
                await done;
                stopAck(); stopPing();
            }};
            for (let r = 0; r < {args.rounds} + 5; r++) {{
                const t0 = performance.now();
                for (let j = 0; j < {BATCH}; j++) await once();
                if (r >= 5) samples.push((performance.now() - t0) / {BATCH});
            }}
            return samples;""", timeout=900)
        shell.stop()
    finally:
        frontend.stop()
        display.stop()

    raw50, raw95 = percentiles(raw)
    inv50, inv95 = percentiles(invoke)
    op50, op95 = percentiles(op)
    ev50, ev95 = percentiles(events)
    s50, b50 = statistics.median(shell_starts), statistics.median(bare_starts)
    print(f"command round trip (invoke get_feed_locked): p50 {inv50:.3f} ms  p95 {inv95:.3f} ms")
    print(f"framework op round trip (app.name):          p50 {op50:.3f} ms  p95 {op95:.3f} ms")
    print(f"raw WebKit script-message round trip:         p50 {raw50:.3f} ms  p95 {raw95:.3f} ms")
    print(f"  ratio invoke/raw p50: {inv50 / raw50:.2f}x (goal <= 1.2x)")
    print(f"event to all three pages + acks:              p50 {ev50:.3f} ms  p95 {ev95:.3f} ms (goal p50 <= 2 ms)")
    print(f"start to main page loaded: shell {s50 * 1000:.0f} ms, bare WebKitGTK {b50 * 1000:.0f} ms, "
          f"ratio {s50 / b50:.2f}x (goal <= 1.1x; median of {args.starts})")
    print(f"PSS with three pages: shell {shell_pss:.0f} MB, bare WebKitGTK {bare_pss:.0f} MB (goal <= 200 MB)")


if __name__ == "__main__":
    main()
