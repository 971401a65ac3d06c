# SPDX-License-Identifier: MIT
"""The settings file through the real shell: saved, read back after a restart, and damaged."""

import shutil

import pytest

from conftest import start_shell
from harness import CommandError


def settings_file(shell):
    return shell.config_home / "com.varnel.shell" / "config.json"


def test_first_load_creates_the_folder_and_gives_an_empty_object(shell):
    assert shell.page("main").invoke("load_app_config") == {}
    assert settings_file(shell).parent.is_dir()
    assert not settings_file(shell).exists()


def test_saved_settings_are_sorted_and_survive_a_restart(shell, display, frontend, tmp_path):
    main = shell.page("main")
    assert main.invoke("save_app_config", {"config": {"b": [1, 2.5], "a": {"z": None, "y": "é"}}}) is None
    text = settings_file(shell).read_bytes()
    assert text == '{\n  "a": {\n    "y": "é",\n    "z": null\n  },\n  "b": [\n    1,\n    2.5\n  ]\n}'.encode()
    assert [p.name for p in settings_file(shell).parent.iterdir()] == ["config.json"]

    # Only one copy can hold the shortcuts: keep the folder, end the first, start a second on it.
    kept = tmp_path / "config"
    shutil.copytree(shell.config_home, kept)
    shell.stop()
    again = start_shell(display, frontend, env={"XDG_CONFIG_HOME": str(kept)})
    try:
        loaded = again.page("feed").invoke("load_app_config")
        assert loaded == {"a": {"y": "é", "z": None}, "b": [1, 2.5]}
        assert list(loaded) == ["a", "b"]
    finally:
        again.stop()


def test_null_is_stored_as_null(shell):
    main = shell.page("main")
    main.invoke("save_app_config", {"config": None})
    assert settings_file(shell).read_bytes() == b"null"
    assert main.invoke("load_app_config") is None


@pytest.mark.parametrize("content,expected", [
    (b"", {}),
    (b" \n\t\r\n", {}),
    (b'{"a": 1, "a": 2}', {"a": 2}),
])
def test_blank_or_hand_written_files(shell, content, expected):
    settings_file(shell).parent.mkdir(parents=True, exist_ok=True)
    settings_file(shell).write_bytes(content)
    assert shell.page("main").invoke("load_app_config") == expected


@pytest.mark.parametrize("content,prefix", [
    (b'{"a": ', "parse: "),
    (b"\xef\xbb\xbf{}", "parse: "),
    (b'{"a": "\xff"}', "read: "),
])
def test_damaged_file_is_reported_and_left_alone(shell, content, prefix):
    settings_file(shell).parent.mkdir(parents=True, exist_ok=True)
    settings_file(shell).write_bytes(content)
    with pytest.raises(CommandError) as failure:
        shell.page("main").invoke("load_app_config")
    assert failure.value.message.startswith(prefix), failure.value.message
    assert settings_file(shell).read_bytes() == content
    # Saving new settings is the way out.
    shell.page("main").invoke("save_app_config", {"config": {"ok": True}})
    assert shell.page("main").invoke("load_app_config") == {"ok": True}


def test_save_without_config_is_refused_before_anything_is_written(shell):
    with pytest.raises(CommandError):
        shell.page("main").invoke("save_app_config", {})
    assert not settings_file(shell).exists()


def test_a_link_planted_at_the_old_temporary_name_is_not_followed(shell, tmp_path):
    main = shell.page("main")
    main.invoke("load_app_config")  # creates the folder
    victim = tmp_path / "victim.txt"
    victim.write_text("precious")
    settings_file(shell).with_name("config.json.tmp").symlink_to(victim)
    assert main.invoke("save_app_config", {"config": {"v": 2}}) is None
    assert victim.read_text() == "precious"
    assert main.invoke("load_app_config") == {"v": 2}
    assert sorted(p.name for p in settings_file(shell).parent.iterdir()) == ["config.json", "config.json.tmp"]


def test_failed_save_reports_and_leaves_no_temporary_file(shell):
    main = shell.page("main")
    main.invoke("load_app_config")
    # A non-empty folder where the settings file goes makes the rename fail, even for root.
    (settings_file(shell) / "inside").mkdir(parents=True)
    with pytest.raises(CommandError) as failure:
        main.invoke("save_app_config", {"config": {"v": 2}})
    assert failure.value.message.startswith("rename: "), failure.value.message
    assert [p.name for p in settings_file(shell).parent.iterdir()] == ["config.json"]
