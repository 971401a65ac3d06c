# SPDX-License-Identifier: MIT
"""The CRCON link through the real shell: live feed commands, ticks, kill events on every page,
the request proxy, against the simulated CRCON server on loopback."""

import time

import pytest

from crcon_support import BROWSER_UA, INFO, STATS, FakeCrcon
from harness import CommandError, VIEWS, wait_for

TICK = 5.0


@pytest.fixture
def crcon():
    server = FakeCrcon("--players", "4")
    yield server
    server.stop()


def configure(page, url, my_id="", my_name=""):
    assert page.invoke("set_crcon_config", {"config": {"url": url, "my_player_id": my_id,
                                                       "my_player_name": my_name}}) is None


def status(page):
    return page.invoke("get_live_feed_status")


def wait_status(page, predicate, what, timeout=3 * TICK):
    return wait_for(lambda: (lambda s: s if predicate(s) else None)(status(page)), timeout, interval=0.2, what=what)


def test_start_status_stop_and_probe_failures(shell, crcon):
    main = shell.page("main")
    assert status(main) == {"connected": False, "url": "", "last_snapshot_ts": None, "last_error": None,
                            "players_tracked": 0}
    with pytest.raises(CommandError) as failed:
        main.invoke("start_live_feed")
    assert failed.value.message == "CRCON URL not configured"
    configure(main, " \t ")
    with pytest.raises(CommandError) as failed:
        main.invoke("start_live_feed")
    assert failed.value.message == "CRCON URL not configured"

    # Blanks and trailing slashes: trimmed for the requests, the slashes kept in the status.
    configure(main, f"  {crcon.url}//  ")
    assert main.invoke("start_live_feed") is None
    s = wait_status(main, lambda s: s["last_snapshot_ts"] is not None, "first tick")
    assert s["connected"] is True and s["url"] == f"{crcon.url}//" and s["players_tracked"] == 4
    assert s["last_error"] is None
    assert {r["user_agent"] for r in crcon.requests()} == {"varnel/0.1"}

    # A failing probe changes nothing; the running feed goes on.
    crcon.fault("info", "status", status=404)
    with pytest.raises(CommandError) as failed:
        main.invoke("start_live_feed")
    assert failed.value.message == "CRCON probe returned 404 Not Found"
    assert status(main)["connected"] is True
    configure(main, "http://127.0.0.1:9")
    with pytest.raises(CommandError) as failed:
        main.invoke("start_live_feed")
    assert failed.value.message.startswith("connection failed: ")

    assert main.invoke("stop_live_feed") is None
    assert status(main) == {"connected": False, "url": f"{crcon.url}//", "last_snapshot_ts": None,
                            "last_error": None, "players_tracked": 0}
    # No poller is left: no further statistics requests.
    polled = len(crcon.requests(STATS))
    time.sleep(TICK + 1)
    assert len(crcon.requests(STATS)) == polled


def test_kills_and_match_resets_reach_every_page(shell, crcon):
    main = shell.page("main")
    able, baker = crcon.players()[0], crcon.players()[1]
    configure(main, crcon.url, my_name="BAKER")
    main.invoke("start_live_feed")
    wait_status(main, lambda s: s["last_snapshot_ts"] is not None, "baseline tick")

    crcon.kill(able["player_id"], baker["player_id"], weapon="MP40")
    for view in VIEWS:
        kill = shell.page(view).wait_event("kill-event", timeout=3 * TICK)
        assert kill["killer_name"] == able["player"] and kill["killer_id"] == able["player_id"]
        assert kill["victim_name"] == baker["player"] and kill["weapon"] == "MP40"
        assert kill["is_teamkill"] is False and kill["is_me_killer"] is False and kill["is_me_victim"] is True
        assert list(kill) == ["ts", "killer_name", "killer_id", "victim_name", "weapon", "is_teamkill",
                              "is_me_killer", "is_me_victim"]

    # CRCON 11.12 and later key most_killed by player id: still shown by name, still "me".
    crcon.control(op="victim_keys", by="id")
    configure(main, crcon.url, my_id=baker["player_id"])
    crcon.kill(able["player_id"], baker["player_id"], weapon="GRENADE")
    kill = shell.page("feed").wait_event("kill-event", lambda k: k["weapon"] == "GRENADE", timeout=3 * TICK)
    assert kill["victim_name"] == baker["player"] and kill["is_me_victim"] is True

    crcon.control(op="new_map")
    for view in VIEWS:
        assert shell.page(view).wait_event("match-reset", timeout=3 * TICK) is None


@pytest.mark.parametrize("keys", ["name", "id"])
def test_victims_statistics_pair_each_victim_with_its_weapon(shell, crcon, keys):
    main = shell.page("main")
    able, baker, _, dog = crcon.players()
    crcon.control(op="victim_keys", by=keys)
    configure(main, crcon.url)
    main.invoke("start_live_feed")
    wait_status(main, lambda s: s["last_snapshot_ts"] is not None, "baseline tick")

    # One tick, two kills by Able: in name order alone Baker would get the GRENADE.
    crcon.control(op="kills", kills=[{"killer": able["player_id"], "victim": baker["player_id"], "weapon": "THOMPSON"},
                                     {"killer": able["player_id"], "victim": dog["player_id"], "weapon": "GRENADE"}])
    feed = shell.page("feed")
    kills = [feed.wait_event("kill-event", timeout=3 * TICK) for _ in range(2)]
    assert sorted((k["killer_name"], k["victim_name"], k["weapon"]) for k in kills) == [
        (able["player"], baker["player"], "THOMPSON"), (able["player"], dog["player"], "GRENADE")]


def test_tick_errors_are_recorded_and_polling_recovers(shell, crcon):
    main = shell.page("main")
    configure(main, crcon.url)
    main.invoke("start_live_feed")
    first = wait_status(main, lambda s: s["last_snapshot_ts"] is not None, "first tick")
    for kind, extra, expected in [
        ("status", {"status": 503}, lambda e: e == "HTTP 503 Service Unavailable"),
        ("html", {}, lambda e: e.startswith("json: parse error at line 1, column 1")),
        ("failed", {}, lambda e: e == "CRCON reports failed"),
        ("huge", {"mib": 65}, lambda e: e == "json: reply body larger than 64 MiB"),
    ]:
        crcon.fault("stats", kind, **extra)
        s = wait_status(main, lambda s: s["last_error"] is not None and expected(s["last_error"]), kind)
        assert s["connected"] is True and s["players_tracked"] == first["players_tracked"]
    crcon.fault("stats", "none")
    s = wait_status(main, lambda s: s["last_error"] is None, "recovery")
    assert s["connected"] is True and s["players_tracked"] == first["players_tracked"]


def test_one_poller_after_racing_starts(shell, crcon):
    main = shell.page("main")
    configure(main, crcon.url)
    main.eval("await Promise.all([1, 2, 3, 4, 5].map(() => window.varnel.invoke('start_live_feed', {})));")
    begun = time.monotonic()
    before = len(crcon.requests(STATS))
    time.sleep(2 * TICK + 1)
    polled = len(crcon.requests(STATS)) - before
    elapsed = time.monotonic() - begun
    # One poller ticks once per 5 s; five would give five times as many.
    assert polled <= elapsed / TICK + 2, polled
    main.invoke("stop_live_feed")
    stopped = len(crcon.requests(STATS))
    time.sleep(TICK + 1)
    assert len(crcon.requests(STATS)) <= stopped + 1  # at most one request already under way


def emit_request(page, payload):
    page.eval(f"await window.varnel.emit('crcon-req', {__import__('json').dumps(payload)});")


def test_proxy_answers_errors_and_concurrent_requests(shell, crcon):
    main, feed = shell.page("main"), shell.page("feed")
    emit_request(main, {"id": "ok", "url": f" {crcon.url}/ ", "endpoint": "get_public_info"})
    reply = feed.wait_event("crcon-res", lambda r: r["id"] == "ok")
    assert list(reply) == ["id", "json", "ok"] and reply["ok"] is True
    assert reply["json"]["result"]["current_map"]["map"]["id"] == "stmariedumont_warfare"
    assert crcon.requests(INFO)[-1]["user_agent"] == BROWSER_UA

    cases = [
        ({"id": "e1", "url": crcon.url, "endpoint": "get_players"}, "endpoint not allowed"),
        ({"id": "e2", "url": "ftp://x", "endpoint": "GET_PUBLIC_INFO"}, "endpoint not allowed"),
        ({"id": "e3", "url": "HTTP://x", "endpoint": "get_public_info"}, "invalid url"),
        ({"id": "e4", "url": "http://", "endpoint": "get_public_info"}, "invalid url"),
        ({"id": "e5", "url": "http://127.0.0.1:9", "endpoint": "get_public_info"}, "http: "),
    ]
    for payload, _ in cases:
        emit_request(main, payload)
    for payload, error in cases:
        reply = main.wait_event("crcon-res", lambda r, i=payload["id"]: r["id"] == i, since=0)
        assert list(reply) == ["error", "id", "ok"] and reply["ok"] is False
        assert reply["error"].startswith(error), reply

    crcon.fault("stats", "status", status=503)
    emit_request(main, {"id": "503", "url": crcon.url, "endpoint": "get_live_game_stats"})
    assert main.wait_event("crcon-res", lambda r: r["id"] == "503", since=0)["error"] == \
        "upstream HTTP 503 Service Unavailable"
    crcon.fault("stats", "html")
    emit_request(main, {"id": "html", "url": crcon.url, "endpoint": "get_live_game_stats"})
    assert main.wait_event("crcon-res", lambda r: r["id"] == "html", since=0)["error"].startswith("json: ")

    # Replies come in the order requests finish: the slow one sent first is answered last.
    crcon.fault("info", "slow", delay=2)
    crcon.fault("stats", "none")
    main.clear_events()
    emit_request(main, {"id": "slow", "url": crcon.url, "endpoint": "get_public_info"})
    emit_request(main, {"id": "fast", "url": crcon.url, "endpoint": "get_live_game_stats"})
    emit_request(main, {"id": 7, "url": crcon.url, "endpoint": "get_public_info"})  # unreadable: no reply
    main.wait_event("crcon-res", lambda r: r["id"] == "slow", timeout=10, since=0)
    time.sleep(0.5)
    assert [r["id"] for r in main.events("crcon-res")] == ["fast", "slow"]
