# SPDX-License-Identifier: MIT
"""The zip and the installer that scripts/build-windows.sh packs into out/.

The installer runs silently under Wine: a per-user install with a Start-menu entry and an
uninstaller that takes away what it put there. Environment (set by CTest): VARNEL_PACKAGES, the
out/ folder; VARNEL_WINE, the emulator command (space-separated, it names the Wine prefix);
VARNEL_OBJDUMP, mingw's objdump; VARNEL_WEBVIEW2_LOADER, the SDK's loader; VARNEL_WEBVIEW2_STANDIN, the
tests' stand-in of the same name, which must never ship.
"""

import os
import pathlib
import subprocess
import time
import zipfile

import pytest

from wine import run_wine, wine_prefix

PACKAGES = pathlib.Path(os.environ.get("VARNEL_PACKAGES", "out"))
ZIP = PACKAGES / "varnel-windows-x64.zip"
INSTALLER = PACKAGES / "varnel-windows-x64-setup.exe"
FILES = {"varnel.exe", "varnel-replay.exe", "WebView2Loader.dll", "README.txt", "tessdata/eng.traineddata"}
OURS = ["varnel.exe", "varnel-replay.exe"]
REPLAY = pathlib.Path(__file__).resolve().parents[2] / "data" / "crcon"


def has_debug_sections(program):
    headers = subprocess.run([os.environ["VARNEL_OBJDUMP"], "-h", str(program)], capture_output=True, text=True,
                             check=True).stdout
    return ".debug_" in headers


def assert_loader_is_the_sdks(folder):
    """The packed WebView2Loader.dll is Microsoft's as the SDK has it, never the tests' stand-in."""
    packed = (folder / "WebView2Loader.dll").read_bytes()
    assert packed == pathlib.Path(os.environ["VARNEL_WEBVIEW2_LOADER"]).read_bytes()
    standin = pathlib.Path(os.environ["VARNEL_WEBVIEW2_STANDIN"]).read_bytes()
    assert all(path.read_bytes() != standin for path in folder.iterdir() if path.is_file())


def wait_for(condition, limit=120):
    """Until `condition()` holds; the uninstaller goes on in a copy of itself after its first process ends."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.2)
    return True


def test_zip_holds_the_stripped_programs_in_one_folder(tmp_path):
    if not ZIP.is_file():
        pytest.skip("no zip packed (scripts/build-windows.sh packs it)")
    with zipfile.ZipFile(ZIP) as archive:
        names = archive.namelist()
        archive.extractall(tmp_path)
    folders = {name.split("/", 1)[0] for name in names}
    assert folders == {"varnel-windows-x64"}
    assert {name.split("/", 1)[1] for name in names if not name.endswith("/")} == FILES
    for program in OURS:
        assert not has_debug_sections(tmp_path / "varnel-windows-x64" / program), program
    assert_loader_is_the_sdks(tmp_path / "varnel-windows-x64")


@pytest.fixture
def installed():
    """Runs the installer silently for the prefix's user; yields the install folder."""
    if not INSTALLER.is_file():
        pytest.skip("no installer packed (scripts/build-windows.sh makes it when NSIS is there)")
    users = wine_prefix() / "drive_c" / "users"
    done = run_wine([INSTALLER, "/S"], timeout=300)
    assert done.returncode == 0, done.stderr
    folders = list(users.glob("*/AppData/Local/Programs/Varnel"))
    assert len(folders) == 1, "not installed under the user's own folder"
    yield folders[0]


def registry_query(key):
    done = run_wine(["reg", "query", key])
    done.stdout = done.stdout.decode("utf-8", "replace")
    return done


def test_installer_installs_for_the_user_and_the_uninstaller_takes_it_away(installed):
    installed_files = {str(path.relative_to(installed)) for path in installed.rglob("*") if path.is_file()}
    assert installed_files == FILES | {"Uninstall.exe"}
    for program in OURS:
        assert not has_debug_sections(installed / program), program
    assert_loader_is_the_sdks(installed)
    user = installed.parents[3]
    shortcut = user / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Varnel.lnk"
    assert shortcut.is_file()
    uninstall_key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
    listed = registry_query(uninstall_key)
    assert listed.returncode == 0 and "Uninstall.exe" in listed.stdout, listed.stdout

    # The installed, stripped program does its work: a recorded session as the build tree's gives it.
    ran = run_wine([installed / "varnel-replay.exe", "--stats", REPLAY / "replay_stats.jsonl",
                    "--info", REPLAY / "replay_info.jsonl", "--me-name", "baker"])
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.decode().splitlines() == (REPLAY / "replay_expected_me_baker.jsonl").read_text().splitlines()

    done = run_wine([installed / "Uninstall.exe", "/S"], timeout=300)
    assert done.returncode == 0
    assert wait_for(lambda: not installed.exists()), sorted(p.name for p in installed.iterdir())
    assert not shortcut.exists()
    assert registry_query(uninstall_key).returncode != 0
