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


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_setup(item):
    Shell.started.clear()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        # A failed wait explains itself: what each shell of the test printed, its processes, and
        # what the pages asked of the test front-end.
        for index, shell in enumerate(Shell.started):
            report.sections.append((f"shell {index + 1} ({report.when})", shell.report()))
