# SPDX-License-Identifier: MIT
"""The shell's windows, bridge, events and link opening, through the real binary."""

import json
import subprocess
import time

import pytest

from harness import CommandError, PageError, VIEWS, wait_for, xdotool


def test_three_pages_load_with_the_bridge(shell):
    for view in VIEWS:
        hello = shell.page(view).hello()
        assert hello["bridge"] is True, view
        assert hello["webkit"] is False, f"{view}: page scripts must not see window.webkit"


def test_smoke_invoke(shell):
    assert shell.page("main").invoke("open_url", {"url": "https://example.org/?a=1&b=2"}) is None
