# SPDX-License-Identifier: MIT
"""The simulated CRCON server (tools/fake_crcon) for the CRCON link's end-to-end tests."""

import json
import subprocess
import sys
import urllib.request

from harness import SOURCE_DIR

FAKE_CRCON = SOURCE_DIR / "tools" / "fake_crcon" / "fake_crcon.py"
BROWSER_UA = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36")
STATS = "/api/get_live_game_stats"
INFO = "/api/get_public_info"


class FakeCrcon:
    """One simulated server on a free loopback port, driven step by step."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, str(FAKE_CRCON), "--port", "0", *args],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if "listening on " not in line:
            self.stop()
            raise RuntimeError(f"fake CRCON did not start: {line!r}")
        self.url = line.split("listening on ", 1)[1]

    def control(self, **op):
        request = urllib.request.Request(self.url + "/_control", data=json.dumps(op).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as reply:
            return json.load(reply)

    def fault(self, path, kind, **extra):
        return self.control(op="fault", path=path, kind=kind, **extra)

    def kill(self, killer, victim, weapon="MP40", teamkill=False):
        return self.control(op="kill", killer=killer, victim=victim, weapon=weapon, teamkill=teamkill)

    def requests(self, path=None):
        with urllib.request.urlopen(self.url + "/_control/log", timeout=5) as reply:
            seen = json.load(reply)["requests"]
        return [r for r in seen if path is None or r["path"] == path]

    def players(self):
        with urllib.request.urlopen(self.url + "/_control/state", timeout=5) as reply:
            return json.load(reply)["players"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
