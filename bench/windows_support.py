# SPDX-License-Identifier: MIT
"""The Windows build under Wine for the bench scripts: where its programs are, the Wine command
the tests use (the build tree's own prefix), a virtual display of its own and a Wine server kept
up while a bench runs.

VARNEL_WINDOWS_BUILD_DIR names the Windows build tree (build-windows by default).
"""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def windows_build():
    return (ROOT / os.environ.get("VARNEL_WINDOWS_BUILD_DIR", "build-windows")).resolve()


def program(relative):
    """A program of the Windows build, or None when it has not been built."""
    path = windows_build() / relative
    return path if path.is_file() else None


def wine_words():
    """The emulator command CTest runs the Windows programs with, as a list of words."""
    wine = shutil.which("wine") or shutil.which("wine64")
    if wine is None:
        raise RuntimeError("Wine is not installed")
    return ["/usr/bin/env", f"WINEPREFIX={windows_build() / 'wine'}", "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=", wine]


def wine_environment():
    env = dict(os.environ)
    for word in wine_words()[1:-1]:
        name, value = word.split("=", 1)
        env[name] = value
    return env


def run_wine(args, timeout=1800):
    """Runs a Windows program to its end: (status, stdout, stderr), text.

    Output goes through files, not pipes: a Wine service the program starts inherits its standard
    streams and outlives it, and a pipe would then never reach its end.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(wine_words() + [str(a) for a in args], stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return done.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


class WineSession:
    """Xvfb on a free display (no window manager, as the Windows tests have it) and one persistent
    Wine server on it, so that each program start costs a fraction of a second. The screen is
    larger than 1920x1080 so that a 1920x1080 client area and its frame fit on it."""

    def __init__(self, screen="2048x1200x24"):
        self.screen = screen
        self.xvfb = None
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            number = ready.readline().strip()
        if not number:
            self.xvfb.kill()
            self.xvfb.wait()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        os.environ["DISPLAY"] = self.display
        subprocess.run(["wineserver", "-p"], env=wine_environment(), check=False)
        # The first program of a server starts Wine's services, which keep its streams: it gets none.
        hudread = program("tools/hudread/varnel-hudread.exe")
        if hudread is not None:
            subprocess.run(wine_words() + [str(hudread), "--help"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=wine_environment(), check=False)
        if self.xvfb is not None:
            self.xvfb.kill()
            self.xvfb.wait()
