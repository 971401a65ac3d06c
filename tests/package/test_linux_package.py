# SPDX-License-Identifier: MIT
"""The Debian package a Linux player installs (scripts/package-linux.sh): what it holds, what it
depends on, that Debian's checkers accept it, and that its tools run from the installed tree."""

import csv
import json
import os
import pathlib
import re
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
DATA = SOURCE / "tests" / "data"
APP_ID = "com.varnel.shell"


def run(*args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=300, **kwargs)


@pytest.fixture(scope="module")
def deb():
    given = os.environ.get("VARNEL_DEB")
    found = [pathlib.Path(given)] if given else sorted((SOURCE / "out").glob("varnel-shell_*.deb"))
    if not found or not found[-1].is_file():
        pytest.fail("no package: run scripts/package-linux.sh first")
    return found[-1]


@pytest.fixture(scope="module")
def root(deb, tmp_path_factory):
    """The package unpacked into a throw-away root, as dpkg would lay it out."""
    tree = tmp_path_factory.mktemp("root")
    done = run("dpkg-deb", "-x", deb, tree)
    assert done.returncode == 0, done.stderr
    return tree


def field(deb, name):
    return run("dpkg-deb", "-f", deb, name).stdout.strip()


def test_lintian_finds_no_error(deb):
    done = run("lintian", "--fail-on", "error", "--tag-display-limit", "0", deb)
    print(done.stdout)
    assert done.returncode == 0, done.stdout + done.stderr
    assert not [line for line in done.stdout.splitlines() if line.startswith("E:")]


def test_control_fields(deb):
    assert field(deb, "Package") == "varnel-shell"
    assert field(deb, "Section") == "utils"
    depends = [d.strip().split(" ")[0] for d in re.split(r"[,|]", field(deb, "Depends"))]
    # From the programs' shared libraries, and what they run or read at run time.
    for needed in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libtesseract5", "libcurl4", "tesseract-ocr-eng",
                   "xdg-utils"):
        assert needed in depends, field(deb, "Depends")


def test_file_list(deb):
    listing = run("dpkg-deb", "-c", deb).stdout
    files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
    expected = {
        "/usr/bin/varnel", "/usr/bin/varnel-replay", "/usr/bin/varnel-hudread",
        f"/usr/share/applications/{APP_ID}.desktop",
        f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
        f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        "/usr/share/man/man1/varnel.1.gz", "/usr/share/man/man1/varnel-replay.1.gz",
        "/usr/share/man/man1/varnel-hudread.1.gz",
        "/usr/share/doc/varnel-shell/copyright", "/usr/share/doc/varnel-shell/changelog.gz",
    } | {f"/usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in (16, 24, 32, 48, 64, 128, 256, 512)}
    assert files == expected, f"extra: {sorted(files - expected)}, missing: {sorted(expected - files)}"
    # Owned by root, and nothing writable by others.
    for line in listing.splitlines():
        mode, owner = line.split()[:2]
        assert owner == "root/root" and mode[8] != "w", line


def test_desktop_entry_and_metainfo_validate(root):
    desktop = root / f"usr/share/applications/{APP_ID}.desktop"
    done = run("desktop-file-validate", desktop)
    assert done.returncode == 0 and not done.stdout.strip(), done.stdout + done.stderr
    done = run("appstreamcli", "validate", "--no-net", root / f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    assert done.returncode == 0, done.stdout + done.stderr
    # The entry names the installed program and an icon the package has.
    entry = dict(line.split("=", 1) for line in desktop.read_text().splitlines() if "=" in line)
    assert (root / "usr/bin" / entry["Exec"].split()[0]).is_file()
    assert (root / f"usr/share/icons/hicolor/48x48/apps/{entry['Icon']}.png").is_file()


@pytest.mark.parametrize("page", ["varnel", "varnel-replay", "varnel-hudread"])
def test_manual_page_renders_without_warnings(root, page):
    done = run("man", "--warnings", "-l", root / f"usr/share/man/man1/{page}.1.gz",
               env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
    assert done.returncode == 0 and not done.stderr, done.stderr
    assert page in done.stdout


def test_icons_are_the_sizes_they_say(root):
    for png in (root / "usr/share/icons/hicolor").glob("*/apps/*.png"):
        width, height = png.parent.parent.name.split("x")
        header = png.read_bytes()[:24]
        assert header[:8] == b"\x89PNG\r\n\x1a\n"
        assert (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")) == (int(width), int(height))


def test_installed_replay_gives_the_recorded_events(root):
    crcon = DATA / "crcon"
    done = run(root / "usr/bin/varnel-replay", "--stats", crcon / "replay_stats.jsonl", "--info",
               crcon / "replay_info.jsonl", "--me-name", "baker")
    assert done.returncode == 0, done.stderr
    expected = (crcon / "replay_expected_me_baker.jsonl").read_text().splitlines()
    assert [json.loads(line) for line in done.stdout.splitlines()] == [json.loads(line) for line in expected]
    assert run(root / "usr/bin/varnel-replay").returncode == 2


def test_installed_hudread_reads_the_committed_crops(root):
    tool = root / "usr/bin/varnel-hudread"
    with open(DATA / "hud" / "manifest.tsv", newline="") as manifest:
        rows = list(csv.reader(manifest, delimiter="\t"))
    misses = []
    for name, _category, value, _half, status in rows:
        done = run(tool, DATA / "hud" / name)
        assert done.returncode == 0, done.stderr
        reading = json.loads(done.stdout)
        want_value = None if value == "-" else int(value)
        status_ok = reading["status"] in ("no-text", "no-red-detected") if status == "-" else reading["status"] == status
        if reading["value"] != want_value or not status_ok:
            misses.append((name, value, status, reading["value"], reading["status"]))
    assert not misses
    assert run(tool).returncode == 2
