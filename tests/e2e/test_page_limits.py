# SPDX-License-Identifier: MIT
"""What pages cannot do to the shell: open windows of their own, save downloads, or leave the
windows blank for good by bringing down their web process."""

import json
import os
import signal
import time
from pathlib import Path

import pytest

from harness import VIEWS, wait_for, xdotool
from proc_support import web_processes


def click_through(shell, html):
    """Lays `html` over the whole main window and clicks it: a real user gesture."""
    main = shell.page("main")
    main.eval(f"""
        const layer = document.createElement('div');
        layer.id = 'layer';
        layer.innerHTML = {json.dumps(html)};
        layer.firstElementChild.style.cssText =
            'position:fixed;left:0;top:0;width:100%;height:100%;z-index:10;display:block';
        document.body.appendChild(layer);""")
    window = wait_for(lambda: shell.window_id("main"), 5, what="main window")
    xdotool("mousemove", "--window", window, 200, 400)
    xdotool("click", "1")
    time.sleep(0.3)
    main.eval("document.getElementById('layer').remove();")


def x_windows(shell):
    return sorted(shell.window_ids())


@pytest.mark.parametrize("html, wanted", [
    ('<a href="https://example.org/news?a=1&b=two#top" target="_blank">x</a>', "https://example.org/news?a=1&b=two#top"),
    ("<button onclick=\"window.open('http://example.org/guide')\">x</button>", "http://example.org/guide"),
    ('<a href="/probe.html" target="_blank">x</a>', "/probe.html"),
], ids=["blank_link", "window_open", "relative_link"])
def test_new_window_requests_go_to_the_browser_and_make_no_window(shell, html, wanted):
    windows = x_windows(shell)
    click_through(shell, html)
    opened = wait_for(lambda: shell.stub_log("xdg-open"), 5, what="xdg-open")
    assert len(opened) == 1 and opened[0].endswith(wanted), opened
    assert opened[0].startswith("http")
    time.sleep(0.5)
    assert x_windows(shell) == windows
    assert shell.page("main").eval("return (await varnel.windows()).length;") == 3


def test_new_windows_for_other_schemes_are_refused_and_logged(shell):
    click_through(shell, '<a href="ftp://example.org/file" target="_blank">x</a>')
    wait_for(lambda: "new window refused: ftp://example.org/file" in shell.output(), 5, what="refusal in the log")
    assert shell.stub_log("xdg-open") == []


def find_files(root, names):
    return [p for p in Path(root).rglob("*") if p.name in names]


def test_downloads_are_refused_and_nothing_is_written(shell, frontend):
    def attachment(request):
        return 200, {"Content-Type": "application/octet-stream",
                     "Content-Disposition": 'attachment; filename="varnel-export.bin"'}, b"\x00\x01secret"

    def report(request):
        return 200, {"Content-Type": "text/csv"}, b"kills,deaths\n3,1\n"

    frontend.add_route("/files/export.bin", attachment)
    frontend.add_route("/files/report.csv", report)
    main = shell.page("main")
    page = main.hello()["pageId"]

    # A same-origin link with `download`, clicked by the user.
    click_through(shell, '<a href="/files/report.csv" download="varnel-report.csv">x</a>')
    # A navigation to a reply the view cannot show.
    main.eval("setTimeout(() => { location.href = '/files/export.bin'; }, 50); return null;")

    origin = frontend.origin
    for url in (f"{origin}/files/report.csv", f"{origin}/files/export.bin"):
        wait_for(lambda: f"download refused: {url}" in shell.output(), 10, what=f"refusal of {url}")
    time.sleep(1)
    written = find_files(shell.tmp, {"varnel-report.csv", "report.csv", "varnel-export.bin", "export.bin"})
    assert written == []
    # The page that asked is still there and still has its bridge.
    assert main.hello()["pageId"] == page
    assert main.invoke("get_feed_locked") in (True, False)


def loads(shell):
    with shell.frontend.state.lock:
        return [(h["view"], h["pageId"], h["bridge"]) for h in shell.frontend.state.hellos]


def kill_web_process(shell):
    victims = wait_for(lambda: web_processes(shell.proc.pid), 10, what="a web process")
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    return victims


def test_pages_come_back_after_their_web_process_dies_three_times_a_minute(shell):
    main = shell.page("main")
    for death in range(3):
        seen = len(loads(shell))
        kill_web_process(shell)

        def reloaded():
            fresh = loads(shell)[seen:]
            return {view for (view, _, bridge) in fresh if bridge} == set(VIEWS)

        wait_for(reloaded, 20, interval=0.1, what=f"all three pages back after death {death + 1}")
        assert main.invoke("get_feed_locked") in (True, False)
        assert shell.page("at-aim").eval("return await varnel.window.label();") == "at-aim"

    # A fourth death within the minute: logged, and the windows stay as they are.
    seen = len(loads(shell))
    kill_web_process(shell)
    wait_for(lambda: "three reloads within a minute" in shell.output(), 10, what="the give-up line")
    time.sleep(2)
    assert loads(shell)[seen:] == []
    assert shell.proc.poll() is None
    assert shell.output().count("reloading the pages") == 3
