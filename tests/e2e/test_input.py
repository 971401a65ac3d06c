# SPDX-License-Identifier: MIT
"""Keypad events, global shortcuts, the right-button watcher and the feed lock, through the real
shell under Xvfb, with real key presses and clicks from xdotool."""

import time

import pytest

from conftest import start_shell
from harness import VIEWS, CommandError, wait_for, xdotool
from input_support import Helper, Recorder, keycode_of, set_numlock


@pytest.fixture
def recorder(shell, tmp_path):
    """A focused window below the overlays, as the game would be."""
    window = Recorder(tmp_path)
    yield window
    window.stop()


def all_pages_got(shell, name, payload, timeout=5):
    for view in VIEWS:
        shell.page(view).wait_event(name, lambda p: p == payload, timeout=timeout)


# ---------------------------------------------------------------- keypad


def test_keypad_presses_reach_every_page_and_the_focused_program(shell, recorder):
    set_numlock(True)
    keys = ["KP_7", "KP_Enter", "Return", "KP_Multiply", "KP_Add", "KP_Subtract", "KP_Divide", "KP_Decimal"]
    xdotool("key", "--delay", "30", *keys)
    all_pages_got(shell, "numpad-clear", None)  # the last key: everything before it is in too
    for view in VIEWS:
        page = shell.page(view)
        assert page.events("numpad-digit") == [7], view
        assert page.events("numpad-enter") == [None], view  # the main Enter sends nothing
        assert page.events("numpad-walk") == [100, 25, -25, -100], view
    # Nothing was swallowed: the focused window got every key, in order (xdotool may add modifier
    # presses of its own, NumLock or Shift, to reach a keypad level).
    # xdotool types the keypad's decimal on its navigation key (KP_Delete), the one every keypad has.
    expected = [keycode_of("KP_Delete" if k == "KP_Decimal" else k) for k in keys]
    try:
        wait_for(lambda: is_subsequence(expected, recorder.keys()), 5, what="the keys at the focused window")
    except TimeoutError:
        pytest.fail(f"focused window got {recorder.keys()}, expected {expected} among them")


def is_subsequence(wanted, seen):
    rest = iter(seen)
    return all(any(k == s for s in rest) for k in wanted)


def test_keypad_presses_ask_for_readings_and_clear_asks_for_none(shell, recorder):
    # With no game window each reading ends at once, so here every press may get its own; how a
    # burst folds into one reading while the game is read is the HUD tests' business.
    main = shell.page("main")
    main.clear_events()
    xdotool("key", "KP_Decimal")
    main.wait_event("numpad-clear")
    time.sleep(0.5)
    assert main.events("red-mil") == [], "clearing asks for no reading"

    set_numlock(True)
    xdotool("key", "--delay", "0", "KP_1", "KP_2", "KP_Add", "KP_Enter")
    wait_for(lambda: len(main.events("numpad-digit")) == 2, 5, what="two digits")
    main.wait_event("red-mil", since=0, timeout=10)
    time.sleep(1.0)
    assert 1 <= len(main.events("red-mil")) <= 4
    assert main.events("red-mil")[0]["status"] == "no-hll-window"


def test_numlock_off_turns_keypad_digits_into_navigation(shell, recorder):
    set_numlock(False)
    try:
        xdotool("key", "--delay", "30", "KP_Home", "KP_Delete", "KP_Divide", "KP_Enter")
        main = shell.page("main")
        main.wait_event("numpad-enter")
        assert main.events("numpad-walk") == [-100]
        assert main.events("numpad-digit") == []
        assert main.events("numpad-clear") == []
        assert len(recorder.wait_keys(4)) >= 4
    finally:
        set_numlock(True)


# ---------------------------------------------------------------- shortcuts


@pytest.mark.parametrize("combination,event", [
    ("ctrl+q", "toggle-visibility"),
    ("ctrl+Tab", "toggle-click-through"),
    ("ctrl+shift+n", "toggle-listener"),
    ("ctrl+f", "toggle-feed-lock"),
    ("Control_R+b", "toggle-at-aim"),
])
def test_each_shortcut_reaches_every_page_once(shell, recorder, combination, event):
    xdotool("key", combination)
    all_pages_got(shell, event, None)
    time.sleep(0.3)
    for view in VIEWS:
        assert shell.page(view).events(event) == [None], view


def test_shortcuts_are_not_repeated_and_ctrl_n_alone_is_left_to_the_focused_program(shell, recorder):
    xdotool("keydown", "ctrl+f")
    time.sleep(1.2)  # well past the keyboard's repeat delay
    xdotool("keyup", "f", "keyup", "ctrl")
    main = shell.page("main")
    main.wait_event("toggle-feed-lock")
    xdotool("key", "ctrl+n")
    time.sleep(0.5)
    assert main.events("toggle-feed-lock") == [None]
    assert main.events("toggle-listener") == []
    assert keycode_of("n") in recorder.keys()
    assert keycode_of("f") not in recorder.keys()  # a held shortcut is ours, not the program's


def test_combination_held_by_another_program_stops_start_up(display, frontend):
    holder = Helper("grab", "Tab", "ctrl")
    try:
        shell = start_shell(display, frontend, wait_pages=False)
        try:
            assert shell.wait_exit(20) == 1
            assert "varnel: fatal:" in shell.output() and "Ctrl+Tab" in shell.output(), shell.output()
        finally:
            shell.stop()
    finally:
        holder.stop()


def test_second_copy_fails_and_the_first_keeps_its_shortcuts(shell, display, frontend):
    second = start_shell(display, frontend, wait_pages=False)
    try:
        assert second.wait_exit(20) == 1
        assert "Ctrl+Q" in second.output(), second.output()
    finally:
        second.stop()
    # The second copy reset the driver when it started; the first one's pages reconnect on their own.
    xdotool("key", "ctrl+b")
    shell.page("main").wait_event("toggle-at-aim", timeout=10)


# ---------------------------------------------------------------- right button


def test_right_button_reported_only_while_switched_on(shell):
    at = shell.page("at-aim")
    xdotool("mousedown", "3")
    xdotool("mouseup", "3")
    time.sleep(0.3)
    assert at.events("at-rmb") == []

    at.eval("await varnel.emit('at-set-enabled', true);")
    xdotool("mousedown", "3")
    assert at.wait_event("at-rmb") is True
    xdotool("mouseup", "3")
    assert at.wait_event("at-rmb") is False

    xdotool("mousedown", "3")
    assert at.wait_event("at-rmb") is True
    at.eval("await varnel.emit('at-set-enabled', false);")
    assert at.wait_event("at-rmb") is False, "switching off while held sends one final false"
    xdotool("mouseup", "3")
    time.sleep(0.3)
    for view in VIEWS:
        assert shell.page(view).events("at-rmb") == [True, False, True, False], view


def test_switching_on_while_the_button_is_held_reports_it(shell):
    at = shell.page("at-aim")
    xdotool("mousedown", "3")
    try:
        at.eval("await varnel.emit('at-set-enabled', 'mode:true');")  # any payload holding "true"
        assert at.wait_event("at-rmb") is True
    finally:
        xdotool("mouseup", "3")
    assert at.wait_event("at-rmb") is False


# ---------------------------------------------------------------- feed lock


CLICK_LOG = """
window.__clicks = [];
if (!window.__clickHooked) {
  window.__clickHooked = true;
  document.addEventListener('mousedown', e => window.__clicks.push([e.screenX, e.screenY]), true);
}
return true;
"""


def feed_geometry(shell):
    main = shell.page("main")
    main.eval("await varnel.getWindow('feed').show();")
    wait_for(lambda: shell.window_id("feed"), 5, what="feed mapped")
    return main.eval("""
        const w = varnel.getWindow('feed');
        const p = await w.outerPosition(), s = await w.outerSize();
        return [p.x, p.y, s.width, s.height];""")


def test_feed_lock_state_and_events(shell):
    feed = shell.page("feed")
    assert feed.invoke("get_feed_locked") is True
    assert feed.invoke("set_feed_locked", {"locked": False}) is None
    assert feed.invoke("get_feed_locked") is False
    feed.invoke("set_feed_locked", {"locked": True})
    feed.invoke("set_feed_locked", {"locked": True})
    wait_for(lambda: len(shell.page("main").events("feed-lock-changed")) == 3, 5, what="three events")
    for view in VIEWS:
        assert shell.page(view).events("feed-lock-changed") == [False, True, True], view
    with pytest.raises(CommandError):
        feed.invoke("set_feed_locked", {})
    assert feed.invoke("get_feed_locked") is True


def test_locked_feed_lets_clicks_through_and_unlocked_takes_them_on_its_strip(shell, recorder):
    x, y, w, h = feed_geometry(shell)
    feed = shell.page("feed")
    feed.eval(CLICK_LOG)

    feed.invoke("set_feed_locked", {"locked": True})
    xdotool("mousemove", x + 10, y + 5, "click", "1")
    wait_for(lambda: recorder.clicks(), 5, what="the click below the locked feed")
    assert feed.eval("return window.__clicks.length;") == 0

    feed.invoke("set_feed_locked", {"locked": False})
    xdotool("mousemove", x + w // 2, y + 5)
    time.sleep(0.2)  # a few hover cycles
    before = len(recorder.clicks())
    xdotool("click", "1")
    wait_for(lambda: feed.eval("return window.__clicks.length;") == 1, 5, what="the feed page to get the click")
    assert len(recorder.clicks()) == before

    xdotool("mousemove", x + w // 2, y + 40)  # below the 32-pixel strip
    time.sleep(0.2)
    xdotool("click", "1")
    wait_for(lambda: len(recorder.clicks()) == before + 1, 5, what="the click below the strip")
    assert feed.eval("return window.__clicks.length;") == 1

    feed.invoke("set_feed_locked", {"locked": True})
    xdotool("mousemove", x + 10, y + 5)
    time.sleep(0.2)
    xdotool("click", "1")
    wait_for(lambda: len(recorder.clicks()) == before + 2, 5, what="the click through the locked feed")
