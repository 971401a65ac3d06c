#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A simulated CRCON server on loopback, for the end-to-end tests and the demo.

Serves /api/get_live_game_stats and /api/get_public_info in the shapes of current CRCON
versions (the envelope, and stats entries with the many keys the shell ignores). Every kill shows
on both sides: the killer's kills, weapons and most_killed, and the victim's deaths, death_by and
death_by_weapons. It can play a match by itself (--match, --busy), or be driven step by step
through the control endpoint, and it can inject faults into either path. With --truth FILE every
kill is also written to FILE as one JSON line, so that what the shell infers can be scored.

Control endpoint (JSON in, JSON out):
  POST /_control {"op": "kill", "killer": ID, "victim": ID, "weapon": W, "teamkill": false}
  POST /_control {"op": "kills", "kills": [{"killer": ID, "victim": ID, "weapon": W, "teamkill": false}, ...]}
                                                several kills that show in the same snapshot
  POST /_control {"op": "new_map"}              totals restart, the map start changes
  POST /_control {"op": "fault", "path": "stats"|"info"|"all", "kind": KIND, ...}
        KIND: none | status (with "status": N) | html | garbage | slow (with "delay": s) |
              endless | failed | null_result | huge (with "mib": N) |
              not_utf8 (a reply whose player or server name holds a byte 0xE9) |
              latin1 (the reply with a Latin-1 byte in a name: not UTF-8, so not JSON) |
              latin1_body (the whole body in ISO-8859-1: {"name": "Jürgen"}) |
              reset (the connection is reset before any reply) |
              slow_body (headers at once, the body trickled over "body_seconds", default 3) |
              flap (each request takes one of "kinds", at random; "none" among them means a good reply)
  POST /_control {"op": "burst"}                 five busy seconds of a full server at once (see Match.burst)
  POST /_control {"op": "victim_keys", "by": "name"|"id"}   most_killed and death_by keyed like CRCON
                                                            <11.12 (names) / >=11.12 (player ids)
  POST /_control {"op": "auto", "enabled": true|false}
  GET  /_control/log                            {"requests": [{"path", "user_agent", "time"}...]}
  GET  /_control/state                          players and totals
"""

import argparse
import json
import random
import socket
import struct
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATS_PATH = "/api/get_live_game_stats"
INFO_PATH = "/api/get_public_info"
WEAPONS = ["M1 GARAND", "KARABINER 98K", "MP40", "THOMPSON", "BAR", "MG42", "M1 CARBINE", "GRENADE"]
# Loadouts for busy play: each player carries one primary weapon of their side, a pistol and
# grenades; a few man the artillery or a tank.
PRIMARY = {"allies": ["M1 GARAND", "M1 CARBINE", "THOMPSON", "M3 GREASE GUN", "BROWNING M1919", "BAR",
                      "M1903 SPRINGFIELD"],
           "axis": ["KARABINER 98K", "GEWEHR 43", "MP40", "STG44", "MG42", "FG42", "KARABINER 98K x8"]}
PISTOL = {"allies": "COLT M1911", "axis": "WALTHER P38"}
GRENADE = {"allies": "MK2 GRENADE", "axis": "M24 STIELHANDGRANATE"}
ARTILLERY = {"allies": "155MM HOWITZER [M114]", "axis": "150MM HOWITZER [sFH 18]"}
TANK = {"allies": "75MM CANNON [Sherman M4A3(75)W]", "axis": "75MM CANNON [PAK 40]"}
MAPS = [("stmariedumont_warfare", "ST MARIE DU MONT"), ("carentan_warfare", "CARENTAN"),
        ("foy_warfare", "FOY"), ("kursk_warfare", "KURSK")]
NAMES = ["Able", "Baker", "Charlie", "Dog", "Easy", "Fox", "George", "How", "Item", "Jig", "King",
         "Love", "Mike", "Nan", "Oboe", "Peter", "Queen", "Roger", "Sugar", "Tare"]


class Match:
    """Running totals of one match, changed only under the lock."""

    def __init__(self, players, seed, truth=None):
        self.lock = threading.Lock()
        self.random = random.Random(seed)
        self.victim_keys = "name"
        self.truth = truth  # an open text file, or None
        self.pending_truth = []  # kills not yet written to it
        self.map_index = 0
        self.players = []
        for i in range(players):
            name = NAMES[i % len(NAMES)] + ("" if i < len(NAMES) else str(i // len(NAMES)))
            team = "allies" if i % 2 == 0 else "axis"
            role = "artillery" if i % 25 in (3, 4) else "tank" if i % 25 == 7 else "infantry"
            self.players.append({"player_id": "7656119800000%04d" % (i + 1), "player": name, "team": team,
                                 "role": role, "primary": self.random.choice(PRIMARY[team])})
        self.new_map_locked()

    def new_map_locked(self):
        self.map_start = int(time.time()) + self.map_index  # always differs from the last one
        self.map_index += 1
        self.totals = {p["player_id"]: {"kills": 0, "teamkills": 0, "deaths": 0, "deaths_by_tk": 0,
                                        "weapons": {}, "most_killed": {}, "death_by": {},
                                        "death_by_weapons": {}} for p in self.players}
        self.touch_locked()

    def touch_locked(self):
        now = time.time()
        # The shell skips a snapshot whose time equals the last one to the millisecond.
        self.snapshot_timestamp = max(now, getattr(self, "snapshot_timestamp", 0) + 0.001)

    def player(self, player_id):
        for p in self.players:
            if p["player_id"] == player_id:
                return p
        raise KeyError(player_id)

    def kill(self, killer_id, victim_id, weapon, teamkill):
        with self.lock:
            self.kill_locked(killer_id, victim_id, weapon, teamkill)
            self.touch_locked()
            self.flush_truth_locked()

    def kills(self, kills):
        with self.lock:
            for kill in kills:
                self.player(kill["killer"]), self.player(kill["victim"])  # all or nothing
            for kill in kills:
                self.kill_locked(kill["killer"], kill["victim"], kill.get("weapon", "M1 GARAND"),
                                 bool(kill.get("teamkill")))
            self.touch_locked()
            self.flush_truth_locked()

    def kill_locked(self, killer_id, victim_id, weapon, teamkill):
        killer, victim = self.player(killer_id), self.player(victim_id)
        k, v = self.totals[killer_id], self.totals[victim_id]
        k["teamkills" if teamkill else "kills"] += 1
        k["weapons"][weapon] = k["weapons"].get(weapon, 0) + 1
        by_name = self.victim_keys == "name"
        victim_key = victim["player"] if by_name else victim_id
        k["most_killed"][victim_key] = k["most_killed"].get(victim_key, 0) + 1
        v["deaths"] += 1
        v["deaths_by_tk"] += 1 if teamkill else 0
        killer_key = killer["player"] if by_name else killer_id
        v["death_by"][killer_key] = v["death_by"].get(killer_key, 0) + 1
        v["death_by_weapons"][weapon] = v["death_by_weapons"].get(weapon, 0) + 1
        self.pending_truth.append({"map": self.map_index, "killer_id": killer_id, "killer": killer["player"],
                                   "victim_id": victim_id, "victim": victim["player"], "weapon": weapon,
                                   "teamkill": teamkill})

    def flush_truth_locked(self):
        """Writes the kills made since the last flush, stamped with the snapshot time that first shows them."""
        pending, self.pending_truth = self.pending_truth, []
        if self.truth is None:
            return
        for kill in pending:
            kill["ts"] = self.snapshot_timestamp
            self.truth.write(json.dumps(kill) + "\n")
        self.truth.flush()

    def burst(self):
        """Five seconds of a busy full server: most players kill several times, grenades and
        artillery shells take several victims at once, and the dead come back to die again."""
        with self.lock:
            rnd = self.random
            teams = {team: [p for p in self.players if p["team"] == team] for team in ("allies", "axis")}
            for killer in self.players:
                enemies = teams["axis" if killer["team"] == "allies" else "allies"]
                friends = [p for p in teams[killer["team"]] if p is not killer]
                for _ in range(rnd.choice((0, 1, 1, 2, 2, 3, 3, 4, 5))):
                    roll = rnd.random()
                    if killer["role"] == "artillery" and roll < 0.6:
                        weapon, victims = ARTILLERY[killer["team"]], rnd.randint(1, 5)
                    elif killer["role"] == "tank" and roll < 0.6:
                        weapon, victims = TANK[killer["team"]], rnd.randint(1, 2)
                    elif roll < 0.16:
                        weapon, victims = GRENADE[killer["team"]], rnd.randint(1, 3)
                    elif roll < 0.24:
                        weapon, victims = PISTOL[killer["team"]], 1
                    else:
                        weapon, victims = killer["primary"], 1
                    for _ in range(victims):
                        teamkill = bool(friends) and rnd.random() < 0.03
                        victim = rnd.choice(friends if teamkill else enemies)
                        self.kill_locked(killer["player_id"], victim["player_id"], weapon, teamkill)
            self.touch_locked()
            self.flush_truth_locked()

    def random_kill(self):
        killer = self.random.choice(self.players)
        victim = self.random.choice([p for p in self.players if p is not killer])
        teamkill = killer["team"] == victim["team"] and self.random.random() < 0.1
        if killer["team"] == victim["team"] and not teamkill:
            return
        self.kill(killer["player_id"], victim["player_id"], self.random.choice(WEAPONS), teamkill)

    def new_map(self):
        with self.lock:
            self.new_map_locked()
            self.flush_truth_locked()

    def stats_result(self):
        with self.lock:
            entries = []
            for i, p in enumerate(self.players):
                t = self.totals[p["player_id"]]
                entries.append({
                    "id": 1000 + i, "player_id": p["player_id"], "player": p["player"], "steaminfo": None,
                    "map_id": self.map_index, "kills": t["kills"], "kills_streak": 0, "deaths": t["deaths"],
                    "deaths_without_kill_streak": 0, "teamkills": t["teamkills"], "teamkills_streak": 0,
                    "deaths_by_tk": t["deaths_by_tk"], "deaths_by_tk_streak": 0, "nb_vote_started": 0,
                    "nb_voted_yes": 0, "nb_voted_no": 0, "time_seconds": 600, "kills_per_minute": 0.0,
                    "deaths_per_minute": 0.0, "kill_death_ratio": 0.0, "longest_life_secs": 0,
                    "shortest_life_secs": 0, "combat": 10 * t["kills"], "offense": 0, "defense": 0, "support": 0,
                    "most_killed": dict(t["most_killed"]), "death_by": dict(t["death_by"]),
                    "weapons": dict(t["weapons"]), "death_by_weapons": dict(t["death_by_weapons"]),
                })
            return {"snapshot_timestamp": self.snapshot_timestamp, "refresh_interval_sec": 5, "stats": entries}

    def info_result(self):
        with self.lock:
            map_id, pretty = MAPS[(self.map_index - 1) % len(MAPS)]
            return {
                "current_map": {"map": {"id": map_id, "pretty_name": pretty, "game_mode": "warfare"},
                                "start": self.map_start},
                "next_map": {"map": {"id": MAPS[self.map_index % len(MAPS)][0]}, "start": None},
                "player_count": len(self.players), "max_player_count": 100,
                "name": {"name": "Fake CRCON", "short_name": "FAKE"}, "vote_status": [],
            }


class Faults:
    def __init__(self):
        self.lock = threading.Lock()
        self.by_path = {}

    def set(self, path, fault):
        with self.lock:
            paths = [STATS_PATH, INFO_PATH] if path == "all" else [STATS_PATH if path == "stats" else INFO_PATH]
            for p in paths:
                if fault.get("kind", "none") == "none":
                    self.by_path.pop(p, None)
                else:
                    self.by_path[p] = fault

    def get(self, path):
        with self.lock:
            return self.by_path.get(path)


def envelope(command, result, failed=False):
    return {"result": result, "command": command, "arguments": {}, "failed": failed, "error": None,
            "version": "v11.5.1", "forward_results": None}


class Handler(BaseHTTPRequestHandler):
    server_version = "fake-crcon/1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def send_json(self, status, value, content_type="application/json"):
        body = value if isinstance(value, bytes) else json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        app = self.server.app
        path = self.path.split("?", 1)[0]
        if path == "/_control/log":
            with app["log_lock"]:
                return self.send_json(200, {"requests": list(app["log"])})
        if path == "/_control/state":
            return self.send_json(200, {"players": app["match"].players, "map_start": app["match"].map_start,
                                        "stats": app["match"].stats_result()})
        if path not in (STATS_PATH, INFO_PATH):
            return self.send_json(404, {"error": "not found"})
        with app["log_lock"]:
            app["log"].append({"path": path, "user_agent": self.headers.get("User-Agent", ""), "time": time.time()})
        command = path.rsplit("/", 1)[1]
        result = app["match"].stats_result() if path == STATS_PATH else app["match"].info_result()
        fault = app["faults"].get(path)
        kind = fault.get("kind") if fault else None
        if kind == "flap":
            with app["flap_lock"]:
                kind = app["flap_random"].choice(fault.get("kinds") or ["none"])
        try:
            if kind == "reset":
                # Linger with a zero time-out: the close sends a reset, not a clean end.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.close_connection = True
                return None
            if kind == "not_utf8":
                body = json.dumps(envelope(command, result)).encode()
                if path == STATS_PATH and result["stats"]:
                    first = json.dumps(result["stats"][0]["player"]).encode()
                    body = body.replace(b'"player": ' + first, b'"player": "Z\xe9' + first[1:], 1)
                else:
                    body = body.replace(b'"Fake CRCON"', b'"Fake CRCON \xe9t\xe9"', 1)
                return self.send_json(200, body)
            if kind == "slow_body":
                body = json.dumps(envelope(command, result)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                pieces = 20
                step = max(1, len(body) // pieces)
                for start in range(0, len(body), step):
                    self.wfile.write(body[start:start + step])
                    self.wfile.flush()
                    time.sleep(float(fault.get("body_seconds", 3)) / pieces)
                return None
            if kind == "status":
                return self.send_json(int(fault.get("status", 500)), {"error": "injected"})
            if kind == "html":
                return self.send_json(200, b"<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html")
            if kind == "garbage":
                return self.send_json(200, b"}{ not json")
            if kind == "latin1":
                body = json.dumps(envelope(command, result)).encode()
                # The first player's name (or the map's) starts with "é" as a Latin-1 server writes it.
                for key in (b'"player": "', b'"pretty_name": "'):
                    if key in body:
                        body = body.replace(key, key + b"\xe9", 1)
                        break
                return self.send_json(200, body)
            if kind == "latin1_body":
                return self.send_json(200, json.dumps(envelope(command, {"name": "J\u00fcrgen"}),
                                                      ensure_ascii=False).encode("latin-1"))
            if kind == "failed":
                return self.send_json(200, envelope(command, result, failed=True))
            if kind == "null_result":
                return self.send_json(200, envelope(command, None, failed=True))
            if kind == "slow":
                time.sleep(float(fault.get("delay", 12)))
            if kind == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                self.wfile.write(b'{"result":')
                while True:
                    self.wfile.write(b" " * 65536)
                    time.sleep(0.01)
            if kind == "huge":
                pad = int(fault.get("mib", 65)) * 1024 * 1024
                head = json.dumps(envelope(command, result))[:-1].encode() + b',"pad":"'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(head) + pad + 2))
                self.end_headers()
                self.wfile.write(head)
                chunk = b"x" * (1024 * 1024)
                for _ in range(pad // len(chunk)):
                    self.wfile.write(chunk)
                self.wfile.write(b'"}')
                return None
            return self.send_json(200, envelope(command, result))
        except (BrokenPipeError, ConnectionResetError, OSError):
            return None

    def do_POST(self):
        app = self.server.app
        if self.path != "/_control":
            return self.send_json(404, {"error": "not found"})
        length = int(self.headers.get("Content-Length", "0"))
        try:
            op = json.loads(self.rfile.read(length) or b"{}")
            name = op.get("op")
            match = app["match"]
            if name == "kill":
                match.kill(op["killer"], op["victim"], op.get("weapon", "M1 GARAND"), bool(op.get("teamkill")))
            elif name == "new_map":
                match.new_map()
            elif name == "kills":
                match.kills(op["kills"])
            elif name == "burst":
                match.burst()
            elif name == "fault":
                app["faults"].set(op.get("path", "all"), op)
            elif name == "victim_keys":
                match.victim_keys = op.get("by", "name")
            elif name == "auto":
                app["auto"].set() if op.get("enabled") else app["auto"].clear()
            elif name == "clear_log":
                with app["log_lock"]:
                    app["log"].clear()
            else:
                return self.send_json(400, {"error": "unknown op %r" % name})
        except (KeyError, ValueError) as error:
            return self.send_json(400, {"error": str(error)})
        return self.send_json(200, {"ok": True})


def play(app, kill_interval, map_seconds, busy):
    """The scripted match: a kill every few seconds (or a busy burst), a new map now and then."""
    map_began = time.monotonic()
    while True:
        app["auto"].wait()
        time.sleep(kill_interval)
        if not app["auto"].is_set():
            continue
        if map_seconds > 0 and time.monotonic() - map_began > map_seconds:
            app["match"].new_map()
            map_began = time.monotonic()
        elif busy:
            app["match"].burst()
        else:
            app["match"].random_kill()


def main():
    parser = argparse.ArgumentParser(description="Simulated CRCON server on loopback")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8010, help="0 picks a free port")
    parser.add_argument("--players", type=int, default=12)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--match", action="store_true", help="play a match by itself")
    parser.add_argument("--kill-interval", type=float, default=1.5, help="seconds between kills with --match")
    parser.add_argument("--map-seconds", type=float, default=300, help="seconds per map with --match (0: never)")
    parser.add_argument("--busy", action="store_true",
                        help="with --match, play a busy burst (many kills at once) every --kill-interval")
    parser.add_argument("--truth", help="append every kill to this file as a JSON line")
    parser.add_argument("--victim-keys", choices=["name", "id"], default="name",
                        help="key most_killed and death_by by player name (CRCON <11.12) or id (>=11.12)")
    parser.add_argument("--fault", default="none", help="initial fault on both paths, e.g. status:503, html, slow:12")
    args = parser.parse_args()

    truth = open(args.truth, "a", encoding="utf-8") if args.truth else None
    app = {"match": Match(args.players, args.seed, truth), "faults": Faults(), "log": [], "log_lock": threading.Lock(),
           "auto": threading.Event(), "flap_random": random.Random(args.seed), "flap_lock": threading.Lock()}
    app["match"].victim_keys = args.victim_keys
    if args.fault != "none":
        kind, _, value = args.fault.partition(":")
        fault = {"kind": kind}
        if kind == "status":
            fault["status"] = int(value or 500)
        elif kind == "slow":
            fault["delay"] = float(value or 12)
        elif kind == "huge":
            fault["mib"] = int(value or 65)
        elif kind == "slow_body":
            fault["body_seconds"] = float(value or 3)
        elif kind == "flap":
            fault["kinds"] = (value or "none").split(",")
        app["faults"].set("all", fault)
    if args.match:
        app["auto"].set()
    threading.Thread(target=play, args=(app, args.kill_interval, args.map_seconds, args.busy), daemon=True).start()

    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    server.app = app
    print("fake-crcon listening on http://%s:%d" % (args.host, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
