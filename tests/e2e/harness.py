# SPDX-License-Identifier: MIT
"""Runs the real shell under Xvfb against a loopback test front-end and drives its pages."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
PAGES = HERE / "pages"
SOURCE_DIR = Path(os.environ.get("VARNEL_SOURCE_DIR", HERE.parent.parent))
BUILD_DIR = Path(os.environ.get("VARNEL_BUILD_DIR", SOURCE_DIR / "build"))
FRONTEND_ORIGIN = os.environ.get("VARNEL_FRONTEND_ORIGIN", "http://127.0.0.1:8765")
VIEWS = ("main", "feed", "at-aim")
# The shell built with test hooks that read the environment (VARNEL_TEST_*); `varnel` has none.
TEST_HOOKS_BINARY = BUILD_DIR / "app" / "varnel-test-hooks"


class PageError(Exception):
    """A script run in a page threw or rejected; `value` is what it threw."""

    def __init__(self, value):
        super().__init__(repr(value))
        self.value = value


class CommandError(Exception):
    """A command rejected; `message` is the rejection string."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


def wait_for(predicate, timeout, interval=0.02, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------- X server


class Display:
    def __init__(self, number=None, window_manager=True):
        self.number = number if number is not None else self._free_number()
        self.name = f":{self.number}"
        self.procs = []
        self.window_manager = window_manager

    @staticmethod
    def _free_number():
        for number in range(90, 160):
            if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
                return number
        raise RuntimeError("no free X display number")

    def start(self):
        xvfb = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "+extension", "Composite"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{self.number}"), 10, what="Xvfb")
        os.environ["DISPLAY"] = self.name
        if self.window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.name),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs.append(wm)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in self.xprop_root(), 10, what="openbox")
        return self

    def xprop_root(self):
        result = subprocess.run(["xprop", "-root", "-display", self.name], capture_output=True, text=True)
        return result.stdout

    def stop(self):
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
        self.procs.clear()


def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
    return result.stdout.strip()


# ---------------------------------------------------------------- front-end server


class DriverState:
    """What the driver pages have told us, shared by every server of the test front-end."""

    def __init__(self):
        self.lock = threading.Condition()
        self.hellos = []        # every page load, in order
        self.jobs = {v: [] for v in VIEWS}
        self.results = {}
        self.events = []        # (view, page_id, name, payload)
        self.probes = []
        self.next_id = 1
        self.routes = {}

    def reset(self):
        with self.lock:
            self.hellos.clear()
            for queue in self.jobs.values():
                queue.clear()
            self.results.clear()
            self.events.clear()
            self.probes.clear()
            self.lock.notify_all()

    def submit(self, view, js):
        with self.lock:
            job_id = self.next_id
            self.next_id += 1
            self.jobs[view].append({"id": job_id, "js": js})
            self.lock.notify_all()
        return job_id

    def latest_page(self, view):
        loads = [h["pageId"] for h in self.hellos if h["view"] == view]
        return loads[-1] if loads else None

    def take_job(self, view, page, timeout=20):
        """Jobs go to the latest page of a view only: a page being replaced must not eat them."""
        with self.lock:
            if not self.lock.wait_for(lambda: self.jobs[view] and self.latest_page(view) == page, timeout):
                return None
            return self.jobs[view].pop(0)

    def give_back(self, view, job):
        with self.lock:
            self.jobs[view].insert(0, job)
            self.lock.notify_all()

    def wait_result(self, job_id, timeout):
        with self.lock:
            if not self.lock.wait_for(lambda: job_id in self.results, timeout):
                raise TimeoutError(f"page did not answer job {job_id} within {timeout}s")
            return self.results.pop(job_id)


def _make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _send(self, status, body=b"", content_type="application/json", headers=None):
            if isinstance(body, str):
                body = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for key, value in (headers or {}).items():
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(body)

        def _body(self):
            length = int(self.headers.get("Content-Length") or 0)
            return json.loads(self.rfile.read(length) or b"null")

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            if url.path in state.routes:
                status, headers, body = state.routes[url.path](self)
                return self._send(status, body, headers.pop("Content-Type", "text/plain"), headers)
            if url.path == "/driver/next":
                view = query.get("view", ["main"])[0]
                job = state.take_job(view, query.get("page", [""])[0])
                if not job:
                    return self._send(204)
                try:
                    return self._send(200, json.dumps(job))
                except OSError:
                    state.give_back(view, job)
                    return None
            name = url.path.lstrip("/") or "app.html"
            path = (PAGES / name).resolve()
            if PAGES in path.parents and path.is_file():
                kinds = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"}
                return self._send(200, path.read_bytes(), kinds.get(path.suffix, "application/octet-stream"))
            return self._send(404, "not found", "text/plain")

        def do_POST(self):
            url = urllib.parse.urlsplit(self.path)
            body = self._body()
            with state.lock:
                if url.path == "/driver/hello":
                    state.hellos.append(body)
                elif url.path == "/driver/result":
                    state.results[body["id"]] = body
                elif url.path == "/driver/event":
                    state.events.append((body["view"], body["pageId"], body["name"], body.get("payload")))
                elif url.path == "/driver/probe":
                    state.probes.append(body)
                state.lock.notify_all()
            self._send(204)

    return Handler


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Pages drop their long polls when they navigate or the shell stops; that is not news.
        pass


class Frontend:
    """The test front-end: the build's origin, plus a second origin for pages that must not get in."""

    def __init__(self, origin=FRONTEND_ORIGIN):
        parsed = urllib.parse.urlsplit(origin)
        self.origin = origin
        self.host = parsed.hostname
        self.port = parsed.port
        self.state = DriverState()
        self.servers = []

    def start(self):
        handler = _make_handler(self.state)
        # The origin is fixed by the build, so two test runs on one machine take turns for it.
        deadline = time.monotonic() + 600
        while True:
            try:
                main = QuietServer((self.host, self.port), handler)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        foreign = QuietServer((self.host, 0), handler)
        self.foreign_origin = f"http://{self.host}:{foreign.server_address[1]}"
        for server in (main, foreign):
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)
        return self

    def stop(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def add_route(self, path, handler):
        """handler(request) -> (status, headers dict, body); headers may hold Content-Type."""
        self.state.routes[path] = handler

    def probes(self):
        with self.state.lock:
            return list(self.state.probes)


# ---------------------------------------------------------------- pages and the shell


class Page:
    def __init__(self, frontend, view):
        self.frontend = frontend
        self.state = frontend.state
        self.view = view
        self._cursor = {}

    def hello(self):
        """The latest load of this view's page."""
        with self.state.lock:
            loads = [h for h in self.state.hellos if h["view"] == self.view]
        return loads[-1] if loads else None

    def eval(self, js, timeout=10):
        job = self.state.submit(self.view, js)
        result = self.state.wait_result(job, timeout)
        if not result["ok"]:
            raise PageError(result["error"])
        return result["value"]

    def invoke(self, command, args=None, timeout=10):
        try:
            return self.eval(f"return await window.varnel.invoke({json.dumps(command)}, {json.dumps(args or {})});",
                             timeout)
        except PageError as error:
            if isinstance(error.value, str):
                raise CommandError(error.value) from None
            raise

    def events(self, name):
        with self.state.lock:
            return [p for (v, _, n, p) in self.state.events if v == self.view and n == name]

    def clear_events(self):
        with self.state.lock:
            self.state.events = [e for e in self.state.events if e[0] != self.view]
            self._cursor.clear()

    def wait_event(self, name, predicate=None, timeout=10, since=None):
        start = self._cursor.get(name, 0) if since is None else since

        def find():
            seen = self.events(name)
            for index in range(start, len(seen)):
                if predicate is None or predicate(seen[index]):
                    self._cursor[name] = index + 1
                    return (seen[index],)
            return None

        return wait_for(find, timeout, what=f"event {name} in {self.view}")[0]


class Shell:
    def __init__(self, display, frontend, env=None, binary=None, cwd=None):
        self.cwd = cwd
        self.display = display
        self.frontend = frontend
        self.binary = Path(binary or BUILD_DIR / "app" / "varnel")
        self.tmp = Path(tempfile.mkdtemp(prefix="varnel-e2e-"))
        self.config_home = self.tmp / "config"
        self.stubs = self.tmp / "stubs"
        self.stubs.mkdir()
        self._stub("xdg-open")
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": display.name,
            "HOME": str(self.tmp / "home"),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_RUNTIME_DIR": str(self.tmp / "runtime"),
            "PATH": f"{self.stubs}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
        })
        (self.tmp / "home").mkdir()
        (self.tmp / "runtime").mkdir(mode=0o700)
        self.env.update(env or {})
        self.proc = None
        self.log_path = self.tmp / "shell.log"

    def _stub(self, program):
        log = self.tmp / f"{program}.log"
        script = self.stubs / program
        script.write_text(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a" >> "{log}"; done\n')
        script.chmod(0o755)

    def stub_log(self, program):
        log = self.tmp / f"{program}.log"
        return log.read_text().splitlines() if log.exists() else []

    def start(self, wait_pages=True, timeout=60):
        self.frontend.state.reset()
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([str(self.binary)], env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True)
        if wait_pages:
            def loaded():
                if self.proc.poll() is not None:
                    raise RuntimeError(f"shell exited with {self.proc.returncode}: {self.output()}")
                return all(self.page(v).hello() for v in VIEWS)
            try:
                wait_for(loaded, timeout, what="three pages to load")
            except Exception as error:
                # A shell left running would hold the global shortcuts and fail every later start.
                output = self.output()
                self.stop()
                raise RuntimeError(f"{error}; shell output: {output[-2000:]}") from error
        return self

    def page(self, view):
        return Page(self.frontend, view)

    def output(self):
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"shell still running after {timeout}s") from None

    def window_ids(self):
        """X windows of the shell's process that exist on the server (hidden windows may not)."""
        out = xdotool("search", "--all", "--pid", str(self.proc.pid), check=False)
        return [int(w) for w in out.split()]

    def window_id(self, label):
        """The X window of one of the shell's windows, by label (its WM_WINDOW_ROLE), or None."""
        for window in self.window_ids():
            role = subprocess.run(["xprop", "-id", str(window), "WM_WINDOW_ROLE"], capture_output=True, text=True)
            if f'"{label}"' in role.stdout:
                return window
        return None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        if getattr(self, "_log", None):
            self._log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
