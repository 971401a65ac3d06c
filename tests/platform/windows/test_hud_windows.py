# SPDX-License-Identifier: MIT
"""The HUD reader of the Windows build under Wine.

varnel-hudread.exe gives every committed crop the value and status the Linux varnel-hudread gives
it (the same recogniser over the same Tesseract, cross-built from Debian's sources), and reads the
Windows fake game's HUD through the capture layer (PrintWindow, the path Wine has).

varnel.exe itself, on the stand-in WebView2 runtime (webview2_standin/), answers a page's
read_red_mil_now and a keypad press with the fake game's value.

Environment (set by CTest): VARNEL_HUDREAD_EXE, the Windows tool; VARNEL_FAKE_GAME, the Windows
fake game; VARNEL_WINE, the emulator command (space-separated); VARNEL_LINUX_HUDREAD, the Linux
tool, compared with when it has been built; VARNEL_EXE, VARNEL_WEBVIEW2_STANDIN and VARNEL_NODE
for varnel.exe's pages; DISPLAY.
"""

import json
import os
import pathlib
import subprocess
import time

import pytest

from webview2_standin.driver import Shell
from wine import persistent_server, run_wine, wine_command

VK_NUMPAD5 = 0x65

CROPS = pathlib.Path(__file__).resolve().parents[2] / "data" / "hud"


def manifest():
    rows = []
    for line in (CROPS / "manifest.tsv").read_text().splitlines():
        if line.strip():
            rows.append(line.split("\t")[0])
    return rows


@pytest.fixture(scope="module", autouse=True)
def wineserver():
    with persistent_server(os.environ["VARNEL_HUDREAD_EXE"]):
        yield


def reading(lines):
    """The JSON reading the tool printed (its last line)."""
    assert lines, "the tool printed nothing"
    return json.loads(lines[-1])


def windows(*args):
    done = run_wine([os.environ["VARNEL_HUDREAD_EXE"], *args])
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")
    return reading(done.stdout.decode("utf-8").splitlines())


def linux_tool():
    tool = pathlib.Path(os.environ.get("VARNEL_LINUX_HUDREAD", ""))
    if not tool.is_file():
        pytest.skip("the Linux varnel-hudread is not built (build/ first)")
    return tool


def linux(*args):
    done = subprocess.run([str(linux_tool()), *args], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")
    return reading(done.stdout.decode("utf-8").splitlines())


# Crops whose status differs between the two builds although neither reads a value. On this one
# the Windows engine (built with the LSTM engine only) reads a lone "-" in the whole crop that the
# Linux one does not: "no-red-detected" there, "no-text" here. Any other difference fails.
NO_VALUE_STATUS_DIFFERS = {"hud_none_058_410x65.png"}


@pytest.mark.parametrize("crop", manifest())
def test_crop_reads_as_on_linux(crop):
    path = str(CROPS / crop)
    expected = linux(path)
    got = windows(path)
    if crop in NO_VALUE_STATUS_DIFFERS:
        assert got["value"] is None and expected["value"] is None
        assert {got["status"], expected["status"]} <= {"no-text", "no-red-detected"}
        return
    assert (got["value"], got["status"]) == (expected["value"], expected["status"])


class FakeGame:
    """The Windows fake game showing one HUD, ended when the test is done."""

    def __init__(self, *args):
        # No event to signal: the reader looks for the window until it is there.
        self.process = subprocess.Popen(wine_command() + [os.environ["VARNEL_FAKE_GAME"], *args, "unused-event"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.process.kill()
        self.process.wait(timeout=30)


# What a capture gives while the game's window is not up yet, or is up but not yet on the screen
# (under Wine the copy is what the screen shows of the window): never a value.
NOT_UP_YET = {"no-hll-window", "no-red-detected", "no-text"}


def read_capture(limit=60):
    """varnel-hudread.exe --capture, again while the game's window is not up yet."""
    end = time.monotonic() + limit
    while True:
        got = windows("--capture")
        if got["status"] not in NOT_UP_YET or time.monotonic() > end:
            return got
        time.sleep(0.5)


HUDS = {
    "negative": (["--hud", "-310"], -310, "ok"),
    "three_digits": (["--hud", "305"], 305, "ok"),
    "four_digits": (["--hud", "1220"], 1220, "ok"),
    "list_fallback": (["--list", "460"], 460, "ok-fallback"),
}


@pytest.mark.parametrize("args,value,status", HUDS.values(), ids=HUDS.keys())
def test_reads_the_fake_games_hud_through_capture(args, value, status):
    game = FakeGame(*args)
    try:
        got = read_capture()
    finally:
        game.close()
    assert (got["value"], got["status"]) == (value, status)


def test_no_game_window_is_a_status():
    assert windows("--capture")["status"] == "no-hll-window"


@pytest.fixture
def shell(tmp_path, settings_folder):
    """varnel.exe from a folder of its own, with the English model beside it as the packages have it."""
    if not os.environ.get("DISPLAY"):
        pytest.skip("needs an X display for Wine")
    folder = tmp_path / "app"
    (folder / "tessdata").mkdir(parents=True)
    model = pathlib.Path(os.environ["VARNEL_EXE"]).parent / "tessdata" / "eng.traineddata"
    (folder / "tessdata" / "eng.traineddata").write_bytes(model.read_bytes())
    running = Shell(folder)
    try:
        yield running.wait_ready()
    finally:
        running.stop()


def test_a_page_and_the_keypad_read_the_fake_games_hud(shell):
    page = shell.page("main")
    assert page.invoke("set_red_mil_auto", {"enabled": True}) is None
    game = FakeGame("--hud", "-310")
    try:
        end = time.monotonic() + 60
        while (got := page.invoke("read_red_mil_now"))["status"] in NOT_UP_YET and time.monotonic() < end:
            time.sleep(0.5)
        assert (got["value"], got["status"]) == (-310, "ok")
        # With automatic reading off, a reading can only come from the keypad.
        assert page.invoke("set_red_mil_auto", {"enabled": False}) is None
        page.listen("red-mil")
        keys = [[VK_NUMPAD5, False], [VK_NUMPAD5, True]]
        assert shell.driver.ask("send_keys", keys=keys)["sent"] == 2
        heard = page.wait_event("red-mil")
        assert (heard["value"], heard["status"]) == (-310, "ok")
    finally:
        game.close()
