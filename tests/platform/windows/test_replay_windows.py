# SPDX-License-Identifier: MIT
"""varnel-replay.exe under Wine prints, tick for tick, what the Linux varnel-replay prints.

Environment (set by CTest): VARNEL_REPLAY_EXE, the Windows tool; VARNEL_WINE, the emulator command
(space-separated); VARNEL_LINUX_REPLAY, the Linux tool, compared with when it has been built.
"""

import os
import pathlib
import subprocess

import pytest

from wine import run_wine

DATA = pathlib.Path(__file__).resolve().parents[2] / "data" / "crcon"
STATS = DATA / "replay_stats.jsonl"
INFO = DATA / "replay_info.jsonl"


def lines(done):
    # Windows console output ends lines with CR LF; the events are the lines.
    return done.returncode, done.stdout.decode("utf-8").splitlines()


def windows(*args):
    return lines(run_wine([os.environ["VARNEL_REPLAY_EXE"], *args]))


def linux(*args):
    tool = pathlib.Path(os.environ.get("VARNEL_LINUX_REPLAY", ""))
    if not tool.is_file():
        pytest.skip("the Linux varnel-replay is not built (build/ first)")
    return lines(subprocess.run([str(tool), *args], capture_output=True, timeout=120))


OPTIONS = {
    "me_name": ["--me-name", "baker"],
    "me_id": ["--me-id", "1"],
    "nobody": [],
}


@pytest.mark.parametrize("options", OPTIONS.values(), ids=OPTIONS.keys())
def test_same_lines_as_linux(options):
    args = ["--stats", str(STATS), "--info", str(INFO), *options]
    assert windows(*args) == linux(*args)


def test_recorded_session_matches_the_committed_expectation():
    code, lines = windows("--stats", str(STATS), "--info", str(INFO), "--me-name", "baker")
    assert code == 0
    assert lines == (DATA / "replay_expected_me_baker.jsonl").read_text().splitlines()


def test_usage_errors_exit_like_linux(tmp_path):
    assert windows()[0] == 2
    assert windows("--stats", str(tmp_path / "missing"), "--info", str(tmp_path / "missing"))[0] == 2
