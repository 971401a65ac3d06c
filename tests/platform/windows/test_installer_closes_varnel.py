# SPDX-License-Identifier: MIT
"""The installer and the uninstaller close a running Varnel first; a silent uninstall keeps the
local data and the settings (the uninstaller asks before removing either).

Environment (set by CTest): VARNEL_PACKAGES, the out/ folder; VARNEL_WINE, the emulator command
(space-separated, it names the Wine prefix); VARNEL_RUNNING, a program that holds the session's
instance name and the main window as varnel.exe does (running_varnel.cpp).
"""

import os
import pathlib
import subprocess

import pytest

from wine import run_wine, wine_command, wine_prefix

INSTALLER = pathlib.Path(os.environ.get("VARNEL_PACKAGES", "out")) / "varnel-windows-x64-setup.exe"


def start_running_varnel():
    running = subprocess.Popen(wine_command() + [os.environ["VARNEL_RUNNING"]], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    assert running.stdout.readline().strip() == "ready", running.stderr.read()
    return running


def run_closing(command, running):
    """Runs the Windows program `command` while `running` runs; returns the command's status and the program's."""
    try:
        done = run_wine(command, timeout=300)
        return done.returncode, running.wait(timeout=60)
    finally:
        if running.poll() is None:
            running.kill()


def test_install_and_uninstall_close_the_running_varnel_and_keep_the_users_data():
    if not INSTALLER.is_file():
        pytest.skip("no installer packed (scripts/build-windows.sh makes it when NSIS is there)")
    if not os.environ.get("DISPLAY"):
        pytest.skip("needs an X display for Wine")
    users = wine_prefix() / "drive_c" / "users"

    installed, closed = run_closing([INSTALLER, "/S"], start_running_varnel())
    assert installed == 0
    assert closed == 0, "the running Varnel was not closed as its close button would"
    folders = list(users.glob("*/AppData/Local/Programs/Varnel"))
    assert len(folders) == 1
    folder = folders[0]
    user = folder.parents[3]
    local_data = user / "AppData/Local/com.varnel.shell/logs/varnel.log"
    settings = user / "AppData/Roaming/com.varnel.shell/config.json"
    for kept in (local_data, settings):
        kept.parent.mkdir(parents=True, exist_ok=True)
        if not kept.exists():
            kept.write_text("kept\n")

    uninstalled, closed = run_closing([folder / "Uninstall.exe", "/S"], start_running_varnel())
    assert uninstalled == 0
    assert closed == 0
    assert local_data.is_file() and settings.is_file(), "a silent uninstall removes nothing of the user's"
