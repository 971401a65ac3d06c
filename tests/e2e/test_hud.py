# SPDX-License-Identifier: MIT
"""The HUD reader through the real shell: automatic reading, readings of the fake game's HUD,
keypad-triggered readings and the time limit on recognition."""

import time

import pytest

from conftest import start_shell
from harness import BUILD_DIR, TEST_HOOKS_BINARY, wait_for, xdotool
from hud_support import FAKE_GAME, FakeGame

pytestmark = pytest.mark.skipif(not FAKE_GAME.exists(), reason="fake game not built")


def status(code):
    return {"value": None, "status": code, "words": ""}


@pytest.fixture
def game(display):
    with FakeGame(value=1180) as running:
        yield running


def switch_auto(page, enabled):
    assert page.invoke("set_red_mil_auto", {"enabled": enabled}) is None
    return page.wait_event("red-mil-state")


def test_auto_on_reads_the_number_the_game_shows(game, shell):
    main = shell.page("main")
    assert switch_auto(main, True) == "ready"
    assert main.invoke("get_red_mil_auto") is True

    reading = main.invoke("read_red_mil_now")
    assert (reading["value"], reading["status"]) == (1180, "ok"), reading
    assert "||RED: 1180" in reading["words"]
    # Every page hears the state; no page gets a "red-mil" event for a direct reading.
    shell.page("feed").wait_event("red-mil-state", lambda s: s == "ready", since=0)
    assert main.events("red-mil") == []

    game.show_value(742)
    assert main.invoke("read_red_mil_now")["value"] == 742


def test_the_game_under_a_compatibility_layer_is_found(display, shell):
    with FakeGame(value=1305, windows_argv0=True):
        main = shell.page("main")
        assert switch_auto(main, True) == "ready"
        assert main.invoke("read_red_mil_now")["value"] == 1305


def test_without_the_game_there_is_no_window(shell):
    main = shell.page("main")
    assert switch_auto(main, True) == "no-window"
    assert main.invoke("get_red_mil_auto") is True
    assert main.invoke("read_red_mil_now") == status("no-hll-window")
    assert main.wait_event("red-mil-state") == "no-window"


def test_auto_off_stops_and_readings_answer_auto_off(game, shell):
    main = shell.page("main")
    assert main.invoke("get_red_mil_auto") is False
    assert switch_auto(main, True) == "ready"
    assert switch_auto(main, False) == "off"
    assert main.invoke("get_red_mil_auto") is False
    assert main.invoke("read_red_mil_now") == status("auto-off")
    time.sleep(0.3)
    assert main.events("red-mil-state") == ["ready", "off"], "auto-off sends no state"


def test_a_closed_and_restarted_game_is_found_again(display, shell):
    main = shell.page("main")
    with FakeGame(value=1333):
        assert switch_auto(main, True) == "ready"
        assert main.invoke("read_red_mil_now")["value"] == 1333
    # The window is gone: once the session has noticed, readings say so rather than "no-frame".
    wait_for(lambda: main.invoke("read_red_mil_now") == status("no-hll-window"), 5, interval=0.1,
             what="no-hll-window after the game closed")
    with FakeGame(value=1222):
        reading = main.invoke("read_red_mil_now")
        assert (reading["value"], reading["status"]) == (1222, "ok"), reading


def test_keypad_presses_read_also_with_auto_off_and_a_burst_gives_one_more_reading(game, display, frontend):
    # Each recognition takes 1.2 s longer, so the whole burst lands while a reading runs; the
    # limit grows with it, or a loaded machine's slower recognition would time out.
    shell = start_shell(display, frontend, env={"VARNEL_TEST_OCR_DELAY_MS": "1200", "VARNEL_TEST_OCR_LIMIT_MS": "30000"},
                        binary=TEST_HOOKS_BINARY)
    try:
        main = shell.page("main")
        xdotool("key", "KP_Enter")
        first = main.wait_event("red-mil", timeout=30)
        assert (first["value"], first["status"]) == (1180, "ok"), first
        assert main.invoke("get_red_mil_auto") is False, "keypad readings do not need automatic reading"

        game.show_value(1250)
        main.clear_events()
        xdotool("key", "KP_Enter")
        time.sleep(0.4)  # that reading is now waiting on its recognition
        xdotool("key", "--delay", "20", *(["KP_Enter"] * 10))
        readings = [main.wait_event("red-mil", timeout=30), main.wait_event("red-mil", timeout=30)]
        assert [r["value"] for r in readings] == [1250, 1250]
        time.sleep(2.5)  # long enough for a third reading, were one coming
        assert len(main.events("red-mil")) == 2
    finally:
        shell.stop()


def test_a_recognition_over_its_limit_times_out_and_still_reports_ready(game, display, frontend):
    shell = start_shell(display, frontend, env={"VARNEL_TEST_OCR_DELAY_MS": "2600"}, binary=TEST_HOOKS_BINARY)
    try:
        main = shell.page("main")
        assert switch_auto(main, True) == "ready"
        assert main.invoke("read_red_mil_now", timeout=15) == status("ocr-timeout")
        assert main.wait_event("red-mil-state") == "ready"
    finally:
        shell.stop()


def test_the_shell_itself_has_no_test_hooks():
    # Only the test build reads VARNEL_TEST_*; the shell users run does not even hold the names.
    assert TEST_HOOKS_BINARY.exists()
    assert b"VARNEL_TEST_OCR_DELAY_MS" in TEST_HOOKS_BINARY.read_bytes()
    assert b"VARNEL_TEST_" not in (BUILD_DIR / "app" / "varnel").read_bytes()
