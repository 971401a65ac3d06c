# SPDX-License-Identifier: MIT
"""varnel.exe end to end under Wine, on the stand-in WebView2 runtime (webview2_standin/).

The real program runs from a folder of its own with the stand-in WebView2Loader.dll beside it; the
pages (page_api.js and the WebView2 relay, as the shell registers them) run under Node. A call thus
goes page script -> varnel.exe -> page script, and the test sees every WebView2 call the shell
makes. Environment (set by CTest): VARNEL_EXE, VARNEL_WEBVIEW2_STANDIN (the stand-in DLL),
VARNEL_WINE (the emulator command, naming the Wine prefix), DISPLAY.
"""

import json
import os
import pathlib
import subprocess
import sys
import urllib.request

import pytest

from webview2_standin.driver import VIEWS, WAIT, CommandError, Shell

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[3]
FAKE_CRCON = SOURCE_DIR / "tools" / "fake_crcon" / "fake_crcon.py"

WS_POPUP = 0x80000000
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_EX_TOPMOST = 0x00000008
WS_EX_TRANSPARENT = 0x00000020
WS_EX_LAYERED = 0x00080000
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000
WS_EX_NOACTIVATE = 0x08000000
WM_CLOSE = 0x0010
WM_COMMAND, IDOK = 0x0111, 1
VK_CONTROL, VK_SHIFT, VK_TAB, VK_NUMPAD5 = 0x11, 0x10, 0x09, 0x65
PAGES = {"main": "/app.html", "feed": "/app.html?view=feed", "at-aim": "/at.html"}
INNER_SIZES = {"main": (400, 920), "feed": (480, 360), "at-aim": (900, 1000)}
# What the stand-in reports as a fault of the shell's use of WebView2, whenever it happens.
FAULTS = ["not_implemented", "no_interface", "wrong_thread", "call_after_close", "error", "nested_message_loop",
          "handler_failed", "not_on_sta", "post_refused"]


@pytest.fixture
def opened(tmp_path):
    """What reached the desktop's opener: Wine's winebrowser runs xdg-open from the Unix PATH."""
    stubs = tmp_path / "bin"
    stubs.mkdir()
    log = tmp_path / "opened.txt"
    opener = stubs / "xdg-open"
    opener.write_text('#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$VARNEL_TEST_OPENED"\n')
    opener.chmod(0o755)
    environment = {"PATH": f"{stubs}:{os.environ['PATH']}", "VARNEL_TEST_OPENED": str(log)}
    return environment, lambda: log.read_text().splitlines() if log.exists() else []


@pytest.fixture
def shell(tmp_path, settings_folder, opened):
    if not os.environ.get("DISPLAY"):
        pytest.skip("needs an X display for Wine")
    running = Shell(tmp_path / "app", env=opened[0])
    running.opened = opened[1]
    try:
        yield running.wait_ready()
        faults = [r for r in running.records if r.get("event") in FAULTS]
        assert faults == [], faults
    finally:
        running.stop()


def frontend_origin(shell):
    """The origin the main window loaded its page from."""
    uri = shell.driver.wait_event("navigate", view=shell.page("main").view)["uri"]
    return uri[:-len(PAGES["main"])]


def test_start_up_makes_three_windows_of_the_configured_kinds(shell):
    windows = shell.windows()
    assert sorted(windows) == sorted(VIEWS)
    assert [windows[label]["class"] for label in VIEWS] == ["VarnelOpaqueWindow", "VarnelWindow", "VarnelWindow"]
    for label, (width, height) in INNER_SIZES.items():
        client = windows[label]["client"]
        scale = windows[label]["dpi"] / 96
        assert (client["right"], client["bottom"]) == (round(width * scale), round(height * scale)), label
        assert windows[label]["exstyle"] & WS_EX_TOPMOST, label
    main, feed, at_aim = windows["main"], windows["feed"], windows["at-aim"]
    assert main["visible"] and not feed["visible"] and not at_aim["visible"]
    assert main["style"] & WS_CAPTION == WS_CAPTION and main["style"] & WS_THICKFRAME
    assert not main["exstyle"] & WS_EX_TOOLWINDOW
    for overlay in (feed, at_aim):
        assert overlay["style"] & WS_POPUP and not overlay["style"] & WS_CAPTION
        assert overlay["exstyle"] & WS_EX_TOOLWINDOW
    assert not at_aim["style"] & WS_THICKFRAME
    # Main is in front and has the focus; the aim overlay lets every click through.
    assert main["active"]
    assert at_aim["exstyle"] & WS_EX_TRANSPARENT and at_aim["exstyle"] & WS_EX_LAYERED
    # Where they are: main and the feed where configured (scaled), the aim overlay centred.
    for label, (x, y) in (("main", (40, 80)), ("feed", (20, 20))):
        scale = windows[label]["dpi"] / 96
        assert (windows[label]["frame"]["left"], windows[label]["frame"]["top"]) == (round(x * scale), round(y * scale))
    work, frame = at_aim["work_area"], at_aim["frame"]
    assert abs((frame["left"] - work["left"]) - (work["right"] - frame["right"])) <= 1
    assert abs((frame["top"] - work["top"]) - (work["bottom"] - frame["bottom"])) <= 1


def test_each_window_gets_one_view_set_up_before_its_page_loads(shell):
    origin = frontend_origin(shell)
    windows = shell.windows()
    created = shell.driver.events("controller_created")
    assert sorted(r["parent"] for r in created) == sorted(w["hwnd"] for w in windows.values())
    folder = shell.driver.events("environment_requested")[0]["user_data_folder"]
    assert folder.endswith("\\AppData\\Local\\com.varnel.shell\\WebView2"), folder
    assert len({r["environment"] for r in created}) == 1
    for label in VIEWS:
        view = shell.page(label).view
        timeline = [r for r in shell.records if r.get("view") == view]
        kinds = [r["event"] for r in timeline]
        navigations = [r for r in timeline if r["event"] == "navigate"]
        assert navigations[0]["uri"] == origin + PAGES[label], label
        first_navigate = kinds.index("navigate")
        # The bridge script's addition completed before the first page was asked for.
        assert "script_ready" in kinds[:first_navigate], (label, kinds)
        assert navigations[0]["scripts_pending"] == 0 and navigations[0]["scripts_ready"] >= 1, label
        for event in ("WebMessageReceived", "ContentLoading", "NewWindowRequested", "DownloadStarting",
                      "ProcessFailed"):
            assert any(r["event"] == "handler_added" and r["name"] == event for r in timeline[:first_navigate]), \
                (label, event)
        settings = {r["name"]: r["value"] for r in timeline if r["event"] == "setting"}
        assert settings.get("IsWebMessageEnabled", True) is True
        # No host objects, and none of the browser's own tools, menus or keys.
        for name in ("AreHostObjectsAllowed", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
                     "AreBrowserAcceleratorKeysEnabled", "IsStatusBarEnabled"):
            assert settings[name] is False, (label, name)
        client = windows[label]["client"]
        assert [r["bounds"] for r in timeline if r["event"] == "bounds"][-1] == client, label
    # Frameless overlays show what is below them where their page draws nothing.
    for label in ("feed", "at-aim"):
        view = shell.page(label).view
        assert [r["color"]["a"] for r in shell.driver.events("background", view=view)] == [0], label


def test_view_visibility_follows_its_window(shell):
    def view_visible(label):
        shown = shell.driver.events("visible", view=shell.page(label).view)
        return shown[-1]["value"] if shown else True  # the runtime's default is visible

    assert view_visible("main") is True
    assert view_visible("feed") is False and view_visible("at-aim") is False
    main = shell.page("main")
    main.eval("await varnel.getWindow('feed').show();")
    assert shell.windows()["feed"]["visible"]
    shell.driver.wait_until(lambda: view_visible("feed") is True, what="the feed's view shown")
    main.eval("await varnel.getWindow('feed').hide();")
    shell.driver.wait_until(lambda: view_visible("feed") is False, what="the feed's view hidden")


def test_the_view_follows_its_window_when_moved_or_resized(shell):
    view = shell.page("main").view
    shell.driver.ask("place_window", hwnd=shell.windows()["main"]["hwnd"], x=300, y=120, width=520, height=960)
    client = shell.windows()["main"]["client"]
    assert 0 < client["right"] <= 520 and 0 < client["bottom"] <= 960
    shell.driver.wait_until(lambda: shell.driver.events("bounds", view=view)[-1]["bounds"] == client,
                            what="the view's bounds")
    # The runtime places its popups (menus, pickers) from the parent's position, which it must be told.
    shell.driver.wait_event("parent_moved", view=view)


def test_showing_an_overlay_leaves_the_focus_where_it_was(shell):
    windows = shell.windows()
    assert windows["feed"]["exstyle"] & WS_EX_NOACTIVATE and windows["at-aim"]["exstyle"] & WS_EX_NOACTIVATE
    shell.page("main").eval("await varnel.getWindow('at-aim').show(); await varnel.getWindow('feed').show();")
    windows = shell.windows()
    assert windows["feed"]["visible"] and windows["at-aim"]["visible"]
    assert windows["main"]["active"] and not windows["feed"]["active"] and not windows["at-aim"]["active"]


COMMAND_CASES = [
    # command, arguments, its value or ("error", rejection text)
    ("get_feed_locked", {}, True),
    ("set_feed_locked", {}, ("error", "invalid args `locked` for command set_feed_locked: missing required key `locked`")),
    ("set_feed_locked", {"locked": "no"},
     ("error", "invalid args `locked` for command set_feed_locked: expected a boolean, got string")),
    ("get_red_mil_auto", {}, False),
    ("set_red_mil_auto", {"enabled": 1},
     ("error", "invalid args `enabled` for command set_red_mil_auto: expected a boolean, got number")),
    ("set_red_mil_auto", {"enabled": False}, None),
    ("set_crcon_config", {"config": "http://x"},
     ("error", "invalid args `config` for command set_crcon_config: invalid type: string \"http://x\", "
               "expected CrconConfig as an object or array")),
    ("start_live_feed", {}, ("error", "CRCON URL not configured")),
    ("stop_live_feed", {}, None),
    ("get_live_feed_status", {}, {"connected": False, "url": "", "last_snapshot_ts": None, "last_error": None,
                                  "players_tracked": 0}),
    ("open_url", {}, ("error", "invalid args `url` for command open_url: missing required key `url`")),
    ("open_url", {"url": 5}, ("error", "invalid args `url` for command open_url: expected a string, got number")),
    ("open_url", {"url": "HTTPS://example.org"}, ("error", "only http(s) URLs allowed")),
    ("open_url", {"url": "ftp://example.org"}, ("error", "only http(s) URLs allowed")),
    ("open_url", {"url": "https:/example.org"}, ("error", "only http(s) URLs allowed")),
    ("open_url", {"url": " https://example.org"}, ("error", "only http(s) URLs allowed")),
    ("open_url", {"url": ""}, ("error", "only http(s) URLs allowed")),
    ("save_app_config", {}, ("error", "invalid args `config` for command save_app_config: missing required key `config`")),
    ("load_app_config", {}, {}),
    ("no_such_command", {}, ("error", "command no_such_command not found")),
    ("Get_Feed_Locked", {}, ("error", "command Get_Feed_Locked not found")),
]


def test_commands_answer_through_the_page_with_their_values_and_errors(shell, settings_folder):
    page = shell.page("feed")  # a hidden window's page is answered as well
    for command, args, expected in COMMAND_CASES:
        if isinstance(expected, tuple):
            with pytest.raises(CommandError) as rejected:
                page.invoke(command, args)
            assert rejected.value.message == expected[1], (command, args)
        else:
            assert page.invoke(command, args) == expected, (command, args)
    # Nothing was written by the refused save, and no browser was asked to open anything.
    assert not (settings_folder / "config.json").exists()
    assert shell.opened() == []
    assert page.invoke("read_red_mil_now")["status"] == "auto-off"
    # Without the game running, a reading says so rather than failing the call.
    assert page.invoke("set_red_mil_auto", {"enabled": True}) is None
    assert page.invoke("read_red_mil_now") == {"value": None, "status": "no-hll-window", "words": ""}


def test_open_url_hands_the_whole_address_to_the_desktop_opener(shell):
    url = "https://example.org/path?a=1&b=two%20words&c=$(id)#frag"
    assert shell.page("feed").invoke("open_url", {"url": url}) is None
    assert shell.driver.wait_until(shell.opened, what="the opener") == [url]


def test_events_reach_every_view_hidden_ones_too(shell):
    for label in VIEWS:
        shell.page(label).listen("test-event")
        shell.page(label).listen("feed-lock-changed")
    main = shell.page("main")
    main.eval("await varnel.emit('test-event', {n: 1, text: 'h\\u00e9'});")
    assert main.invoke("set_feed_locked", {"locked": False}) is None
    for label in VIEWS:
        assert shell.page(label).wait_event("test-event") == {"n": 1, "text": "h\u00e9"}, label
        assert shell.page(label).wait_event("feed-lock-changed") is False, label
    assert shell.page("at-aim").invoke("get_feed_locked") is False


SHORTCUTS = [
    # keys held, the key pressed, the event every page hears
    ([VK_CONTROL], ord("Q"), "toggle-visibility"),
    ([VK_CONTROL], VK_TAB, "toggle-click-through"),
    ([VK_CONTROL, VK_SHIFT], ord("N"), "toggle-listener"),
    ([VK_CONTROL], ord("F"), "toggle-feed-lock"),
    ([VK_CONTROL], ord("B"), "toggle-at-aim"),
]


def press(shell, held, key):
    keys = [[k, False] for k in held] + [[key, False], [key, True]] + [[k, True] for k in reversed(held)]
    assert shell.driver.ask("send_keys", keys=keys)["sent"] == len(keys)


def test_shortcuts_and_the_keypad_reach_every_page(shell):
    for label in VIEWS:
        for _, _, event in SHORTCUTS:
            shell.page(label).listen(event)
        shell.page(label).listen("numpad-digit")
    for held, key, _ in SHORTCUTS:
        press(shell, held, key)
    press(shell, [], VK_NUMPAD5)
    for label in VIEWS:
        for _, _, event in SHORTCUTS:
            assert shell.page(label).wait_event(event) is None, (label, event)
        assert shell.page(label).wait_event("numpad-digit") == 5, label


MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP = 0x02, 0x04, 0x08, 0x10


def test_the_physical_right_button_reaches_every_page_with_the_buttons_swapped(shell):
    for label in VIEWS:
        shell.page(label).listen("at-rmb")
    at = shell.page("at-aim")
    at.eval("await varnel.emit('at-set-enabled', true);")
    # A left-handed player: the primary button is the physical right one. The aim overlay still
    # wants the physical right button. (Wine does not apply the swap to window messages; on Wine
    # this shows the button's way through varnel.exe, and that the setting does not change it.)
    assert shell.driver.ask("swap_buttons", swap=True)["swapped_before"] is False
    try:
        shell.driver.ask("send_mouse", buttons=[MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTDOWN])
        assert at.wait_event("at-rmb") is True
        shell.driver.ask("send_mouse", buttons=[MOUSEEVENTF_RIGHTUP])
        at.wait_event("at-rmb", lambda pressed: pressed is False)
    finally:
        shell.driver.ask("swap_buttons", swap=False)
    for label in VIEWS:
        assert shell.page(label).heard("at-rmb") == [True, False], label


def foreign_sources(origin):
    scheme, rest = origin.split("://", 1)
    host, port = rest.rsplit(":", 1) if rest.count(":") else (rest, "")
    other_scheme = "https" if scheme == "http" else "http"
    return [
        f"{other_scheme}://{rest}/app.html",                           # same host and port, other scheme
        f"{scheme}://{host}:{int(port or 80) + 1}/app.html",          # another port
        f"{scheme}://evil.example/app.html",                            # another host
        f"{scheme}://{rest}.evil.example/app.html",                     # the origin as a prefix of another
        "about:blank",
        "",
    ]


def test_a_message_from_a_foreign_source_gets_no_answer_and_changes_nothing(shell, settings_folder):
    origin = frontend_origin(shell)
    main = shell.page("main")
    view = main.view
    for number, source in enumerate(foreign_sources(origin), start=100):
        call = {"kind": "invoke", "name": "save_app_config", "args": {"config": {"from": source}}}
        shell.driver.op("message", view=view, source=source, data=f"{number}:{json.dumps(call)}")
    # The same path with the right source is heard; its answer comes after any to the ones before.
    call = {"kind": "invoke", "name": "get_feed_locked", "args": {}}
    shell.driver.op("message", view=view, source=origin + PAGES["main"], data=f"999:{json.dumps(call)}")
    shell.driver.wait_until(lambda: [r for r in shell.driver.events("posted", view=view)
                                     if r["data"].get("kind") == "reply" and r["data"]["id"] == 999],
                            what="the answer to the page's own message")
    answered = {r["data"]["id"] for r in shell.driver.events("posted") if r["data"].get("kind") == "reply"}
    assert answered.isdisjoint(range(100, 999))
    assert not (settings_folder / "config.json").exists()
    assert main.invoke("load_app_config") == {}


MALFORMED_CALLS = [
    # what the page posted, the start of the error its call gets back (None: no call, no answer)
    ("7:{bad", "bad bridge message: parse error"),
    ('8:{"kind":"nope"}', "bad bridge message: missing string `name`"),
    ("9:[1,2]", "bad bridge message: not a JSON object"),
    ("x:1", None),
    ({"id": 10, "kind": "invoke"}, None),  # not a string: WebView2 gives no text for it
]


def test_malformed_calls_get_an_error_answer_when_they_carry_an_id(shell):
    origin = frontend_origin(shell)
    view = shell.page("main").view
    for data, _ in MALFORMED_CALLS:
        shell.driver.op("message", view=view, source=origin + PAGES["main"], data=data)
    call = {"kind": "invoke", "name": "get_feed_locked", "args": {}}
    shell.driver.op("message", view=view, source=origin + PAGES["main"], data=f"11:{json.dumps(call)}")
    shell.driver.wait_until(lambda: any(r["data"]["id"] == 11 for r in shell.driver.events("posted", view=view)
                                        if r["data"].get("kind") == "reply"), what="the answer to the good call")
    replies = {r["data"]["id"]: json.loads(r["data"]["reply"]) for r in shell.driver.events("posted", view=view)
               if r["data"].get("kind") == "reply"}
    assert replies.pop(11) == {"ok": True, "value": True}
    expected = {int(data.split(":")[0]): error for data, error in MALFORMED_CALLS if error is not None}
    assert sorted(replies) == sorted(expected)
    for number, error in expected.items():
        assert replies[number]["ok"] is False and replies[number]["error"].startswith(error), replies[number]


def test_a_view_showing_another_origin_hears_no_events(shell):
    origin = frontend_origin(shell)
    feed = shell.page("feed")
    shell.driver.op("navigate", view=feed.view, uri=origin.replace("127.0.0.1", "localhost") + "/elsewhere.html")
    shell.driver.wait_until(lambda: [r for r in shell.driver.events("document", view=feed.view)
                                     if "elsewhere" in r["uri"]], what="the other page")
    # The bridge scripts do nothing on that page.
    assert feed.eval("return typeof varnel;") == "undefined"
    shell.page("at-aim").listen("test-event")
    shell.page("main").eval("await varnel.emit('test-event', 2);")
    # One delivery reaches every view at once: by the time the overlay heard it, the feed had its turn.
    assert shell.page("at-aim").wait_event("test-event") == 2
    elsewhere = shell.driver.events("document", view=feed.view)[-1]["document"]
    assert shell.driver.events("posted", view=feed.view, document=elsewhere) == []


def test_closing_the_feed_only_hides_it_and_closing_main_exits_with_zero(shell):
    main = shell.page("main")
    views = {label: shell.page(label).view for label in VIEWS}
    main.eval("await varnel.getWindow('feed').show();")
    windows = shell.windows()
    assert windows["feed"]["visible"]
    shell.driver.ask("post_message", hwnd=windows["feed"]["hwnd"], message=WM_CLOSE)
    shell.driver.wait_until(lambda: not shell.windows()["feed"]["visible"], what="the feed hidden")
    assert shell.driver.events("visible", view=shell.page("feed").view)[-1]["value"] is False
    assert shell.process.poll() is None
    assert shell.page("feed").invoke("get_feed_locked") is True

    main.eval("await varnel.getWindow('feed').show();")
    shell.driver.ask("post_message", hwnd=windows["main"]["hwnd"], message=WM_CLOSE)
    assert shell.process.wait(WAIT) == 0
    # Every window was hidden on the way out, and its view with it.
    shell.driver.wait_event("disconnected")
    for label in VIEWS:
        assert shell.driver.events("visible", view=views[label])[-1]["value"] is False, label


@pytest.fixture
def crcon():
    server = subprocess.Popen([sys.executable, str(FAKE_CRCON), "--port", "0", "--players", "4"],
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()
    assert "listening on " in line, line
    url = line.split("listening on ", 1)[1].strip()

    def control(**op):
        request = urllib.request.Request(url + "/_control", data=json.dumps(op).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.load(reply)

    def players():
        with urllib.request.urlopen(url + "/_control/state", timeout=10) as reply:
            return json.load(reply)["players"]

    def requests(path):
        with urllib.request.urlopen(url + "/_control/log", timeout=10) as reply:
            return [r for r in json.load(reply)["requests"] if r["path"] == path]

    yield type("Crcon", (), {"url": url, "control": staticmethod(control), "players": staticmethod(players),
                             "requests": staticmethod(requests)})
    server.terminate()
    server.wait(10)


def test_the_live_feed_posts_each_kill_to_all_three_views(shell, crcon):
    main = shell.page("main")
    for label in VIEWS:
        shell.page(label).listen("kill-event")
    able, baker = crcon.players()[0], crcon.players()[1]
    assert main.invoke("set_crcon_config", {"config": {"url": crcon.url, "my_player_id": "",
                                                       "my_player_name": "BAKER"}}) is None
    assert main.invoke("start_live_feed") is None
    shell.driver.wait_until(lambda: main.invoke("get_live_feed_status")["last_snapshot_ts"] is not None,
                            what="the first snapshot")
    crcon.control(op="kill", killer=able["player_id"], victim=baker["player_id"], weapon="MP40", teamkill=False)
    for label in VIEWS:
        kill = shell.page(label).wait_event("kill-event")
        assert (kill["killer_name"], kill["victim_name"], kill["weapon"]) == (able["player"], baker["player"], "MP40")
        assert kill["is_me_victim"] is True and kill["is_me_killer"] is False
    assert main.invoke("stop_live_feed") is None


def test_a_page_asks_the_crcon_server_through_the_shell_and_the_answer_reaches_every_view(shell, crcon):
    main, feed = shell.page("main"), shell.page("feed")
    for page in (main, feed):
        page.listen("crcon-res")

    def ask(request_id, endpoint, url=crcon.url):
        request = {"id": request_id, "url": url, "endpoint": endpoint}
        main.eval(f"await varnel.emit('crcon-req', {json.dumps(request)});")
        return main.wait_event("crcon-res", lambda r: r["id"] == request_id)

    reply = ask("info", "get_public_info")
    assert reply["ok"] is True and "current_map" in reply["json"]["result"]
    assert feed.wait_event("crcon-res", lambda r: r["id"] == "info") == reply
    assert len(crcon.requests("/api/get_public_info")) == 1
    # What the proxy refuses or cannot get, the page is told.
    assert ask("endpoint", "get_players")["error"].startswith("endpoint not allowed")
    assert ask("url", "get_public_info", url="ftp://example.org")["error"].startswith("invalid url")
    assert crcon.requests("/api/get_players") == []
    crcon.control(op="fault", path="stats", kind="status", status=503)
    failed = ask("503", "get_live_game_stats")
    assert failed["ok"] is False and failed["error"] == "upstream HTTP 503 Service Unavailable"


def test_settings_are_saved_under_appdata_and_read_back(shell, settings_folder):
    main = shell.page("main")
    assert main.invoke("save_app_config", {"config": {"b": [1, 2.5], "a": {"z": None, "y": "\u00e9"}}}) is None
    assert (settings_folder / "config.json").read_bytes() == \
        '{\n  "a": {\n    "y": "\u00e9",\n    "z": null\n  },\n  "b": [\n    1,\n    2.5\n  ]\n}'.encode()
    assert [p.name for p in settings_folder.iterdir()] == ["config.json"]
    assert shell.page("feed").invoke("load_app_config") == {"a": {"y": "\u00e9", "z": None}, "b": [1, 2.5]}
    (settings_folder / "config.json").write_bytes(b"{broken")
    with pytest.raises(CommandError) as rejected:
        main.invoke("load_app_config")
    assert rejected.value.message.startswith("parse: ")
    assert (settings_folder / "config.json").read_bytes() == b"{broken"


def test_a_new_window_goes_to_the_browser_and_downloads_and_permissions_are_refused(shell):
    origin = frontend_origin(shell)
    view = shell.page("main").view
    wanted = "https://example.org/help?topic=feed&lang=en"
    shell.driver.op("new_window", view=view, uri=wanted)
    outcome = shell.driver.wait_event("new_window_outcome", view=view)
    assert outcome["handled"] and not outcome["popup_opened"]
    assert shell.driver.wait_until(shell.opened, what="the opener") == [wanted]

    shell.driver.op("download", view=view, uri=origin + "/files/setup.exe")
    outcome = shell.driver.wait_event("download_outcome", view=view)
    assert outcome["cancel"] and not outcome["downloaded"]

    # Microphone, camera, geolocation, notifications, clipboard: the shell's pages ask for none.
    for kind in (1, 2, 3, 4, 6):
        shell.driver.ask("permission", view=view, uri=origin + PAGES["main"], kind=kind)
    assert [r["state"] for r in shell.driver.events("permission_outcome", view=view)] == ["deny"] * 5


def fail_process(shell, label, kind):
    """Raises ProcessFailed of `kind` in a view; returns once the shell's answer to it has run."""
    shell.driver.ask("process_failed", view=shell.page(label).view, kind=kind)
    # The shell's recovery is queued on the UI thread by its handler; an operation queued after it
    # runs after it.
    shell.driver.ask("ping")


BROWSER_PROCESS_EXITED, RENDER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE = 0, 1, 2
# A subframe's renderer, a utility process, the sandbox helper, the GPU process, plug-in processes,
# a process the runtime does not name: the runtime restarts them itself.
HELPER_KINDS = [3, 4, 5, 6, 7, 8, 9]


def loads(shell, views):
    """How often each view (label: stand-in id) was told to load a page."""
    return {label: len(shell.driver.events("navigate", view=view)) for label, view in views.items()}


def environment_of(shell, label):
    return shell.driver.events("controller_created", view=shell.page(label).view)[0]["environment"]


def test_a_dead_renderer_reloads_its_own_view_only_three_times_a_minute_at_most(shell):
    views = {label: shell.page(label).view for label in VIEWS}
    for reloads in range(1, 4):
        fail_process(shell, "feed", RENDER_PROCESS_EXITED)
        assert loads(shell, views) == {"main": 1, "feed": 1 + reloads, "at-aim": 1}, reloads
        shell.wait_ready()
    fail_process(shell, "main", RENDER_PROCESS_EXITED)
    assert loads(shell, views) == {"main": 1, "feed": 4, "at-aim": 1}
    assert shell.page("feed").invoke("get_feed_locked") is True
    assert shell.stderr().count("varnel: the feed page's web process ended") == 3


def test_a_hung_renderer_or_a_failing_helper_reloads_nothing(shell):
    views = {label: shell.page(label).view for label in VIEWS}
    # The runtime repeats the report every few seconds while a page is hung.
    for _ in range(3):
        fail_process(shell, "main", RENDER_PROCESS_UNRESPONSIVE)
    for kind in HELPER_KINDS:
        fail_process(shell, "at-aim", kind)
    assert loads(shell, views) == {label: 1 for label in VIEWS}
    assert {label: shell.page(label).view for label in VIEWS} == views
    assert shell.page("main").invoke("get_feed_locked") is True
    assert shell.stderr().count("varnel: the main page is not responding") == 1


def test_a_dead_browser_gets_new_views_once_its_processes_are_gone(shell):
    old_views = {label: shell.page(label).view for label in VIEWS}
    old = environment_of(shell, "main")
    assert shell.driver.events("handler_added", environment=old, name="BrowserProcessExited")
    fail_process(shell, "at-aim", BROWSER_PROCESS_EXITED)
    for label in VIEWS:
        assert shell.driver.events("view_ended", view=old_views[label]), label
    assert shell.driver.events("environment_requested", environment=old + 1) == [], \
        "a new browser before the old one's processes are gone"

    shell.driver.op("browser_exited", environment=old)
    requested = shell.driver.wait_event("environment_requested", environment=old + 1)
    assert requested["old_browser_exiting"] is False
    shell.wait_ready()
    windows = shell.windows()
    for label in VIEWS:
        view = shell.page(label).view
        assert view != old_views[label], label
        created = shell.driver.events("controller_created", view=view)[0]
        assert created["environment"] == old + 1 and created["parent"] == windows[label]["hwnd"], label
        kinds = [r["event"] for r in shell.records if r.get("view") == view]
        assert kinds.index("script_ready") < kinds.index("navigate"), label
    assert shell.page("feed").invoke("get_feed_locked") is True
    # The old environment was let go, its handler with it.
    assert shell.driver.events("handler_removed", environment=old, name="BrowserProcessExited")


def test_a_dead_browser_that_never_reports_its_end_is_replaced_a_little_later(shell):
    old = environment_of(shell, "main")
    fail_process(shell, "feed", BROWSER_PROCESS_EXITED)
    assert shell.driver.events("environment_requested", environment=old + 1) == []
    shell.driver.wait_event("environment_requested", environment=old + 1)
    shell.wait_ready()
    assert shell.page("main").invoke("get_feed_locked") is True


def test_a_browser_that_cannot_be_started_again_ends_the_shell_with_its_own_message(shell):
    old = environment_of(shell, "main")
    shell.driver.op("fail_next_environment", hresult=-2147467259)  # E_FAIL
    fail_process(shell, "main", BROWSER_PROCESS_EXITED)
    shell.driver.op("browser_exited", environment=old)
    shell.driver.wait_event("environment_failed", environment=old + 1)
    box = shell.driver.wait_until(lambda: [w for w in shell.driver.ask("windows")["windows"] if w["class"] == "#32770"],
                                  what="the message box")[0]
    # The runtime is there: the player is not told to install it.
    assert box["title"] == "Varnel"
    assert "could not be started again" in box["text"] and "Install the" not in box["text"], box["text"]
    shell.driver.op("post_message", hwnd=box["hwnd"], message=WM_COMMAND, wparam=IDOK)
    assert shell.process.wait(WAIT) == 1
    fatal = [line for line in shell.stderr().splitlines() if line.startswith("varnel: fatal: ")]
    assert len(fatal) == 1, shell.stderr()
    assert "browser process ended and could not be started again" in fatal[0]
    assert "Evergreen" not in shell.stderr()


def test_an_answer_owed_to_a_page_gone_with_its_browser_never_reaches_the_new_page(shell, crcon):
    main = shell.page("main")
    assert main.invoke("set_crcon_config", {"config": {"url": crcon.url, "my_player_id": "",
                                                       "my_player_name": ""}}) is None
    crcon.control(op="fault", path="info", kind="slow", delay=4)
    main.eval("varnel.invoke('start_live_feed').catch(() => {});")  # the call is left under way
    shell.driver.wait_until(lambda: crcon.requests("/api/get_public_info"), what="the probe under way")
    old = environment_of(shell, "main")
    fail_process(shell, "main", BROWSER_PROCESS_EXITED)
    shell.driver.op("browser_exited", environment=old)
    shell.wait_ready()
    new_main = main.view
    # The old page's call finishes in the new pages' time: the feed polls once it has.
    shell.driver.wait_until(lambda: crcon.requests("/api/get_live_game_stats"), what="the live feed polling")
    assert shell.page("feed").invoke("get_live_feed_status")["connected"] is True
    shell.driver.ask("ping")
    # The new page asked nothing: any answer it got would be the old page's, under an id it reuses.
    assert [r for r in shell.driver.events("posted", view=new_main) if r["data"].get("kind") == "reply"] == []


REFUSED_OPERATIONS = [
    "varnel.window.setSize({width: 10, height: 10})",
    "varnel.window.setPosition({x: 0, y: 0})",
    "varnel.window.setTitle('x')",
    "varnel.window.setAlwaysOnTop(false)",
    "varnel.window.setFocus()",
    "varnel.webview.setZoom(2)",
    "varnel.globalShortcut.register('Ctrl+K')",
]


def test_window_operations_in_the_grant_act_on_the_window_and_the_others_are_refused(shell):
    feed = shell.page("feed")
    before = shell.windows()["feed"]
    for call in REFUSED_OPERATIONS:
        with pytest.raises(CommandError) as refused:
            feed.eval(f"await {call};")
        assert refused.value.message.endswith("not allowed"), call
    after = shell.windows()["feed"]
    assert (after["title"], after["frame"], after["exstyle"]) == (before["title"], before["frame"], before["exstyle"])

    feed.eval("await varnel.window.setIgnoreCursorEvents(true);")
    assert shell.windows()["feed"]["exstyle"] & WS_EX_TRANSPARENT
    feed.eval("await varnel.window.setIgnoreCursorEvents(false);")
    assert not shell.windows()["feed"]["exstyle"] & WS_EX_TRANSPARENT
    main = shell.page("main")
    main.eval("await varnel.window.minimize();")
    assert shell.windows()["main"]["iconic"]
    # Paths follow Windows' rules here.
    assert main.eval("return await varnel.path.join('C:\\\\a', 'b/../c', 'd.txt');") == "C:\\a\\c\\d.txt"
