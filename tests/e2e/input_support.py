# SPDX-License-Identifier: MIT
"""X11 helpers for the input tests, with ctypes over libX11 only (no Python X bindings needed).

Run as a program it is one of two helpers:
    python3 input_support.py recorder OUTFILE   a big ordinary window that takes the keyboard
                                                focus and logs the keys and clicks it receives
    python3 input_support.py grab KEYSYM MODS   holds a passive grab of a key combination
Each prints "ready" once it is in place.
"""

import ctypes
import ctypes.util
import subprocess
import sys
import time
from pathlib import Path

from harness import wait_for

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int]
_x11.XkbLockModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
_x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

KEY_PRESS, BUTTON_PRESS, MAP_NOTIFY = 2, 4, 19
KEY_PRESS_MASK, BUTTON_PRESS_MASK, STRUCTURE_NOTIFY_MASK = 1 << 0, 1 << 2, 1 << 17
SHIFT, CONTROL = 1 << 0, 1 << 2
XKB_USE_CORE_KBD = 0x100
MOD2 = 1 << 4


def _open():
    display = _x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    return display


def set_numlock(on):
    """Locks or unlocks NumLock on the server, as the key's own press would."""
    display = _open()
    mask = MOD2  # where NumLock sits in Xvfb's keymap, as in nearly every other
    _x11.XkbLockModifiers(display, XKB_USE_CORE_KBD, mask, mask if on else 0)
    _x11.XSync(display, 0)
    _x11.XCloseDisplay(display)


def _field(buffer, offset, ctype):
    return ctype.from_buffer(buffer, offset).value


def _recorder(out_path):
    display = _open()
    root = _x11.XDefaultRootWindow(display)
    window = _x11.XCreateSimpleWindow(display, root, 0, 0, 1920, 1080, 0, 0, 0xFFFFFF)
    _x11.XStoreName(display, window, b"varnel-test-recorder")
    _x11.XSelectInput(display, window, KEY_PRESS_MASK | BUTTON_PRESS_MASK | STRUCTURE_NOTIFY_MASK)
    _x11.XMapWindow(display, window)
    out = open(out_path, "a", buffering=1)
    event = ctypes.create_string_buffer(192)
    while True:
        _x11.XNextEvent(display, event)
        kind = _field(event, 0, ctypes.c_int)
        # XKeyEvent / XButtonEvent on x86-64: x_root at 72, y_root at 76, keycode or button at 84.
        if kind == MAP_NOTIFY:
            _x11.XSetInputFocus(display, window, 1, 0)
            _x11.XSync(display, 0)
            print("ready", flush=True)
        elif kind == KEY_PRESS:
            out.write(f"key {_field(event, 84, ctypes.c_uint)} {_field(event, 80, ctypes.c_uint)}\n")
        elif kind == BUTTON_PRESS:
            out.write(f"button {_field(event, 84, ctypes.c_uint)} {_field(event, 72, ctypes.c_int)} "
                      f"{_field(event, 76, ctypes.c_int)}\n")


def _grab(keysym_name, mods):
    display = _open()
    keycode = _x11.XKeysymToKeycode(display, _x11.XStringToKeysym(keysym_name.encode()))
    mask = (CONTROL if "ctrl" in mods else 0) | (SHIFT if "shift" in mods else 0)
    _x11.XGrabKey(display, keycode, mask, _x11.XDefaultRootWindow(display), 1, 1, 1)
    _x11.XSync(display, 0)
    print("ready", flush=True)
    while True:
        time.sleep(3600)


class Helper:
    """One of the helper programs above, running until stopped."""

    def __init__(self, *args, env=None):
        self.proc = subprocess.Popen([sys.executable, __file__, *args], stdout=subprocess.PIPE, text=True, env=env)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            self.stop()
            raise RuntimeError(f"helper {args} did not start")

    def stop(self):
        self.proc.kill()
        self.proc.wait(5)


class Recorder(Helper):
    """A focused full-screen window under the overlays, logging what reaches it."""

    def __init__(self, tmp_path):
        self.path = Path(tmp_path) / "recorder.log"
        self.path.touch()
        super().__init__("recorder", str(self.path))

    def lines(self):
        return self.path.read_text().splitlines()

    def keys(self):
        return [int(line.split()[1]) for line in self.lines() if line.startswith("key ")]

    def clicks(self):
        return [tuple(map(int, line.split()[1:])) for line in self.lines() if line.startswith("button ")]

    def wait_keys(self, count, timeout=5):
        return wait_for(lambda: len(self.keys()) >= count and self.keys(), timeout, what=f"{count} keys")


def keycode_of(keysym_name):
    display = _open()
    code = _x11.XKeysymToKeycode(display, _x11.XStringToKeysym(keysym_name.encode()))
    _x11.XCloseDisplay(display)
    return code


if __name__ == "__main__":
    if sys.argv[1] == "recorder":
        _recorder(sys.argv[2])
    elif sys.argv[1] == "grab":
        _grab(sys.argv[2], sys.argv[3])
