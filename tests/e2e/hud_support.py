# SPDX-License-Identifier: MIT
"""The fake game for the HUD reader's end-to-end tests: an X11 window whose executable is named
like the game's, showing a red number it changes on request."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from harness import BUILD_DIR

FAKE_GAME = BUILD_DIR / "tools" / "fake_game" / "HLL-Win64-Shipping.exe"
WINDOWS_ARGV0 = "C:\\Games\\HLL\\Binaries\\Win64\\HLL-Win64-Shipping.exe"


class FakeGame:
    """Runs the fake game on the tests' display. With `windows_argv0`, it runs as a loader of
    another name with a Windows path as argv[0], as under a compatibility layer."""

    def __init__(self, value=1180, windows_argv0=False, extra=()):
        self.value = value
        self.windows_argv0 = windows_argv0
        self.extra = list(extra)
        self.proc = None
        self.window = None
        self._tmp = None

    def start(self):
        program = FAKE_GAME
        argv0 = str(FAKE_GAME)
        if self.windows_argv0:
            self._tmp = Path(tempfile.mkdtemp(prefix="hud-loader-"))
            program = self._tmp / "wine64-preloader"
            shutil.copy(FAKE_GAME, program)
            argv0 = WINDOWS_ARGV0
        self.proc = subprocess.Popen([argv0, "--value", str(self.value), *self.extra], executable=str(program),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                     env=dict(os.environ))
        line = self.proc.stdout.readline().strip()
        if not line.startswith("ready "):
            raise RuntimeError(f"fake game did not start: {line!r}")
        self.window = int(line.split()[1], 16)
        return self

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def show_value(self, value):
        assert self.command(f"value {value}") == f"shown {value}"
        self.value = value

    def quit(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
                self.proc.wait(5)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait(5)
        if self._tmp:
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.quit()
