# SPDX-License-Identifier: MIT
"""Images, menus and tray icons made by pages, through the real shell: a tray host of our own on a
private session bus, an XEmbed tray (trayer), pop-up menus and menu bars clicked with xdotool."""

import base64
import json
import os
import shutil
import subprocess
import time

import pytest

from conftest import start_shell
from harness import PageError, wait_for, xdotool
from tray_support import SessionBus, TrayClient, Watcher

# A 2x2 image: red, green / blue, half-transparent white.
RGBA_2X2 = bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128])


def b64(data):
    return base64.b64encode(data).decode()


def convert(*args):
    """Image bytes made by ImageMagick."""
    return subprocess.run(["convert", *args], capture_output=True, check=True).stdout


@pytest.fixture
def bus():
    running = SessionBus().start()
    yield running
    running.stop()


@pytest.fixture
def watcher(bus):
    running = Watcher(bus).start()
    yield running
    running.stop()


@pytest.fixture
def tray_shell(display, frontend, bus, watcher):
    running = start_shell(display, frontend, env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    yield running
    running.stop()


MAKE_TRAY = """
const image = await varnel.image.new(Uint8Array.from(atob(%(rgba)s), (c) => c.charCodeAt(0)), 2, 2);
const menu = await varnel.menu.new({items: [
  {id: 'show', text: 'Show_window', accelerator: 'CmdOrCtrl+S'},
  {id: 'mute', text: 'Mute', checked: false},
  {kind: 'separator'},
  {text: 'More', items: [{id: 'about', text: 'About'}]},
]});
window.tray = await varnel.tray.new({id: 'varnel', icon: image, menu, tooltip: 'Varnel is running',
                                     title: 'Varnel', menuOnLeftClick: false});
return window.tray.id;
"""


def test_tray_item_as_a_status_notifier_host_sees_it(tray_shell, bus, watcher):
    main = tray_shell.page("main")
    assert main.eval(MAKE_TRAY % {"rgba": json.dumps(b64(RGBA_2X2))}) == "varnel"
    service = watcher.wait("registered")["service"]
    assert service.startswith("org.kde.StatusNotifierItem-")
    host = TrayClient(bus.address, service)

    props = host.props()
    assert props["Id"] == "varnel"
    assert props["Title"] == "Varnel"
    assert props["ToolTip"][2] == "Varnel is running"
    assert props["ItemIsMenu"] is False
    assert props["Menu"] == "/MenuBar"
    [(width, height, argb)] = props["IconPixmap"]
    assert (width, height) == (2, 2)
    # ARGB in network order: red, green, blue, half-transparent white.
    assert bytes(argb) == bytes([255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 255, 255, 255])

    root = host.layout()
    labels = [child[1].get("label", child[1].get("type")) for child in root[2]]
    assert labels == ["Show__window", "Mute", "separator", "More"]
    show = root[2][0][1]
    assert show["shortcut"] == [["Control", "s"]]
    mute = root[2][1][1]
    assert (mute["toggle-type"], mute["toggle-state"]) == ("checkmark", 0)
    assert root[2][3][1]["children-display"] == "submenu"
    assert [c[1]["label"] for c in root[2][3][2]] == ["About"]

    host.activate(11, 22)
    assert main.wait_event("tray-click") == {"id": "varnel", "button": "left", "position": {"x": 11, "y": 22}}

    ids = host.menu_ids()
    host.click(ids["About"])
    assert main.wait_event("menu-click") == {"id": "about"}
    host.click(ids["Mute"])
    assert main.wait_event("menu-click") == {"id": "mute", "checked": True}
    # The host is told the layout changed and reads the new state.
    wait_for(lambda: host.layout()[2][1][1]["toggle-state"] == 1, 5, what="check state in the exported menu")
    assert main.eval("return (await varnel.tray.getById('varnel')).id;") == "varnel"

    main.eval("await tray.setTooltip('Paused'); await tray.setTitle('Varnel (paused)');")
    props = host.props()
    assert (props["ToolTip"][2], props["Title"]) == ("Paused", "Varnel (paused)")
    # No other page learns of it or removes it.
    assert tray_shell.page("feed").eval("return await varnel.tray.getById('varnel');") is None
    assert tray_shell.page("feed").eval("return await varnel.tray.removeById('varnel');") is False

    main.eval("await tray.setVisible(false);")
    watcher.wait("unregistered")
    main.eval("await tray.setVisible(true);")
    watcher.wait("registered", count=2)
    assert main.eval("return await varnel.tray.removeById('varnel');") is True
    watcher.wait("unregistered", count=2)


def test_reload_releases_what_the_page_made(tray_shell, watcher):
    main = tray_shell.page("main")
    main.eval(MAKE_TRAY % {"rgba": json.dumps(b64(RGBA_2X2))})
    watcher.wait("registered")
    before = main.eval("return window.innerHeight;")
    main.eval("""
      const bar = await varnel.menu.new({items: [{text: 'File', items: [{id: 'x', text: 'X'}]}]});
      await bar.setAsWindowMenu();
      window.staleRid = bar.rid;""")
    wait_for(lambda: main.eval("return window.innerHeight;") < before, 5, what="menu bar above the page")
    old_page = main.hello()["pageId"]

    main.eval("afterReply(() => location.reload());")
    wait_for(lambda: main.hello()["pageId"] != old_page, 20, what="main page reloaded")
    watcher.wait("unregistered")
    wait_for(lambda: main.eval("return window.innerHeight;") == before, 5, what="menu bar gone")
    # The tray id is free again, and nothing of the old page answers any more.
    main.eval("await varnel.tray.new({id: 'varnel'});")
    watcher.wait("registered", count=2)
    with pytest.raises(PageError) as refused:
        main.eval("await varnel.resources.close(1);")
    assert "no open resource" in refused.value.value


@pytest.mark.skipif(shutil.which("trayer") is None, reason="trayer (an XEmbed tray) is not installed")
def test_without_a_watcher_the_icon_goes_to_the_xembed_tray(display, frontend, bus):
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                             "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false"],
                            env={**os.environ, "DISPLAY": display.name},
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shell = None
    try:
        wait_for(lambda: xdotool("search", "--pid", str(tray.pid), check=False), 10, what="trayer")
        time.sleep(0.5)  # the tray selection is taken once its window is up
        shell = start_shell(display, frontend, env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        main = shell.page("main")
        known = set(shell.window_ids())
        main.eval(MAKE_TRAY % {"rgba": json.dumps(b64(RGBA_2X2))})

        def embedded():
            for window in set(shell.window_ids()) - known:
                info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
                if "IsViewable" in info:
                    return window
            return None

        icon = wait_for(embedded, 10, what="tray icon embedded in trayer")
        geometry = subprocess.run(["xwininfo", "-id", str(icon)], capture_output=True, text=True).stdout
        fields = dict(line.strip().split(":", 1) for line in geometry.splitlines() if ":" in line)
        assert int(fields["Width"]) >= 16, "the slot is big enough to click"
        xdotool("mousemove", "--window", icon, int(fields["Width"]) // 2, int(fields["Height"]) // 2)
        xdotool("click", 1)
        assert main.wait_event("tray-click")["button"] == "left"
        main.eval("await varnel.tray.removeById('varnel');")

        def gone():
            info = subprocess.run(["xwininfo", "-id", str(icon)], capture_output=True, text=True)
            return info.returncode != 0 or "IsViewable" not in info.stdout

        wait_for(gone, 5, what="icon taken out of the tray")
    finally:
        if shell:
            shell.stop()
        tray.terminate()
        tray.wait(5)


def window_origin(shell, page):
    pos = page.eval("return await varnel.window.innerPosition();")
    return pos["x"], pos["y"]


def popup_window(shell, known, near):
    """The newly mapped window of the shell whose top-left is closest to `near`."""
    best = None
    for window in set(shell.window_ids()) - known:
        info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
        if "IsViewable" not in info:
            continue
        fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        x, y = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
        w, h = int(fields["Width"]), int(fields["Height"])
        distance = abs(x - near[0]) + abs(y - near[1])
        if best is None or distance < best[0]:
            best = (distance, (x, y, w, h))
    return best[1] if best and best[0] < 80 else None


def test_context_menu_item_clicked_reaches_the_page(shell):
    main = shell.page("main")
    known = set(shell.window_ids())
    main.eval("""
      window.picked = [];
      const menu = await varnel.menu.new({items: [
        {id: 'first', text: 'First'},
        {id: 'middle', text: 'Middle', action: (e) => window.picked.push(e.id)},
        {id: 'last', text: 'Last'},
      ]});
      await menu.popup({x: 60, y: 70});""")
    ox, oy = window_origin(shell, main)
    x, y, w, h = wait_for(lambda: popup_window(shell, known, (ox + 60, oy + 70)), 5, what="pop-up menu")
    # A loaded machine can deliver the click before the menu has taken the pointer and lit the
    # item, and GTK then ignores it; the menu stays open, so click again.
    for attempt in range(3):
        xdotool("mousemove", x + w // 2, y + h // 2 + attempt)
        time.sleep(0.2)
        xdotool("click", 1)
        try:
            clicked = main.wait_event("menu-click", timeout=5)
            break
        except TimeoutError:
            if attempt == 2 or not popup_window(shell, known, (ox + 60, oy + 70)):
                raise
    assert clicked == {"id": "middle"}
    wait_for(lambda: main.eval("return window.picked;") == ["middle"], 5, what="item action ran")


def test_window_menu_bar_accelerator_works_while_focused(shell):
    main = shell.page("main")
    before = main.eval("return window.innerHeight;")
    main.eval("""
      const menu = await varnel.menu.new({items: [
        {text: 'Tools', items: [{id: 'refresh', text: 'Refresh', accelerator: 'CmdOrCtrl+K'},
                                {id: 'off', text: 'Off', accelerator: 'Ctrl+J', enabled: false}]},
      ]});
      await menu.setAsWindowMenu();""")
    wait_for(lambda: main.eval("return window.innerHeight;") < before, 5, what="menu bar above the page")
    wait_for(lambda: main.eval("return await varnel.window.isFocused();"), 5, what="main focused")
    xdotool("key", "--clearmodifiers", "ctrl+j")
    xdotool("key", "--clearmodifiers", "ctrl+k")
    assert main.wait_event("menu-click") == {"id": "refresh"}
    assert main.events("menu-click") == [{"id": "refresh"}], "a disabled item's accelerator does nothing"


IMAGE_CASES = [
    ("png", lambda: convert("-size", "3x2", "xc:red", "png:-")),
    ("jpeg", lambda: convert("-size", "3x2", "xc:red", "-quality", "100", "jpg:-")),
    ("ico", lambda: convert("-size", "3x2", "xc:red", "ico:-")),
]


@pytest.mark.parametrize("name,make", IMAGE_CASES, ids=[c[0] for c in IMAGE_CASES])
def test_image_from_bytes_in_each_format(shell, name, make):
    got = shell.page("main").eval(f"""
      const bytes = Uint8Array.from(atob({json.dumps(b64(make()))}), (c) => c.charCodeAt(0));
      const image = await varnel.image.fromBytes(bytes);
      const rgba = await image.rgba();
      return [await image.size(), Array.from(rgba.slice(0, 4))];""")
    size, first = got
    assert size == {"width": 3, "height": 2}
    assert first[0] > 240 and first[1] < 16 and first[2] < 16 and first[3] == 255, first


@pytest.mark.parametrize("data,error", [
    (b"\x89PNG\r\n\x1a\n" + b"\x00" * 40, "decode image:"),
    (b"GIF89a-not-really", "decode image:"),
    (b"", "decode image:"),
], ids=["broken_png", "garbage", "empty"])
def test_image_from_bad_bytes_is_a_clear_error(shell, data, error):
    with pytest.raises(PageError) as refused:
        shell.page("main").eval(f"await varnel.image.fromBytes(Uint8Array.from(atob({json.dumps(b64(data))}), "
                                "(c) => c.charCodeAt(0)));")
    assert isinstance(refused.value.value, str) and refused.value.value.startswith(error), refused.value.value
    assert shell.proc.poll() is None


def test_image_from_path_and_an_oversized_image(shell, tmp_path):
    path = tmp_path / "icon.png"
    path.write_bytes(convert("-size", "5x4", "xc:blue", "png:-"))
    main = shell.page("main")
    assert main.eval(f"return await (await varnel.image.fromPath({json.dumps(str(path))})).size();") == {
        "width": 5, "height": 4}
    huge = convert("-size", "5000x1", "xc:white", "png:-")
    with pytest.raises(PageError) as refused:
        main.eval(f"await varnel.image.fromBytes(Uint8Array.from(atob({json.dumps(b64(huge))}), "
                  "(c) => c.charCodeAt(0)));")
    assert "larger than 4096" in refused.value.value
