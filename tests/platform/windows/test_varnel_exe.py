# SPDX-License-Identifier: MIT
"""varnel.exe under Wine, which has no WebView2 Runtime: the fatal line, a message box, status 1.

Environment (set by CTest): VARNEL_EXE, the program; VARNEL_WINE, the emulator command
(space-separated); DISPLAY, the X display Wine draws on.
"""

import glob
import os
import subprocess
import time

import pytest

from wine import met_ending_session, wine_prefix


def dismiss_message_box(process, title="Varnel", limit=90):
    """Presses Enter in the message box once it shows; returns whether one was seen."""
    end = time.monotonic() + limit
    while process.poll() is None and time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], capture_output=True, text=True)
        for window in found.stdout.split():
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
            subprocess.run(["xdotool", "key", "--window", window, "Return"], capture_output=True)
            return True
        time.sleep(0.2)
    return False


def test_without_a_webview2_runtime_start_up_ends_with_the_fatal_line():
    if not os.environ.get("DISPLAY"):
        pytest.skip("needs an X display for Wine")
    for attempt in range(2):
        process = subprocess.Popen(os.environ["VARNEL_WINE"].split() + [os.environ["VARNEL_EXE"]],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            shown = dismiss_message_box(process)
            _, stderr = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
        if shown or attempt == 1 or not met_ending_session(stderr):
            break
        time.sleep(1)
    assert shown, "no message box: " + stderr
    assert process.returncode == 1
    fatal = [line for line in stderr.splitlines() if line.startswith("varnel: fatal: ")]
    assert len(fatal) == 1, stderr
    assert "WebView2 Runtime" in fatal[0]
    # Nobody sees a GUI program's stderr: the same line is in the log file.
    logs = glob.glob(os.path.join(wine_prefix(), "drive_c", "users", "*", "AppData", "Local", "com.varnel.shell",
                                  "logs", "varnel.log"))
    assert len(logs) == 1, logs
    with open(logs[0], encoding="utf-8") as log:
        assert fatal[0] in log.read().splitlines()
