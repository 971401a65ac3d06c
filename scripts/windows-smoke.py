#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Smoke test of varnel.exe on a real Windows machine, with the real WebView2 runtime.

Serves the demo front-end on http://127.0.0.1:8765 (the origin the Windows build is made for),
starts varnel.exe with the runtime's remote-debugging port open, and checks through that port and
through Win32:
  - the runtime's remote-debugging port answers although the views turn DevTools off in their
    settings (the port is a browser argument; the setting only keeps F12 and the menu from opening
    DevTools), and F12 in main opens no DevTools window;
  - each of the three views has window.varnel on its first load, and an invoke round-trips;
  - an event emitted by one page reaches another;
  - with the mouse buttons swapped (a left-handed player), the aim overlay's page hears the
    physical right button and not the left one;
  - every shown window paints something (a blank or all-black overlay fails); screenshots are kept;
  - the AT-aim overlay is click-through (WindowFromPoint never finds it) and the locked feed too;
  - closing main ends the process with status 0.

Run on Windows, from the unpacked zip or the build tree:
  py -m pip install websocket-client pillow
  py scripts/windows-smoke.py --exe path\\to\\varnel.exe [--out smoke-out]
It cannot run under Wine: Wine has no WebView2 runtime.
"""

import argparse
import ctypes
import ctypes.wintypes as wt
import json
import os
import pathlib
import subprocess
import sys
import time
import urllib.request

import websocket  # websocket-client
from PIL import ImageGrab

ROOT = pathlib.Path(__file__).resolve().parents[1]
ORIGIN = "http://127.0.0.1:8765"
TITLES = {"main": "Varnel", "feed": "Varnel \u2014 Feed", "at-aim": "AT Aim"}
PAGES = {"main": "/app.html", "feed": "/app.html?view=feed", "at-aim": "/at.html"}
WM_CLOSE = 0x0010
VK_F12 = 0x7B
INPUT_MOUSE, INPUT_KEYBOARD, KEYEVENTF_KEYUP = 0, 1, 0x0002
MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP = 0x02, 0x04, 0x08, 0x10

user32 = ctypes.WinDLL("user32", use_last_error=True)
user32.WindowFromPoint.argtypes = [wt.POINT]
user32.WindowFromPoint.restype = wt.HWND
user32.GetAncestor.argtypes = [wt.HWND, ctypes.c_uint]
user32.GetAncestor.restype = wt.HWND
GA_ROOT = 2


class KEYBDINPUT(ctypes.Structure):
    _fields_ = [("wVk", wt.WORD), ("wScan", wt.WORD), ("dwFlags", wt.DWORD), ("time", wt.DWORD),
                ("dwExtraInfo", ctypes.c_size_t)]


class MOUSEINPUT(ctypes.Structure):
    _fields_ = [("dx", wt.LONG), ("dy", wt.LONG), ("mouseData", wt.DWORD), ("dwFlags", wt.DWORD),
                ("time", wt.DWORD), ("dwExtraInfo", ctypes.c_size_t)]


class INPUT(ctypes.Structure):
    class _U(ctypes.Union):
        _fields_ = [("ki", KEYBDINPUT), ("mi", MOUSEINPUT)]
    _anonymous_ = ("u",)
    _fields_ = [("type", wt.DWORD), ("u", _U)]


class Failure(Exception):
    pass


def wait_for(what, check, seconds=30.0):
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.2)


def top_windows(pid=None):
    """The top-level windows by title: the process's, or every process's."""
    found = {}
    proc = ctypes.WINFUNCTYPE(wt.BOOL, wt.HWND, wt.LPARAM)

    def visit(hwnd, _):
        owner = wt.DWORD()
        user32.GetWindowThreadProcessId(hwnd, ctypes.byref(owner))
        if pid is None or owner.value == pid:
            length = user32.GetWindowTextLengthW(hwnd)
            text = ctypes.create_unicode_buffer(length + 1)
            user32.GetWindowTextW(hwnd, text, length + 1)
            found[text.value] = hwnd
        return True

    user32.EnumWindows(proc(visit), 0)
    return found


def window_rect(hwnd):
    rect = wt.RECT()
    user32.GetWindowRect(hwnd, ctypes.byref(rect))
    return rect.left, rect.top, rect.right, rect.bottom


class Page:
    """One view, reached through the runtime's DevTools protocol."""

    def __init__(self, target):
        self.url = target["url"]
        self.socket = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=15)
        self.next_id = 0

    def evaluate(self, expression):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": "Runtime.evaluate", "params": {
            "expression": expression, "awaitPromise": True, "returnByValue": True}}))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                break
        result = reply.get("result", {})
        if "exceptionDetails" in result:
            raise Failure(f"{self.url}: {expression!r} threw {result['exceptionDetails']}")
        return result.get("result", {}).get("value")


def browser_version(port):
    """The DevTools endpoint's answer about the browser, or None while it does not answer."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=5) as reply:
            return json.load(reply)
    except OSError:
        return None


def press(vk):
    inputs = (INPUT * 2)()
    for i, flags in enumerate((0, KEYEVENTF_KEYUP)):
        inputs[i].type = INPUT_KEYBOARD
        inputs[i].ki.wVk = vk
        inputs[i].ki.dwFlags = flags
    user32.SendInput(2, inputs, ctypes.sizeof(INPUT))


def send_mouse(flags):
    inputs = (INPUT * len(flags))()
    for i, flag in enumerate(flags):
        inputs[i].type = INPUT_MOUSE
        inputs[i].mi.dwFlags = flag
    user32.SendInput(len(flags), inputs, ctypes.sizeof(INPUT))


def check_physical_right_button(aim, main_hwnd):
    """With the buttons swapped, the aim overlay still hears the physical right button only.
    SendInput's flags name physical buttons; the swap is put back whatever happens."""
    aim.evaluate("window.__rmb = []; window.varnel.listen('at-rmb', p => { window.__rmb.push(p); })")
    aim.evaluate("window.varnel.emit('at-set-enabled', true)")
    left, top, right, bottom = window_rect(main_hwnd)
    user32.SetCursorPos((left + right) // 2, (top + bottom) // 2)  # on main, whose menu is off
    was_swapped = user32.SwapMouseButton(True)
    try:
        send_mouse([MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP])
        wait_for("the right button in the aim page", lambda: aim.evaluate("window.__rmb.length") >= 2, 10)
        time.sleep(0.5)
        heard = aim.evaluate("window.__rmb")
    finally:
        user32.SwapMouseButton(was_swapped)
        aim.evaluate("window.varnel.emit('at-set-enabled', false)")
    if heard != [True, False]:
        raise Failure(f"with the buttons swapped the aim page heard {heard}, not the physical right button's "
                      "[true, false]")


def check_devtools_stay_closed(main_hwnd):
    """F12 in main: DevTools are off in the views' settings, so no DevTools window opens."""
    user32.SetForegroundWindow(main_hwnd)
    time.sleep(0.5)
    press(VK_F12)
    time.sleep(3)
    opened = [title for title in top_windows() if title.startswith("DevTools")]
    if opened:
        raise Failure(f"F12 opened DevTools ({opened}): the views' settings should keep them off")


def pages(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as reply:
        targets = json.load(reply)
    found = {}
    for target in targets:
        for label, path in PAGES.items():
            if target.get("type") == "page" and target.get("url") == ORIGIN + path:
                found[label] = target
    return found if len(found) == 3 else None


def check_painted(label, hwnd, out, opaque):
    """An opaque page must show more than one colour; a transparent overlay must not be black
    where its page draws nothing (it shows what lies beneath)."""
    left, top, right, bottom = window_rect(hwnd)
    image = ImageGrab.grab(bbox=(left, top, right, bottom), all_screens=True)
    image.save(out / f"{label}.png")
    colours = image.convert("RGB").getcolors(maxcolors=1 << 20) or []
    total = image.width * image.height
    most = max(count for count, _ in colours) if colours else total
    black = sum(count for count, rgb in colours if rgb == (0, 0, 0))
    if (opaque and most > 0.97 * total) or black > 0.9 * total:
        raise Failure(f"{label}: the window looks blank or black (see {out / (label + '.png')})")


def check_click_through(label, hwnd, points):
    for x, y in points:
        under = user32.GetAncestor(user32.WindowFromPoint(wt.POINT(x, y)), GA_ROOT)
        if under == hwnd:
            raise Failure(f"{label}: the point ({x}, {y}) hits the window; it should pass through")


def smoke(args):
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    server = subprocess.Popen([sys.executable, str(ROOT / "scripts" / "serve-demo.py"), "--port", "8765",
                               "--directory", str(ROOT / "demo")])
    env = dict(os.environ, WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=f"--remote-debugging-port={args.port}")
    shell = subprocess.Popen([args.exe], env=env)
    try:
        # The port is what the rest of the smoke test talks through: say plainly when it is closed.
        try:
            version = wait_for("the remote-debugging port", lambda: browser_version(args.port), 60)
        except Failure:
            raise Failure(f"the runtime's remote-debugging port {args.port} does not answer: the views turn "
                          "DevTools off in their settings, which must not close the port that "
                          "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS opens") from None
        print(f"smoke: remote debugging answers on port {args.port} ({version.get('Browser', '?')})")
        views = wait_for("the three views in the DevTools list", lambda: pages(args.port), 60)
        page = {label: Page(target) for label, target in views.items()}
        for label, view in page.items():
            if view.evaluate("typeof window.varnel") != "object":
                raise Failure(f"{label}: no window.varnel")
            if view.evaluate("performance.getEntriesByType('navigation')[0].type") != "navigate":
                raise Failure(f"{label}: the page was reloaded before the check")
            status = view.evaluate("window.varnel.invoke('get_live_feed_status')")
            if not isinstance(status, dict) or "connected" not in status:
                raise Failure(f"{label}: get_live_feed_status gave {status!r}")
        print("smoke: window.varnel and invoke in all three views")

        page["feed"].evaluate("window.__smoke = null; window.varnel.listen('smoke-event', p => { window.__smoke = p; })")
        page["main"].evaluate("window.varnel.emit('smoke-event', {n: 7})")
        wait_for("the event in the feed view", lambda: page["feed"].evaluate("window.__smoke && window.__smoke.n") == 7)
        print("smoke: an event from main reached the feed")

        check_devtools_stay_closed(top_windows(shell.pid)[TITLES["main"]])
        print("smoke: F12 opened no DevTools window")

        check_physical_right_button(page["at-aim"], top_windows(shell.pid)[TITLES["main"]])
        print("smoke: with the buttons swapped the aim page hears the physical right button")

        page["main"].evaluate("window.varnel.getWindow('feed').show()")
        page["main"].evaluate("window.varnel.getWindow('at-aim').show()")
        page["main"].evaluate("window.varnel.invoke('set_feed_locked', {locked: true})")
        time.sleep(2)  # let the views paint before the screenshots
        windows = top_windows(shell.pid)
        for label in ("main", "feed", "at-aim"):
            hwnd = windows.get(TITLES[label])
            if not hwnd or not user32.IsWindowVisible(hwnd):
                raise Failure(f"{label}: not shown")
            check_painted(label, hwnd, out, opaque=label == "main")
        for label in ("at-aim", "feed"):
            left, top, right, bottom = window_rect(windows[TITLES[label]])
            # The feed's top strip takes the mouse only while unlocked; it is locked here.
            check_click_through(label, windows[TITLES[label]],
                                [((left + right) // 2, (top + bottom) // 2), (left + 10, top + 10)])
        print(f"smoke: windows painted (screenshots in {out}), overlays click-through")

        user32.PostMessageW(windows[TITLES["main"]], WM_CLOSE, 0, 0)
        status = shell.wait(timeout=10)
        if status != 0:
            raise Failure(f"closing main ended the process with {status}, not 0")
        print("smoke: closing main ended the process with 0")
    finally:
        if shell.poll() is None:
            shell.kill()
        server.kill()


def smoke_hud_reader(args):
    """The HUD reader's capture on a real desktop: the Windows fake game (tests' fake_game_win, built as
    HLL-Win64-Shipping.exe) shows a HUD in a framed window, and varnel-hudread.exe --capture finds its
    window, captures it as the shell does and reads the red value. On Windows 10 1903 and later the
    frames must come through Windows.Graphics.Capture (the tool's log line on stderr says which path
    produced them), and the crop must be the client area's, not shifted by the title bar."""
    wgc_expected = sys.getwindowsversion().build >= 18362
    for value, size in (("1220", None), ("-310", "1600x900")):
        command = [args.fake_game, "--hud", value] + (["--size", size] if size else []) + ["smoke-unused-event"]
        game = subprocess.Popen(command)
        try:
            logs = []

            def read():
                done = subprocess.run([args.hudread, "--capture"], capture_output=True, text=True, timeout=60)
                reading = json.loads(done.stdout.strip().splitlines()[-1])
                logs.append(done.stderr)
                return reading if reading["status"] not in ("no-hll-window", "no-frame") else None

            reading = wait_for("the fake game's window", read, 60)
            if (reading["value"], reading["status"]) != (int(value), "ok"):
                raise Failure(f"the HUD reader read {reading!r} off the fake game, not {value}")
            path = ("Windows.Graphics.Capture" if "through Windows.Graphics.Capture" in logs[-1]
                    else "PrintWindow" if "PrintWindow" in logs[-1] else "an unnamed path")
            if wgc_expected and path != "Windows.Graphics.Capture":
                raise Failure(f"the HUD reader captured through {path}, not Windows.Graphics.Capture: {logs[-1]!r}")
            print(f"smoke: varnel-hudread.exe --capture read {value} off the fake game's HUD"
                  f" ({size or 'default size'}) through {path}")
        finally:
            game.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="varnel.exe")
    parser.add_argument("--port", type=int, default=9333, help="the runtime's remote-debugging port")
    parser.add_argument("--out", default="smoke-out", help="where the screenshots go")
    parser.add_argument("--hudread", help="varnel-hudread.exe: also check the HUD reader's window capture")
    parser.add_argument("--fake-game", help="the tests' HLL-Win64-Shipping.exe (with --hudread)")
    args = parser.parse_args()
    try:
        if args.hudread:
            smoke_hud_reader(args)
        smoke(args)
    except Failure as failure:
        print(f"smoke: FAILED: {failure}", file=sys.stderr)
        return 1
    print("smoke: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
