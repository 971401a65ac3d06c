#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The HUD accuracy figure on Linux and Windows: varnel-hudread and varnel-hudread.exe (under
Wine) read the same crop files, each in one run (--timed --files), and the figure is printed per
system as the accuracy bench prints it: accuracy per category, wrong values, no value, and p50/p95
of one reading (recognition only, timed inside the tool). Then the crops whose value or status
differs between the two.

    VARNEL_BUILD_DIR=build VARNEL_WINDOWS_BUILD_DIR=build-windows \\
        python3 bench/hud_read_accuracy.py [--set crops|families|committed|DIR] [--half held|tune|all]

The default set is the generated crop set (BUILD/hud_crops, the hud_crops target), held-out half:
the files the accuracy bench (hud_recog_bench) scores by default. "families" is the independent
HUD families (BUILD/hud_families), "committed" the crops in tests/data/hud.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from windows_support import ROOT, WineSession, program, run_wine  # noqa: E402


def percentile(values, share):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * (len(ordered) - 1) + 0.5))]


def crop_folder(name, build):
    if name == "crops":
        return build / "hud_crops"
    if name == "families":
        return build / "hud_families"
    if name == "committed":
        return ROOT / "tests" / "data" / "hud"
    return Path(name).resolve()


def manifest(folder, half):
    """(file, category, value or None) of the manifest's rows in `half` (rows without one always)."""
    rows = []
    for line in (folder / "manifest.tsv").read_text().splitlines():
        fields = line.split()
        if len(fields) < 3:
            continue
        row_half = fields[3] if len(fields) > 3 and fields[3] in ("tune", "held") else ""
        if half != "all" and row_half and row_half != half:
            continue
        rows.append((folder / fields[0], fields[1], None if fields[2] == "-" else int(fields[2])))
    return rows


def parse_readings(text):
    """{path: (milliseconds, reading)} from the tool's --timed lines."""
    readings = {}
    for line in text.splitlines():
        parts = line.split("\t", 2)
        if len(parts) == 3:
            readings[parts[0]] = (float(parts[1]), json.loads(parts[2]))
    return readings


class Figures:
    def __init__(self, system, rows, readings, seconds, stderr):
        self.system = system
        self.rows = rows
        self.readings = readings
        self.seconds = seconds
        self.stderr = stderr

    def tally(self):
        """{category: [crops, wrong value, no value, right]} and the same for all."""
        table = {}
        for path, category, value in self.rows:
            got = self.readings.get(str(path), (0, {"value": None}))[1]["value"]
            for key in (category, "all"):
                row = table.setdefault(key, [0, 0, 0, 0])
                row[0] += 1
                if got == value:
                    row[3] += 1
                elif got is not None:
                    row[1] += 1
                else:
                    row[2] += 1
        return table

    def millis(self):
        return [ms for ms, _ in self.readings.values()]


def run_linux(tool, listing):
    started = time.monotonic()
    done = subprocess.run([str(tool), "--timed", "--files", str(listing)], capture_output=True, text=True)
    return done.stdout, done.stderr, time.monotonic() - started


def run_windows(tool, listing):
    started = time.monotonic()
    _, out, err = run_wine([tool, "--timed", "--files", listing])
    return out, err, time.monotonic() - started


def print_side_by_side(figures):
    tables = [f.tally() for f in figures]
    categories = sorted({c for t in tables for c in t if c != "all"}) + ["all"]
    head = "".join(f" | {f.system:^30}" for f in figures)
    print(f"  {'':12}{head}")
    sub = "".join(f" | {'crops':>6} {'wrong':>6} {'none':>6} {'right %':>8}" for _ in figures)
    print(f"  {'category':12}{sub}")
    for category in categories:
        cells = ""
        for table in tables:
            crops, wrong, none, right = table.get(category, [0, 0, 0, 0])
            cells += f" | {crops:6d} {wrong:6d} {none:6d} {100.0 * right / max(1, crops):8.1f}"
        print(f"  {category:12}{cells}")
    for f, table in zip(figures, tables):
        crops, wrong, _, _ = table["all"]
        millis = f.millis()
        print(f"  {f.system}: {len(f.readings)}/{len(f.rows)} crops read; wrong values with a value status "
              f"{wrong} ({100.0 * wrong / max(1, crops):.2f} %); per reading p50 {percentile(millis, 0.5):.1f} ms, "
              f"p95 {percentile(millis, 0.95):.1f} ms; whole run {f.seconds:.1f} s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--set", default="crops")
    parser.add_argument("--half", default="held", choices=["held", "tune", "all"])
    parser.add_argument("--misses", action="store_true", help="list each system's misses too")
    args = parser.parse_args()

    build = (ROOT / os.environ.get("VARNEL_BUILD_DIR", "build")).resolve()
    folder = crop_folder(args.set, build)
    if not (folder / "manifest.tsv").is_file():
        sys.exit(f"no crop set in {folder} (build the hud_crops or hud_families target first)")
    rows = manifest(folder, args.half)
    linux_tool = build / "tools" / "hudread" / "varnel-hudread"
    windows_tool = program("tools/hudread/varnel-hudread.exe")
    if not linux_tool.is_file() or windows_tool is None:
        sys.exit("build varnel-hudread in both build trees first")
    print(f"crop set: {folder} ({args.set}), {args.half} half, {len(rows)} crops")

    with tempfile.TemporaryDirectory(prefix="hud-accuracy-") as work:
        listing = Path(work) / "crops.txt"
        listing.write_text("".join(f"{path}\n" for path, _, _ in rows))
        out, err, seconds = run_linux(linux_tool, listing)
        linux = Figures("Linux", rows, parse_readings(out), seconds, err)
        with WineSession():
            out, err, seconds = run_windows(windows_tool, listing)
        windows = Figures("Windows (Wine)", rows, parse_readings(out), seconds, err)

    print_side_by_side([linux, windows])
    for f in (linux, windows):
        noise = [line for line in f.stderr.splitlines() if line.strip()]
        print(f"  {f.system} stderr: {len(noise)} lines" + "".join(f"\n    {line}" for line in noise[:5]))

    differ = []
    for path, _, value in rows:
        a = linux.readings.get(str(path), (0, {}))[1]
        b = windows.readings.get(str(path), (0, {}))[1]
        if (a.get("value"), a.get("status")) != (b.get("value"), b.get("status")):
            differ.append(f"    {path.name}: shown {value}, Linux {a.get('value')} {a.get('status')}, "
                          f"Windows {b.get('value')} {b.get('status')}")
    print(f"crops whose value or status differs between the two: {len(differ)}" + "".join(f"\n{d}" for d in differ))
    if args.misses:
        for f in (linux, windows):
            print(f"{f.system} misses:")
            for path, _, value in rows:
                got = f.readings.get(str(path), (0, {"value": None}))[1]
                if got.get("value") != value:
                    print(f"    {path.name}: want {value}, got {json.dumps(got)}")


if __name__ == "__main__":
    main()
