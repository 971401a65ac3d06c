#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints what images, menus and tray icons cost through the real shell.

    VARNEL_BUILD_DIR=build python3 bench/native_ui_bench.py [--rounds N] [--reloads N]

- image.fromBytes of a 256x256 PNG, menu.new with 50 items, one item's setText while the menu is
  the window's menu bar (the bar is rebuilt), tray setTooltip with a host watching: mean ms per
  call over batches, p50/p95 of the batch means (page clocks are coarsened);
- the shell process's RSS after N reloads of a page that each time makes a tray icon, a menu bar,
  a 50-item menu and 20 images, against the RSS after the first: what is not given back.
"""

import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from harness import Display, Frontend, Shell, wait_for  # noqa: E402
from tray_support import SessionBus, Watcher  # noqa: E402

BATCH = 20


def percentiles(samples):
    ordered = sorted(samples)
    return ordered[len(ordered) // 2], ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]


def rss_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def timed(page, setup, body, rounds):
    means = page.eval(f"""
      {setup}
      const means = [];
      for (let r = 0; r < {rounds}; r++) {{
        const t0 = performance.now();
        for (let i = 0; i < {BATCH}; i++) {{ {body} }}
        means.push((performance.now() - t0) / {BATCH});
      }}
      return means;""", timeout=600)
    return percentiles(means)


MAKE_EVERYTHING = """
  const png = Uint8Array.from(atob(%(png)s), (c) => c.charCodeAt(0));
  const images = [];
  for (let i = 0; i < 20; i++) images.push(await varnel.image.fromBytes(png));
  const items = [];
  for (let i = 0; i < 50; i++) items.push({id: 'i' + i, text: 'Item ' + i, icon: images[i %% 20]});
  const menu = await varnel.menu.new({items: [{text: 'File', items}]});
  await menu.setAsWindowMenu();
  await varnel.tray.new({id: 'bench', icon: images[0], menu, tooltip: 'bench'});
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--reloads", type=int, default=20)
    args = parser.parse_args()

    png = subprocess.run(["convert", "-size", "256x256", "plasma:", "png:-"], capture_output=True, check=True).stdout
    png_js = json.dumps(__import__("base64").b64encode(png).decode())
    display = Display().start()
    frontend = Frontend().start()
    bus = SessionBus().start()
    watcher = Watcher(bus).start()
    shell = Shell(display, frontend, env={"DBUS_SESSION_BUS_ADDRESS": bus.address}).start()
    try:
        main_page = shell.page("main")
        png_setup = f"const png = Uint8Array.from(atob({png_js}), (c) => c.charCodeAt(0));"
        rows = [
            ("image.fromBytes 256x256 PNG", png_setup, "await (await varnel.image.fromBytes(png)).close();"),
            ("menu.new, 50 items",
             "const items = Array.from({length: 50}, (_, i) => ({id: 'x' + i, text: 'Item ' + i}));",
             "await (await varnel.menu.new({items})).close();"),
            ("setText on a menu-bar item",
             "const m = await varnel.menu.new({items: [{text: 'File', items: "
             "Array.from({length: 50}, (_, i) => ({id: 'y' + i, text: 'Item ' + i}))}]});"
             "await m.setAsWindowMenu(); const it = await m.get('y3'); let n = 0;",
             "await it.setText('Item ' + (n++));"),
            ("tray setTooltip, host watching",
             "const t = await varnel.tray.new({id: 'timing', tooltip: 'a'}); let k = 0;",
             "await t.setTooltip('tip ' + (k++));"),
        ]
        print(f"{'operation':40} {'p50 ms':>8} {'p95 ms':>8}")
        for name, setup, body in rows:
            p50, p95 = timed(main_page, setup, body, args.rounds)
            print(f"{name:40} {p50:8.3f} {p95:8.3f}")

        rss = []
        for n in range(args.reloads + 1):
            before = main_page.hello()["pageId"]
            main_page.eval(MAKE_EVERYTHING % {"png": png_js}, timeout=120)
            watcher.wait("registered", count=n + 2)
            rss.append(rss_mb(shell.proc.pid))
            main_page.eval("setTimeout(() => location.reload(), 10);")
            wait_for(lambda: main_page.hello()["pageId"] != before, 60, what="reload")
            watcher.wait("unregistered", count=n + 2)
        time.sleep(0.5)
        print(f"shell RSS with everything made: first page {rss[0]:.1f} MB, after {args.reloads} reloads "
              f"{rss[-1]:.1f} MB ({rss[-1] - rss[0]:+.1f} MB)")
    finally:
        shell.stop()
        watcher.stop()
        bus.stop()
        frontend.stop()
        display.stop()


if __name__ == "__main__":
    main()
