# SPDX-License-Identifier: MIT
"""Fixtures shared by the tests that run varnel.exe under Wine."""

import pytest

from wine import wine_prefix


@pytest.fixture
def settings_folder():
    """The prefix user's %APPDATA%\\com.varnel.shell, emptied for the test and put back after it."""
    roaming = [p for p in (wine_prefix() / "drive_c" / "users").glob("*/AppData/Roaming") if p.parts[-3] != "Public"]
    assert len(roaming) == 1, roaming
    folder = roaming[0] / "com.varnel.shell"
    kept = folder.with_name("com.varnel.shell.kept-by-test")
    if folder.exists():
        folder.rename(kept)
    yield folder
    if folder.exists():
        for path in sorted(folder.rglob("*"), reverse=True):
            path.unlink() if path.is_file() else path.rmdir()
        folder.rmdir()
    if kept.exists():
        kept.rename(folder)
