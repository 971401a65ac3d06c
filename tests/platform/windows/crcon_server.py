#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Starts or stops the simulated CRCON server for the WinHTTP tests (a CTest fixture).

  crcon_server.py start STATE_FILE   starts tools/fake_crcon on a free loopback port and writes
                                     "URL PID" to STATE_FILE; the tests read the URL from there
  crcon_server.py stop STATE_FILE    ends the server named in STATE_FILE
"""

import os
import pathlib
import signal
import subprocess
import sys

SERVER = pathlib.Path(__file__).resolve().parents[3] / "tools" / "fake_crcon" / "fake_crcon.py"


def start(state):
    server = subprocess.Popen([sys.executable, str(SERVER), "--port", "0", "--players", "3"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                              text=True, start_new_session=True)
    line = server.stdout.readline()
    if "http://" not in line:
        server.kill()
        sys.exit("fake_crcon did not start: %r" % line)
    url = line[line.index("http://"):].strip()
    state.write_text("%s %d\n" % (url, server.pid))


def stop(state):
    if not state.exists():
        return
    pid = int(state.read_text().split()[1])
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    state.unlink()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    state = pathlib.Path(sys.argv[2])
    start(state) if sys.argv[1] == "start" else stop(state)


if __name__ == "__main__":
    main()
