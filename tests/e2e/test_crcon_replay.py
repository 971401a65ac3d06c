# SPDX-License-Identifier: MIT
"""varnel-replay: the shell's tick run over recorded CRCON replies."""

import json
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("VARNEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", SOURCE / "build"))
DATA = SOURCE / "tests" / "data" / "crcon"


def replay(*args):
    tool = BUILD / "tools" / "replay" / "varnel-replay"
    if not tool.exists():
        pytest.skip("varnel-replay not built")
    return subprocess.run([str(tool), *args], capture_output=True, text=True, timeout=30)


def lines(text):
    return [json.loads(line) for line in text.splitlines()]


def test_recorded_session_gives_events_errors_and_resets():
    done = replay("--stats", str(DATA / "replay_stats.jsonl"), "--info", str(DATA / "replay_info.jsonl"),
                  "--me-name", "baker")
    assert done.returncode == 0, done.stderr
    assert lines(done.stdout) == lines((DATA / "replay_expected_me_baker.jsonl").read_text())
    got = lines(done.stdout)
    # The first tick only sets the baseline; a failed or unreadable reply is that tick's error.
    assert got[0]["tick"] == 1 and got[0]["payload"]["is_me_victim"] is True
    assert {"tick": 2, "error": "CRCON reports failed"} in got
    assert any(line.get("tick") == 3 and line.get("error", "").startswith("json: ") for line in got)
    assert {"tick": 5, "event": "match-reset", "payload": None} in got
    # After the reset the next snapshot becomes the baseline: nothing at tick 6.
    assert not [line for line in got if line["tick"] == 6]


def test_identity_flags_follow_the_options(tmp_path):
    done = replay("--stats", str(DATA / "replay_stats.jsonl"), "--info", str(DATA / "replay_info.jsonl"),
                  "--me-id", "1")
    kills = [line["payload"] for line in lines(done.stdout) if line.get("event") == "kill-event"]
    assert kills and all(k["is_me_killer"] and not k["is_me_victim"] for k in kills)


def test_usage_errors(tmp_path):
    assert replay().returncode == 2
    assert replay("--stats", str(tmp_path / "missing"), "--info", str(tmp_path / "missing")).returncode == 2
