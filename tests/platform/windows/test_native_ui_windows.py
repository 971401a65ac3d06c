# SPDX-License-Identifier: MIT
"""Images, menus and tray icons made by pages, through varnel.exe under Wine on the stand-in
WebView2 runtime: pop-up menus and menu bars are real Win32 menus picked with SendInput, tray icons
go to Wine's tray, which another process (varnel-test-tray-probe.exe) asks about, and the tray's
clicks are the version-4 callback messages the tray would send. Environment (set by CTest):
VARNEL_EXE, VARNEL_WEBVIEW2_STANDIN, VARNEL_WINE, VARNEL_NODE, VARNEL_TRAY_PROBE, VARNEL_TEST_IMAGES.
"""

import base64
import json
import os
import pathlib
import subprocess
import time

import pytest

from webview2_standin.driver import CommandError, Shell
from wine import run_wine

IMAGES = pathlib.Path(os.environ.get("VARNEL_TEST_IMAGES", pathlib.Path(__file__).resolve().parents[2] / "data" /
                                     "images"))
VK_CONTROL, VK_RETURN, VK_DOWN = 0x11, 0x0D, 0x28
WM_LBUTTONUP, WM_MBUTTONUP, WM_CONTEXTMENU = 0x0202, 0x0208, 0x007B
TRAY_CALLBACK = 0x8000 + 0x54  # WM_APP + 0x54, the tray window's message for its icons
FIRST_ICON = 1  # the id the shell gives its first tray icon


@pytest.fixture
def shell(tmp_path, settings_folder):
    if not os.environ.get("DISPLAY"):
        pytest.skip("needs an X display for Wine")
    running = Shell(tmp_path / "app")
    try:
        yield running.wait_ready()
    finally:
        running.stop()


def b64(data):
    return base64.b64encode(data).decode()


def all_windows(shell):
    return shell.driver.ask("windows")["windows"]


def wait_for(predicate, timeout=20.0, what="a condition"):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def keys(*vks):
    """Each key pressed and released, in order; (VK_CONTROL, x) as a chord."""
    out = []
    for vk in vks:
        if isinstance(vk, tuple):
            out += [[vk[0], False], [vk[1], False], [vk[1], True], [vk[0], True]]
        else:
            out += [[vk, False], [vk, True]]
    return out


def in_tray(hwnd, icon_id=FIRST_ICON):
    """Whether Wine's tray holds icon `icon_id` of window `hwnd`, asked from another process."""
    probe = run_wine([os.environ["VARNEL_TRAY_PROBE"], hwnd, icon_id], timeout=60)
    assert probe.returncode in (0, 1), probe
    return probe.returncode == 0


def tray_window(shell):
    return wait_for(lambda: next((w for w in all_windows(shell) if w["class"] == "VarnelTrayWindow"), None),
                    what="the tray window")


def test_images_from_a_page_decode_as_on_linux(shell):
    main = shell.page("main")
    got = main.eval(f"""
      const bytes = Uint8Array.from(atob({json.dumps(b64((IMAGES / 'rgba.png').read_bytes()))}), (c) => c.charCodeAt(0));
      const image = await varnel.image.fromBytes(bytes);
      return [await image.size(), Array.from((await image.rgba()).slice(0, 8))];""")
    # rgba.png's first two pixels, straight alpha, as GdkPixbuf gives them on Linux.
    assert got == [{"width": 7, "height": 5}, [0xFF, 0x20, 0x10, 0x24, 0xFF, 0x20, 0x10, 0x49]]
    icon = main.eval(f"return await (await varnel.image.fromPath({json.dumps('Z:' + str(IMAGES / 'icon.ico'))})).size();")
    assert icon == {"width": 32, "height": 32}
    for data, error in ((b"GIF89a-not-really", "decode image: not a PNG, ICO or JPEG image"),
                        ((IMAGES / "wide.png").read_bytes(), "decode image: image larger than 4096 pixels on a side")):
        with pytest.raises(CommandError) as refused:
            main.eval(f"await varnel.image.fromBytes(Uint8Array.from(atob({json.dumps(b64(data))}), "
                      "(c) => c.charCodeAt(0)));")
        assert refused.value.message == error


def test_a_popup_item_picked_with_the_keyboard_reaches_the_page_that_made_the_menu(shell):
    main, feed = shell.page("main"), shell.page("feed")
    main.listen("menu-click")
    feed.listen("menu-click")
    main.eval("""
      window.picked = [];
      const menu = await varnel.menu.new({items: [
        {id: 'first', text: 'First'},
        {id: 'middle', text: 'Middle', action: (e) => window.picked.push(e.id)},
        {id: 'last', text: 'Last'},
      ]});
      await menu.popup({x: 60, y: 70});""")
    popup = wait_for(lambda: next((w for w in all_windows(shell) if w["class"] == "#32768" and w["visible"]), None),
                     what="the pop-up menu")
    # Over the window that asked for it.
    frame = shell.windows()["main"]["frame"]
    assert frame["left"] <= popup["frame"]["left"] <= frame["right"], (popup, frame)
    assert frame["top"] <= popup["frame"]["top"] <= frame["bottom"], (popup, frame)
    shell.driver.ask("send_keys", keys=keys(VK_DOWN, VK_DOWN, VK_RETURN))
    assert main.wait_event("menu-click") == {"id": "middle"}
    wait_for(lambda: main.eval("return window.picked;") == ["middle"], what="the item's action")
    assert feed.heard("menu-click") == []


def test_a_window_menu_bar_and_its_accelerator(shell):
    main = shell.page("main")
    main.listen("menu-click")
    before = shell.windows()["main"]["client"]["bottom"]
    main.eval("""
      const menu = await varnel.menu.new({items: [
        {text: 'Tools', items: [{id: 'refresh', text: 'Refresh', accelerator: 'CmdOrCtrl+K'},
                                {id: 'off', text: 'Off', accelerator: 'Ctrl+J', enabled: false}]},
      ]});
      await menu.setAsWindowMenu();""")
    # The bar takes its height from the page's area.
    wait_for(lambda: shell.windows()["main"]["client"]["bottom"] < before, what="the menu bar above the page")
    wait_for(lambda: shell.windows()["main"]["foreground"], what="main in front")
    shell.driver.ask("send_keys", keys=keys((VK_CONTROL, ord("J")), (VK_CONTROL, ord("K"))))
    assert main.wait_event("menu-click") == {"id": "refresh"}
    time.sleep(0.5)
    assert main.heard("menu-click") == [{"id": "refresh"}], "a disabled item's accelerator does nothing"


def test_an_accelerator_typed_while_the_page_has_the_focus(shell):
    # With the real runtime the keys then go to its browser window, in another process: the shell
    # hears them only through AcceleratorKeyPressed, and marks the ones its menu bar used as handled.
    main = shell.page("main")
    main.listen("menu-click")
    main.eval("""
      const menu = await varnel.menu.new({items: [
        {text: 'Tools', items: [{id: 'refresh', text: 'Refresh', accelerator: 'CmdOrCtrl+K'}]}]});
      await menu.setAsWindowMenu();""")
    wait_for(lambda: shell.windows()["main"]["foreground"], what="main in front")

    def typed(key):
        """Whether the shell took `key` (with the modifiers held now) from the page."""
        before = len(shell.driver.events("accelerator_key_outcome", key=key))
        shell.driver.ask("accelerator_key", view=main.view, key=key)
        return shell.driver.events("accelerator_key_outcome", key=key)[before]["handled"]

    shell.driver.ask("send_keys", keys=[[VK_CONTROL, False]])
    try:
        # Ctrl reaches the UI thread's key state through its input queue: ask until it has.
        wait_for(lambda: typed(ord("K")), what="Ctrl+K taken by the menu bar")
        assert main.wait_event("menu-click") == {"id": "refresh"}
        assert typed(ord("Q")) is False, "a key no item has goes on to the page"
    finally:
        shell.driver.ask("send_keys", keys=[[VK_CONTROL, True]])
    time.sleep(0.5)
    assert main.heard("menu-click") == [{"id": "refresh"}]


MAKE_TRAY = """
const image = await varnel.image.new(Uint8Array.from(atob(%(rgba)s), (c) => c.charCodeAt(0)), 2, 2);
const menu = await varnel.menu.new({items: [{id: 'show', text: 'Show'}, {id: 'quit-item', text: 'Leave'}]});
window.tray = await varnel.tray.new({id: 'varnel', icon: image, menu, tooltip: 'Varnel is running',
                                     menuOnLeftClick: false});
return window.tray.id;
"""
RGBA_2X2 = bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128])


def test_a_tray_icon_added_changed_clicked_and_removed(shell):
    main = shell.page("main")
    main.listen("tray-click")
    main.listen("menu-click")
    assert main.eval(MAKE_TRAY % {"rgba": json.dumps(b64(RGBA_2X2))}) == "varnel"
    hwnd = tray_window(shell)["hwnd"]
    assert in_tray(hwnd)
    main.eval("await window.tray.setTooltip('Paused'); await window.tray.setVisible(false);"
              "await window.tray.setVisible(true);")
    assert in_tray(hwnd)

    def notify(event, x, y):
        shell.driver.ask("post_message", hwnd=hwnd, message=TRAY_CALLBACK, wparam=(y & 0xFFFF) << 16 | (x & 0xFFFF),
                         lparam=FIRST_ICON << 16 | event)

    notify(WM_LBUTTONUP, 120, 340)
    notify(WM_MBUTTONUP, 130, 350)
    wait_for(lambda: len(main.heard("tray-click")) >= 2, what="two tray clicks")
    assert main.heard("tray-click") == [
        {"id": "varnel", "button": "left", "position": {"x": 120, "y": 340}},
        {"id": "varnel", "button": "middle", "position": {"x": 130, "y": 350}},
    ]
    # Right click: the icon's menu. Its owner is the hidden tray window, which Wine gives no keyboard,
    # so the second of its two items is clicked with the pointer.
    notify(WM_CONTEXTMENU, 200, 200)
    menu = wait_for(lambda: next((w for w in all_windows(shell) if w["class"] == "#32768" and w["visible"]), None),
                    what="the tray menu")["frame"]
    x = (menu["left"] + menu["right"]) // 2
    y = menu["top"] + (menu["bottom"] - menu["top"]) * 3 // 4
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.2", "click", "1"], check=True)
    assert main.wait_event("menu-click") == {"id": "quit-item"}

    assert main.eval("return await varnel.tray.removeById('varnel');") is True
    wait_for(lambda: not in_tray(hwnd), what="the icon out of the tray")


def test_a_reload_takes_the_pages_icons_out_and_exit_leaves_no_ghost(shell):
    main = shell.page("main")
    main.eval(MAKE_TRAY % {"rgba": json.dumps(b64(RGBA_2X2))})
    hwnd = tray_window(shell)["hwnd"]
    assert in_tray(hwnd)
    # The page reloads itself: its icons go with it.
    uri = shell.driver.wait_event("navigate", view=main.view)["uri"]
    shell.driver.op("navigate", view=main.view, uri=uri)
    wait_for(lambda: not in_tray(hwnd), what="the reloaded page's icon out of the tray")
    shell.wait_ready()
    main.eval(MAKE_TRAY % {"rgba": json.dumps(b64(RGBA_2X2))})
    wait_for(lambda: in_tray(hwnd, 2), what="the new page's icon")
    # The program ends normally (main closed): the tray keeps nothing of it.
    shell.driver.ask("post_message", hwnd=shell.windows()["main"]["hwnd"], message=0x0010)
    assert shell.process.wait(60) == 0
    assert not in_tray(hwnd, 2)
