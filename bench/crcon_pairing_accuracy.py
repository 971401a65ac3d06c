#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How often the kill feed names the right victim and weapon in busy ticks.

Plays a match on the simulated CRCON server (tools/fake_crcon) in busy bursts, records one
statistics and one public-info reply per tick, and runs varnel-replay over them twice: with the
shell's pairing (what the victims' statistics say) and with the maps' own order. Each kill event
is scored against the server's true kills of that tick: exact when killer, victim and weapon are
all right (as multisets per tick, so the order of events does not matter).

    VARNEL_BUILD_DIR=build /usr/bin/python3 bench/crcon_pairing_accuracy.py [--ticks 40] [--players 100]
        [--seed 1] [--victim-keys name|id]
"""

import argparse
import collections
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", SOURCE / "build"))


def get(url):
    with urllib.request.urlopen(url, timeout=10) as reply:
        return reply.read().decode()


def post(url, op):
    request = urllib.request.Request(url + "/_control", data=json.dumps(op).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        reply.read()


def record_match(work, ticks, players, seed, victim_keys):
    """Tick 0 is the baseline; every later tick follows one busy burst."""
    truth_path = work / "truth.jsonl"
    server = subprocess.Popen([sys.executable, str(SOURCE / "tools" / "fake_crcon" / "fake_crcon.py"), "--port", "0",
                               "--players", str(players), "--seed", str(seed), "--victim-keys", victim_keys,
                               "--truth", str(truth_path)], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        url = line.strip().split("listening on ", 1)[1]
        stats, info = [], []
        for tick in range(ticks + 1):
            if tick > 0:
                post(url, {"op": "burst"})
            stats.append(get(url + "/api/get_live_game_stats"))
            info.append(get(url + "/api/get_public_info"))
    finally:
        server.terminate()
        server.wait(10)
    (work / "stats.jsonl").write_text("\n".join(stats) + "\n")
    (work / "info.jsonl").write_text("\n".join(info) + "\n")
    times = [json.loads(body)["result"]["snapshot_timestamp"] for body in stats]
    truth = collections.defaultdict(collections.Counter)
    for kill in map(json.loads, truth_path.read_text().splitlines()):
        tick = next(i for i, ts in enumerate(times) if ts >= kill["ts"])
        truth[tick][(kill["killer_id"], kill["victim"], kill["weapon"])] += 1
    # Kills whose killer used more than one weapon in the tick: only these can be paired wrong.
    mixed = 0
    for kills in truth.values():
        weapons = collections.defaultdict(set)
        for killer, _, weapon in kills:
            weapons[killer].add(weapon)
        mixed += sum(n for (killer, _, _), n in kills.items() if len(weapons[killer]) > 1)
    return truth, mixed


def replay(work, pairing):
    tool = BUILD / "tools" / "replay" / "varnel-replay"
    began = time.perf_counter()
    done = subprocess.run([str(tool), "--stats", str(work / "stats.jsonl"), "--info", str(work / "info.jsonl"),
                           "--pairing", pairing], capture_output=True, text=True, check=True)
    seconds = time.perf_counter() - began
    events = collections.defaultdict(collections.Counter)
    for line in map(json.loads, done.stdout.splitlines()):
        if "error" in line:
            raise SystemExit(f"tick {line['tick']} failed: {line['error']}")
        if line["event"] == "kill-event":
            p = line["payload"]
            events[line["tick"]][(p["killer_id"], p["victim_name"], p["weapon"])] += 1
    return events, seconds


def score(events, truth):
    exact = sum(sum((events[tick] & kills).values()) for tick, kills in truth.items())
    return exact, sum(sum(c.values()) for c in events.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ticks", type=int, default=40)
    parser.add_argument("--players", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--victim-keys", choices=["name", "id"], default="name")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        truth, mixed = record_match(work, args.ticks, args.players, args.seed, args.victim_keys)
        total = sum(sum(c.values()) for c in truth.values())
        print(f"match: {args.ticks} ticks, {args.players} players, keys by {args.victim_keys}, seed {args.seed}")
        print(f"true kills: {total} ({total / args.ticks:.0f} per tick, {total / args.ticks / args.players:.1f} per "
              f"player per tick); {mixed} by a player who used more than one weapon in that tick")
        for label, pairing in (("old order (map order)", "map-order"), ("new order (evidence)", "evidence")):
            events, seconds = replay(work, pairing)
            exact, made = score(events, truth)
            print(f"{label:24s} exact {exact}/{total} = {100.0 * exact / total:.2f} %  "
                  f"(events {made}, replay {seconds * 1000:.0f} ms)")


if __name__ == "__main__":
    main()
