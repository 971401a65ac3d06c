#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Soak: the shell against a flapping CRCON server while a page hammers the request proxy.

    VARNEL_BUILD_DIR=build VARNEL_FRONTEND_ORIGIN=http://127.0.0.1:8765 \\
        python3 bench/crcon_soak.py [--seconds 600] [--display N]

The simulated server plays a 50-player match with a new map every minute; every request to it
takes one outcome at random: a good reply (half of them), a time-out (12 s, past the client's
10 s limit), 500, an HTML page, garbage, a body that is not UTF-8, a body trickled over 3 s, or a
reset connection. The live feed polls it all along; the main page emits "crcon-req" every 50 ms,
both endpoints in turn.

Prints, at the end: whether the shell is alive, peak and final memory (RSS) of the shell and of
its web process, open descriptors of the shell at the start and the end, a row a minute of those
three, their change over the second half of the run (flat memory shows as a change near zero
there, once caches have filled in the first half), the number of pollers
(the most live-feed stats requests begun within any 4.5 s: one poller ticks every 5 s), proxy
requests sent and answered, and the feed's last status.
"""

import argparse
import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from crcon_support import FakeCrcon, STATS  # noqa: E402
from harness import Display, Frontend, Shell, wait_for  # noqa: E402
from proc_support import open_fds, status_kib, web_processes  # noqa: E402

FAULTS = {"kind": "flap", "status": 500, "delay": 12, "body_seconds": 3,
          "kinds": ["none"] * 7 + ["slow", "status", "html", "garbage", "not_utf8", "slow_body", "reset"]}

HAMMER = """
    window.__soak = {sent: 0, answered: 0, errors: 0};
    varnel.listen('crcon-res', (reply) => {
        window.__soak.answered++;
        if (!reply.ok) window.__soak.errors++;
    });
    const endpoints = ['get_live_game_stats', 'get_public_info'];
    setInterval(() => {
        const n = window.__soak.sent++;
        varnel.emit('crcon-req', {id: String(n), url: URL, endpoint: endpoints[n % 2]}).catch(() => {});
    }, 50);
    return null;"""


def pollers(crcon, since):
    """The most live-feed stats requests begun within any 4.5 s window. Requests less than half a
    second apart count once: libcurl retries a request at once when a kept-alive connection turns
    out to be reset."""
    times = []
    for at in sorted(r["time"] for r in crcon.requests(STATS) if r["user_agent"].startswith("varnel/")):
        if at >= since and (not times or at - times[-1] >= 0.5):
            times.append(at)
    most, start = 0, 0
    for end, at in enumerate(times):
        while at - times[start] > 4.5:
            start += 1
        most = max(most, end - start + 1)
    return most


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def print_series(samples):
    """A row for the last sample of each minute, then the change from the middle sample to the
    last: growth that goes on after the first half is a leak, not a cache filling."""
    print("minute  shell RSS   web RSS     descriptors")
    rows = {}
    for sample in samples:
        rows[int(sample[0] // 60)] = sample
    for minute, (_, shell, web, fds) in sorted(rows.items()):
        print(f"{minute + 1:>6}  {mib(shell):>10}  {mib(web):>10}  {fds:>5}")
    middle, last = samples[len(samples) // 2], samples[-1]
    print(f"second half:        shell {(last[1] - middle[1]) / 1024:+.1f} MiB, "
          f"web {(last[2] - middle[2]) / 1024:+.1f} MiB, descriptors {last[3] - middle[3]:+d}, "
          f"most descriptors {max(s[3] for s in samples[len(samples) // 2:])} "
          f"(first half {max(s[3] for s in samples[:len(samples) // 2])})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--display", type=int, default=None, help="X display number for Xvfb")
    parser.add_argument("--sample", type=float, default=2.0, help="seconds between memory samples")
    parser.add_argument("--skip", action="append", default=[], metavar="KIND",
                        help="leave out one kind of fault (e.g. not_utf8); may be repeated")
    args = parser.parse_args()
    faults = dict(FAULTS, kinds=[k for k in FAULTS["kinds"] if k not in args.skip])

    display = Display(args.display).start()
    frontend = Frontend().start()
    crcon = FakeCrcon("--players", "50", "--match", "--kill-interval", "0.3", "--map-seconds", "60")
    shell = None
    try:
        shell = Shell(display, frontend).start()
        main_page = shell.page("main")
        main_page.invoke("set_crcon_config", {"config": {"url": crcon.url, "my_player_id": "76561198000000001",
                                                         "my_player_name": "Able"}})
        main_page.invoke("start_live_feed")
        # The main window is the visible one: hidden pages have their timers slowed down.
        main_page.eval(HAMMER.replace("URL", json.dumps(crcon.url)))
        crcon.control(op="fault", path="all", **faults)
        faults_since = time.time()
        time.sleep(1)

        pid = shell.proc.pid
        fds_start = open_fds(pid)
        samples = []  # (seconds, shell KiB, web KiB, descriptors)
        began = time.monotonic()
        while time.monotonic() - began < args.seconds and shell.proc.poll() is None:
            samples.append((time.monotonic() - began, status_kib(pid),
                            sum(status_kib(p) for p in web_processes(pid)), open_fds(pid)))
            time.sleep(args.sample)

        alive = shell.proc.poll() is None
        print(f"seconds:            {time.monotonic() - began:.0f}")
        print(f"process alive:      {'yes' if alive else f'no (exit {shell.proc.returncode})'}")
        if not alive:
            print("shell output (end):")
            print(shell.output()[-1500:])
            return 1
        crcon.control(op="fault", path="all", kind="none")
        print(f"shell RSS:          peak {mib(max(s[1] for s in samples))}, final {mib(status_kib(pid))}")
        print(f"web process RSS:    peak {mib(max(s[2] for s in samples))}, final {mib(samples[-1][2])}")
        print(f"open descriptors:   start {fds_start}, end {open_fds(pid)}")
        print_series(samples)
        print(f"pollers:            {pollers(crcon, faults_since)}")
        counts = main_page.eval("return window.__soak;", timeout=30)
        print(f"proxy requests:     sent {counts['sent']}, answered {counts['answered']}, "
              f"errors {counts['errors']}")
        status = wait_for(lambda: main_page.invoke("get_live_feed_status", timeout=30), 30, what="status")
        print(f"last status:        {json.dumps(status)}")
        return 0
    finally:
        if shell is not None:
            shell.stop()
        crcon.stop()
        frontend.stop()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
