# SPDX-License-Identifier: MIT
"""Running Windows programs under Wine from the tests.

VARNEL_WINE (set by CTest) is the emulator command, space-separated, with its VAR=value words.
"""

import contextlib
import os
import pathlib
import subprocess
import tempfile


def wine_command():
    return os.environ["VARNEL_WINE"].split()


def wine_prefix():
    """The WINEPREFIX=... of the emulator command."""
    for word in wine_command():
        if word.startswith("WINEPREFIX="):
            return pathlib.Path(word.split("=", 1)[1])
    raise RuntimeError("the emulator command names no Wine prefix")


def wine_environment():
    """The emulator command's VAR=value words, as an environment for wineserver."""
    env = dict(os.environ)
    for word in wine_command():
        if "=" in word and not word.startswith("/"):
            name, value = word.split("=", 1)
            env[name] = value
    return env


@contextlib.contextmanager
def persistent_server(first_program):
    """One Wine server for a group of runs: each program start then costs a fraction of a second.

    The first Wine program of a server starts Wine's own services: `first_program` (run with
    --help) is that one, so that the services' start-up is not paid by the first test.
    """
    env = wine_environment()
    subprocess.run(["wineserver", "-p"], env=env, check=False)
    try:
        run_wine([first_program, "--help"], timeout=300)
        yield
    finally:
        subprocess.run(["wineserver", "-k"], env=env, check=False)


def run_wine(args, timeout=120):
    """Runs a Windows program to its end; a CompletedProcess with its output as bytes.

    The output goes to files, not pipes: a Wine service that the program starts (the desktop
    process of its first window, say) inherits its standard streams and outlives it, and a pipe
    would then never reach its end. The run is over when the program exits.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(wine_command() + [str(a) for a in args], stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        done.stdout, done.stderr = out.read(), err.read()
        return done


def met_ending_session(stderr):
    """Whether a program's start met Wine ending its session: Wine ends a session's desktop as its
    last program exits, and a program starting just then cannot make its windows ("Invalid window
    handle"). Such a start is worth making once more."""
    return "Invalid window handle" in stderr
