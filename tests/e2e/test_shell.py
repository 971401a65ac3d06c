# SPDX-License-Identifier: MIT
"""The shell's windows, bridge, events and link opening, through the real binary."""

import json
import subprocess
import time

import pytest

from conftest import start_shell
from harness import CommandError, PageError, VIEWS, wait_for, xdotool


def xprop(window_id, *props):
    return subprocess.run(["xprop", "-id", str(window_id), *props], capture_output=True, text=True).stdout


def show(shell, label):
    shell.page("main").eval(f"await varnel.getWindow({json.dumps(label)}).show();")
    return wait_for(lambda: shell.window_id(label), 5, what=f"{label} mapped")


def test_three_windows_main_shown_and_focused_the_others_hidden(shell):
    main = shell.page("main")
    assert main.eval("return await varnel.windows().then(ws => ws.map(w => w.label));") == ["main", "feed", "at-aim"]
    states = main.eval("""
        const out = {};
        for (const w of await varnel.windows()) out[w.label] = [await w.isVisible(), await w.title()];
        return out;""")
    assert states == {"main": [True, "Varnel"], "feed": [False, "Varnel \u2014 Feed"], "at-aim": [False, "AT Aim"]}
    wait_for(lambda: main.eval("return await varnel.window.isFocused();"), 5, what="main focused")
    for view in VIEWS:
        hello = shell.page(view).hello()
        assert hello["bridge"] is True, view
        assert hello["webkit"] is False, f"{view}: page scripts must not see window.webkit"


def test_window_geometry_and_stacking(shell):
    main = shell.page("main")
    assert main.eval("return await varnel.window.outerPosition();") == {"x": 40, "y": 80}
    assert main.eval("return await varnel.window.innerSize();") == {"width": 400, "height": 920}
    main_id = shell.window_id("main")
    hints = xprop(main_id, "WM_NORMAL_HINTS", "_NET_WM_STATE")
    assert "minimum size: 380 by 800" in hints
    assert "_NET_WM_STATE_ABOVE" in hints and "SKIP_TASKBAR" not in hints

    feed_id = show(shell, "feed")
    props = xprop(feed_id, "WM_NORMAL_HINTS", "_NET_WM_STATE", "_MOTIF_WM_HINTS")
    assert "minimum size: 260 by 120" in props
    assert "_NET_WM_STATE_ABOVE" in props and "_NET_WM_STATE_SKIP_TASKBAR" in props
    assert "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" in props  # no title bar, no border
    assert main.eval("return await varnel.getWindow('feed').outerPosition();") == {"x": 20, "y": 20}

    at_id = show(shell, "at-aim")
    props = xprop(at_id, "WM_NORMAL_HINTS", "_NET_WM_STATE")
    assert "minimum size: 900 by 1000" in props and "maximum size: 900 by 1000" in props  # not resizable
    assert "_NET_WM_STATE_SKIP_TASKBAR" in props
    # Centred on the 1920x1080 screen.
    assert main.eval("return await varnel.getWindow('at-aim').outerPosition();") == {"x": 510, "y": 40}


@pytest.fixture
def click_recorder(display):
    """A full-screen window below everything that prints the mouse clicks it receives."""
    proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-geometry", "1920x1080+0+0", "-event", "button"],
                            stdout=subprocess.PIPE, text=True)
    lines = []

    def read():
        for line in proc.stdout:
            lines.append(line)

    import threading
    threading.Thread(target=read, daemon=True).start()
    wait_for(lambda: xdotool("search", "--name", "^Event Tester$", check=False), 5, what="xev window")
    time.sleep(0.3)
    yield lambda: sum("ButtonPress" in line for line in lines)
    proc.terminate()
    proc.wait(5)


def test_at_aim_lets_clicks_through_while_feed_takes_them(shell, click_recorder):
    show(shell, "at-aim")
    show(shell, "feed")
    time.sleep(0.3)
    before = click_recorder()
    xdotool("mousemove", 960, 540, "click", 1)  # on at-aim
    wait_for(lambda: click_recorder() > before, 5, what="click through at-aim")
    passed = click_recorder()
    xdotool("mousemove", 100, 100, "click", 1)  # on feed, which takes the mouse until it is locked
    time.sleep(0.5)
    assert click_recorder() == passed


def test_closing_feed_hides_it_and_it_can_be_shown_again(shell):
    main, feed = shell.page("main"), shell.page("feed")
    show(shell, "feed")
    feed.eval("await varnel.window.close();")
    wait_for(lambda: main.eval("return !(await varnel.getWindow('feed').isVisible());"), 5, what="feed hidden")
    assert shell.proc.poll() is None
    show(shell, "feed")
    assert main.eval("return await varnel.getWindow('feed').isVisible();") is True


def test_closing_main_with_feed_visible_exits_with_zero(shell):
    show(shell, "feed")
    main_id = shell.window_id("main")
    xdotool("windowactivate", "--sync", main_id)
    xdotool("key", "alt+F4")  # the window manager's close
    assert shell.wait_exit(10) == 0


def test_a_copy_started_as_soon_as_the_last_one_closed_works(shell, display, frontend):
    xdotool("windowactivate", "--sync", shell.window_id("main"))
    xdotool("key", "alt+F4")
    assert shell.wait_exit(10) == 0
    again = start_shell(display, frontend)
    try:
        # Its pages have the bridge, and the shortcuts the last copy held are now its own.
        assert again.page("feed").invoke("get_feed_locked") is True
        xdotool("key", "ctrl+b")
        again.page("main").wait_event("toggle-at-aim")
    finally:
        again.stop()


def test_commands_and_their_errors(shell):
    main = shell.page("main")
    cases = [
        ("no_such_command", {}, "command no_such_command not found"),
        ("Open_Url", {"url": "https://example.org"}, "command Open_Url not found"),
        ("open_url", {}, "invalid args `url` for command open_url: missing required key `url`"),
        ("open_url", {"url": 5}, "invalid args `url` for command open_url: expected a string, got number"),
        ("open_url", {"url": "HTTPS://example.org"}, "only http(s) URLs allowed"),
        ("open_url", {"url": " https://example.org"}, "only http(s) URLs allowed"),
    ]
    for command, args, error in cases:
        with pytest.raises(CommandError) as raised:
            main.invoke(command, args)
        assert raised.value.message == error, command
    # The rejection is the error string itself, not an Error object.
    assert main.eval("try { await varnel.invoke('nope'); } catch (e) { return typeof e; }") == "string"
    assert shell.stub_log("xdg-open") == []


def test_open_url_hands_the_whole_address_to_the_desktop_handler(shell):
    url = "https://example.org/path?a=1&b=two%20words&c=$(id)#frag"
    assert shell.page("feed").invoke("open_url", {"url": url}) is None
    assert wait_for(lambda: shell.stub_log("xdg-open"), 5, what="xdg-open") == [url]


def test_events_reach_every_page_including_hidden_ones(shell):
    main = shell.page("main")
    main.eval("await varnel.emit('test-event', {n: 1, text: 'h\u00e9'});")
    for view in VIEWS:
        assert shell.page(view).wait_event("test-event") == {"n": 1, "text": "h\u00e9"}
    with pytest.raises(PageError) as raised:
        main.eval("await varnel.emit('bad name', 1);")
    assert "illegal event name" in raised.value.value
    with pytest.raises(PageError):
        main.eval("varnel.listen('bad name', () => {});")


def test_listen_returns_a_function_that_stops_listening(shell):
    main = shell.page("main")
    count = main.eval("""
        let calls = 0;
        const stop = varnel.listen('test-event', () => calls++);
        await varnel.emit('test-event', 1);
        await new Promise(r => setTimeout(r, 200));
        stop();
        await varnel.emit('test-event', 2);
        await new Promise(r => setTimeout(r, 200));
        return calls;""")
    assert count == 1


@pytest.mark.parametrize("call", [
    "varnel.window.setSize({width: 10, height: 10})",
    "varnel.window.setPosition({x: 0, y: 0})",
    "varnel.window.setTitle('x')",
    "varnel.window.setAlwaysOnTop(false)",
    "varnel.window.setFocus()",
    "varnel.webview.setZoom(2)",
    "varnel.globalShortcut.register('Ctrl+K')",
])
def test_operations_outside_the_grant_are_refused(shell, call):
    with pytest.raises(PageError) as raised:
        shell.page("main").eval(f"await {call};")
    assert raised.value.value.endswith("not allowed")


def test_granted_operations_work(shell):
    main = shell.page("main")
    assert main.eval("return await varnel.app.name();") == "Varnel"
    assert main.eval("return await varnel.app.identifier();") == "com.varnel.shell"
    assert main.eval("return await varnel.path.join('/a', 'b/../c', 'd.txt');") == "/a/c/d.txt"
    assert main.eval("return await varnel.path.extname('x/y.tar.gz');") == ".gz"
    assert main.eval("await varnel.window.setIgnoreCursorEvents(true); "
                     "await varnel.window.setIgnoreCursorEvents(false); return await varnel.window.label();") == "main"


def navigate(page, url):
    # Leave once the answer is out, or the navigation may swallow it.
    page.eval(f"afterReply(() => {{ location.href = {json.dumps(url)}; }}); return null;")


def test_a_page_of_another_origin_gets_no_bridge(shell, frontend):
    main = shell.page("main")
    first = main.hello()["pageId"]
    for origin in (frontend.foreign_origin, frontend.origin.replace("127.0.0.1", "localhost")):
        navigate(main, origin + "/app.html")
        hello = wait_for(lambda: (h := main.hello())["pageId"] != first and h, 10, what="navigation")
        first = hello["pageId"]
        assert hello["origin"] == origin
        assert hello["bridge"] is False and hello["webkit"] is False
        # Imitating the page side of the bridge reaches nothing: no reply and no native effect.
        replied = main.eval("""
            let replied = false;
            document.addEventListener('varnel:reply', () => { replied = true; });
            document.dispatchEvent(new CustomEvent('varnel:call', {detail: JSON.stringify(
                {id: 1, kind: 'invoke', name: 'open_url', args: {url: 'https://evil.example'}})}));
            await new Promise(r => setTimeout(r, 300));
            return replied;""")
        assert replied is False
        navigate(main, frontend.origin + "/app.html")
        hello = wait_for(lambda: (h := main.hello())["pageId"] != first and h, 10, what="navigation back")
        first = hello["pageId"]
        assert hello["bridge"] is True
    assert shell.stub_log("xdg-open") == []


def test_iframes_get_no_bridge_of_their_own(shell, frontend):
    main = shell.page("main")
    main.eval(f"""
        for (const src of [{json.dumps(frontend.foreign_origin + '/probe.html')}, '/probe.html']) {{
            const frame = document.createElement('iframe');
            frame.src = src;
            document.body.appendChild(frame);
        }}""")
    probes = wait_for(lambda: len(frontend.probes()) >= 2 and frontend.probes(), 10, what="iframe probes")
    by_origin = {p["href"].split("/probe.html")[0]: p for p in probes}
    foreign = by_origin[frontend.foreign_origin]
    assert foreign["varnel"] is False and foreign["webkit"] is False and foreign["parentVarnel"] == "blocked"
    same = by_origin[frontend.origin]
    assert same["varnel"] is False and same["webkit"] is False
