# SPDX-License-Identifier: MIT
"""The transparent overlays show exactly the page's current pixels: read back from the screen
under a compositor, nothing a page removed or moved stays behind."""

import ctypes
import ctypes.util
import json
import subprocess

import pytest

from harness import wait_for

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetSelectionOwner.restype = ctypes.c_ulong
_x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

BLOCK = (60, 40)  # width, height of the test block, logical pixels (the screen's scale is 1)


def compositor_running(display_name):
    """True once a compositing manager owns the screen's compositor selection."""
    display = _x11.XOpenDisplay(display_name.encode())
    if not display:
        return False
    try:
        return _x11.XGetSelectionOwner(display, _x11.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        _x11.XCloseDisplay(display)


@pytest.fixture(scope="module")
def compositor(display):
    proc = subprocess.Popen(["xcompmgr"], env={"DISPLAY": display.name, "PATH": "/usr/bin:/bin"},
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: proc.poll() is not None or compositor_running(display.name), 60, what="xcompmgr")
    assert proc.poll() is None, "xcompmgr exited"
    yield
    proc.terminate()
    proc.wait(5)


def screen_rgb(display, x, y, width, height):
    """The screen's pixels in a rectangle, as rows of (r, g, b)."""
    raw = subprocess.run(["import", "-display", display.name, "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    assert len(raw) == width * height * 3
    return [[tuple(raw[(row * width + col) * 3:(row * width + col) * 3 + 3]) for col in range(width)]
            for row in range(height)]


def magenta_box(pixels):
    """(count, bounding box (left, top, right, bottom)) of the block's colour in pixels."""
    count, left, top, right, bottom = 0, None, None, None, None
    for row, line in enumerate(pixels):
        for col, (r, g, b) in enumerate(line):
            if r > 200 and g < 60 and b > 200:
                count += 1
                left = col if left is None else min(left, col)
                right = col if right is None else max(right, col)
                top = row if top is None else min(top, row)
                bottom = row
    return count, (left, top, right, bottom)


class Overlay:
    """One transparent overlay window, shown, with a test block its page can place or remove."""

    def __init__(self, shell, display, label):
        self.page = shell.page(label)
        self.display = display
        main = shell.page("main")
        main.eval(f"await varnel.getWindow({json.dumps(label)}).show();")
        wait_for(lambda: shell.window_id(label), 10, what=f"{label} mapped")
        self.x, self.y = main.eval(
            f"const p = await varnel.getWindow({json.dumps(label)}).innerPosition(); return [p.x, p.y];")
        size = main.eval(f"const s = await varnel.getWindow({json.dumps(label)}).innerSize(); return [s.width, s.height];")
        # The area the block moves in: the window's top left, well inside every overlay.
        self.width, self.height = min(size[0], 240), min(size[1], 300)

    def place_block(self, left, top):
        self.page.eval(f"""
            let block = document.getElementById('test-block');
            if (!block) {{
                block = document.createElement('div');
                block.id = 'test-block';
                block.style.cssText = 'position: fixed; width: {BLOCK[0]}px; height: {BLOCK[1]}px; '
                                    + 'background: rgb(255, 0, 255); margin: 0;';
                document.body.append(block);
            }}
            block.style.left = '{left}px';
            block.style.top = '{top}px';""")

    def remove_block(self):
        self.page.eval("document.getElementById('test-block').remove();")

    def on_screen(self):
        return magenta_box(screen_rgb(self.display, self.x, self.y, self.width, self.height))

    def wait_block_at(self, left, top):
        want = (BLOCK[0] * BLOCK[1], (left, top, left + BLOCK[0] - 1, top + BLOCK[1] - 1))
        try:
            wait_for(lambda: self.on_screen() == want, 10, interval=0.1, what=f"the block alone at {left},{top}")
        except TimeoutError as error:
            raise AssertionError(f"{error}: (pixels, box) on screen {self.on_screen()}, want {want}") from None


@pytest.mark.parametrize("label", ["feed", "at-aim"])
def test_removed_block_leaves_no_pixels(shell, display, compositor, label):
    overlay = Overlay(shell, display, label)
    overlay.place_block(40, 60)
    overlay.wait_block_at(40, 60)
    overlay.remove_block()
    try:
        wait_for(lambda: overlay.on_screen()[0] == 0, 10, interval=0.1, what="the block's pixels to go")
    except TimeoutError as error:
        raise AssertionError(f"{error}: still on screen {overlay.on_screen()}") from None


@pytest.mark.parametrize("label", ["feed", "at-aim"])
def test_block_moved_in_steps_leaves_no_trail(shell, display, compositor, label):
    overlay = Overlay(shell, display, label)
    # Steps smaller than the block, so each new place overlaps the old one, and steps sideways.
    for left, top in [(20, 20), (20, 45), (20, 70), (50, 95), (80, 95), (80, 180)]:
        overlay.place_block(left, top)
        overlay.wait_block_at(left, top)
