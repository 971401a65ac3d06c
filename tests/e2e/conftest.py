# SPDX-License-Identifier: MIT
import pytest

from harness import Display, Frontend, Shell


@pytest.fixture(scope="session")
def display():
    server = Display().start()
    yield server
    server.stop()


@pytest.fixture(scope="session")
def frontend():
    server = Frontend().start()
    yield server
    server.stop()


def start_shell(display, frontend, env=None, wait_pages=True, binary=None):
    return Shell(display, frontend, env=env, binary=binary).start(wait_pages=wait_pages)


@pytest.fixture
def shell(display, frontend):
    running = start_shell(display, frontend)
    yield running
    running.stop()
