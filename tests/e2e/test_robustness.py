# SPDX-License-Identifier: MIT
"""What a hostile CRCON server or page can do to the real shell: replies that are not UTF-8, huge
replies, floods of proxy requests, slow servers next to the HUD reader, page calls that fail.
The shell must answer and go on; its process must not end."""

import json
import shutil
import tempfile
from pathlib import Path

import pytest

from crcon_support import FakeCrcon, INFO, STATS
from harness import PageError, Shell, wait_for
from hud_support import FAKE_GAME, FakeGame

TICK = 5.0


@pytest.fixture
def crcon():
    server = FakeCrcon("--players", "4")
    yield server
    server.stop()


def emit_request(page, payload):
    page.eval(f"await window.varnel.emit('crcon-req', {json.dumps(payload)});")


def reply_to(page, request_id, timeout=10):
    return page.wait_event("crcon-res", lambda r: r["id"] == request_id, timeout=timeout, since=0)


def assert_alive(shell):
    assert shell.proc.poll() is None, f"the shell ended: {shell.output()[-2000:]}"
    assert shell.page("main").invoke("get_feed_locked") in (True, False)


def test_replies_that_are_not_utf8_are_reported_and_the_shell_goes_on(shell, crcon):
    main = shell.page("main")
    crcon.fault("stats", "latin1")
    main.invoke("set_crcon_config", {"config": {"url": crcon.url, "my_player_id": "", "my_player_name": ""}})
    assert main.invoke("start_live_feed") is None

    def failed_tick():
        status = main.invoke("get_live_feed_status")
        return status if status["last_error"] else None

    status = wait_for(failed_tick, 3 * TICK, interval=0.2, what="the tick's error")
    assert status["last_error"].startswith("json: ") and "\\xE9" in status["last_error"], status

    emit_request(main, {"id": "latin1", "url": crcon.url, "endpoint": "get_live_game_stats"})
    reply = reply_to(main, "latin1")
    assert reply["ok"] is False and "\\xE9" in reply["error"], reply
    assert_alive(shell)


def test_a_proxy_reply_over_4_mib_is_refused_while_it_arrives(shell, crcon):
    main = shell.page("main")
    crcon.fault("info", "huge", mib=48)
    emit_request(main, {"id": "huge", "url": crcon.url, "endpoint": "get_public_info"})
    reply = reply_to(main, "huge", timeout=30)
    assert reply == {"error": "json: reply body larger than 4 MiB", "id": "huge", "ok": False}
    assert_alive(shell)


def test_a_flood_of_proxy_requests_is_bounded_and_the_overflow_hears_at_once(shell, crcon):
    main = shell.page("main")
    crcon.fault("info", "slow", delay=2)
    ids = [f"r{n}" for n in range(40)]
    main.eval("for (const id of %s) await window.varnel.emit('crcon-req', {id, url: %s, endpoint: 'get_public_info'});"
              % (json.dumps(ids), json.dumps(crcon.url)))
    # 4 run and 32 wait; the last 4 are refused while the first are still at the server.
    for refused in ids[36:]:
        assert reply_to(main, refused, timeout=5)["error"] == "too many requests: 4 running and 32 waiting"
    assert len(crcon.requests(INFO)) <= 4
    crcon.fault("info", "none")
    for answered in ids[:36]:
        assert reply_to(main, answered, timeout=30)["ok"] is True
    assert_alive(shell)


@pytest.mark.skipif(not FAKE_GAME.exists(), reason="fake game not built")
def test_slow_proxy_requests_do_not_hold_up_a_reading(shell, crcon):
    main = shell.page("main")
    with FakeGame(value=1180):
        main.invoke("set_red_mil_auto", {"enabled": True})
        assert main.wait_event("red-mil-state") == "ready"
        # Slower than the client's 10 s limit: each request holds its thread until it times out.
        crcon.fault("all", "slow", delay=12)
        for n in range(8):
            emit_request(main, {"id": f"slow{n}", "url": crcon.url, "endpoint": "get_live_game_stats"})
        wait_for(lambda: len(crcon.requests(STATS)) >= 4, 10, what="proxy requests at the server")

        reading = main.invoke("read_red_mil_now", timeout=15)
        assert (reading["value"], reading["status"]) == (1180, "ok"), reading
    assert_alive(shell)


def test_page_calls_that_fail_are_answered_with_an_error(display, frontend):
    gone = Path(tempfile.mkdtemp(prefix="varnel-cwd-"))
    shell = Shell(display, frontend, cwd=gone).start()
    try:
        shutil.rmtree(gone)
        main = shell.page("main")
        with pytest.raises(PageError) as failed:
            main.eval("return await window.varnel.path.resolve('a', 'b');")
        assert failed.value.value == "cannot read the working folder: No such file or directory"

        deep = "let v = 0; for (let i = 0; i < 200; i++) v = [v];"
        with pytest.raises(PageError) as refused:
            main.eval(deep + "return await window.varnel.invoke('save_app_config', {config: v});")
        assert refused.value.value == "bad bridge message: nesting deeper than 128 levels"
        assert not (shell.config_home / "com.varnel.shell" / "config.json").exists()
        assert_alive(shell)
    finally:
        shell.stop()
