# SPDX-License-Identifier: MIT
"""Runs the real shell under Xvfb against a loopback test front-end and drives its pages."""

import collections
import json
import os
import select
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
    """An Xvfb server with openbox, each started only once it has said it is ready."""

    # Numbers tried in turn; Xvfb's own lock file decides which run gets a number, so two runs
    # that try the same one at once cannot end up sharing it.
    NUMBERS = range(90, 190)
    # A server that neither reports ready nor exits within this long is stuck, not slow.
    STUCK_AFTER = 180

    def __init__(self, number=None, window_manager=True):
        self.number = number
        self.name = f":{number}" if number is not None else None
        self.procs = []
        self.window_manager = window_manager
        self._logs = {}
        self.bus = None

    def start(self):
        for number in ([self.number] if self.number is not None else self.NUMBERS):
            if self.number is None and os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            if self._start_xvfb(number):
                break
        else:
            raise RuntimeError(f"no X display could be started; Xvfb said: {self.output('Xvfb')[-2000:]}")
        os.environ["DISPLAY"] = self.name
        self._start_session_bus()
        if self.window_manager:
            self._start_window_manager()
        return self

    def _start_session_bus(self):
        """A D-Bus session bus that lives as long as the display, as a desktop session has.

        Without one, GLib in each shell launches a bus of its own through the X display
        (dbus-launch --autolaunch), which outlives the shell along with the accessibility bus it
        starts, and a later shell then finds that bus through the display, with the environment of
        the first shell, whose runtime folder is gone.
        """
        self.bus_runtime = tempfile.mkdtemp(prefix="varnel-e2e-bus-")
        address_read, address_write = os.pipe()
        try:
            bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nosyslog", f"--print-address={address_write}"],
                pass_fds=(address_write,), env=dict(os.environ, DISPLAY=self.name, XDG_RUNTIME_DIR=self.bus_runtime),
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            os.close(address_write)
        self.bus = bus
        self._collect("dbus-daemon", bus)
        # It prints its address once it listens; end of file means it exited.
        with os.fdopen(address_read, "rb") as printed:
            readable, _, _ = select.select([printed], [], [], self.STUCK_AFTER)
            address = printed.readline().decode().strip() if readable else ""
        if not address:
            raise RuntimeError(f"no D-Bus session bus: {self.output('dbus-daemon')[-2000:]}")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_xvfb(self, number):
        """Starts Xvfb on :number; True once it accepts clients, False if the number was taken."""
        ready_read, ready_write = os.pipe()
        try:
            xvfb = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(ready_write), "-screen", "0", "1920x1080x24",
                 "-nolisten", "tcp", "+extension", "Composite"],
                pass_fds=(ready_write,), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        finally:
            os.close(ready_write)
        self._collect("Xvfb", xvfb)
        # Xvfb writes its display number once it accepts connections; end of file means it exited.
        with os.fdopen(ready_read, "rb") as ready:
            readable, _, _ = select.select([ready], [], [], self.STUCK_AFTER)
            line = ready.readline() if readable else b""
        if line.strip() == str(number).encode():
            self.number = number
            self.name = f":{number}"
            self.procs.append(xvfb)
            return True
        xvfb.kill()
        xvfb.wait()
        if not readable:
            raise RuntimeError(f"Xvfb :{number} neither started nor exited in {self.STUCK_AFTER}s")
        return False

    def _start_window_manager(self):
        # openbox runs its start-up command once it manages the screen: that line is the signal.
        ready = threading.Event()
        wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"echo {self.WM_READY}"],
                              env=dict(os.environ, DISPLAY=self.name), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.procs.append(wm)
        self._collect("openbox", wm, ready, self.WM_READY)
        if not ready.wait(self.STUCK_AFTER) or wm.poll() is not None:
            raise RuntimeError(f"openbox did not start on {self.name}: {self.output('openbox')[-2000:]}")

    WM_READY = "varnel-e2e-window-manager-ready"

    def _collect(self, what, proc, ready=None, marker=None):
        """Keeps a process's output for error messages; sets `ready` on `marker` or at its end."""
        lines = self._logs.setdefault(what, collections.deque(maxlen=200))

        def read():
            for raw in proc.stdout:
                line = raw.decode(errors="replace").rstrip("\n")
                if ready is not None and line == marker:
                    ready.set()
                else:
                    lines.append(line)
            if ready is not None:
                ready.set()

        threading.Thread(target=read, daemon=True).start()

    def output(self, what):
        """The last lines Xvfb or openbox printed."""
        return "\n".join(self._logs.get(what, ()))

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
                proc.wait()
        self.procs.clear()
        if getattr(self, "bus", None):
            # The bus and every service it started (the accessibility bus and registry) share its session.
            try:
                os.killpg(self.bus.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus.wait()
            self.bus = None
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
            shutil.rmtree(self.bus_runtime, ignore_errors=True)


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
        self.requests = collections.deque(maxlen=300)  # what the server answered, for error messages
        self.seen = set()  # (page, number) of every message a driver page posted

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

        def log_request(self, code="-", size="-"):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            who = "/".join(query.get("view", []) + [p[:6] for p in query.get("page", [])])
            state.requests.append(f"{time.strftime('%H:%M:%S')} {self.command} {self.path.split('?')[0]}"
                                  f"{' ' + who if who else ''} -> {code}")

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
                if isinstance(body, dict) and "seq" in body:
                    # Pages send a request again when its answer is lost: count each one once.
                    key = (body.get("pageId"), body["seq"])
                    if key in state.seen:
                        return self._send(204)
                    state.seen.add(key)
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
    # Three pages load and poll at once, and a loaded machine accepts slowly: a longer queue
    # than the default five keeps their connections from waiting on retransmitted handshakes.
    request_queue_size = 64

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

    def log(self, last=60):
        """The last requests the test front-end answered and the page loads it heard of."""
        with self.state.lock:
            requests = list(self.state.requests)[-last:]
            hellos = [f"{h['view']} {h['pageId'][:6]} bridge={h['bridge']}" for h in self.state.hellos]
        return "page loads since the shell started: " + (", ".join(hellos) or "none") + \
            "\nlast requests:\n" + ("\n".join(requests) or "none")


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
    # Every shell started in this process, in order; the test runner clears it before each test
    # and prints the output of these when a test fails.
    started = []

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
        self._final_output = ""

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
        Shell.started.append(self)
        if wait_pages:
            def loaded():
                if self.proc.poll() is not None:
                    raise RuntimeError(f"shell exited with {self.proc.returncode}")
                return all(self.page(v).hello() for v in VIEWS)
            try:
                wait_for(loaded, timeout, what="three pages to load")
            except Exception as error:
                # A shell left running would hold the global shortcuts and fail every later start.
                report = self.report()
                self.stop()
                raise RuntimeError(f"{error}\n{report}") from error
        return self

    def report(self):
        """What to print when a wait on this shell fails: its output, processes and page traffic."""
        processes = ""
        if self.proc and self.proc.poll() is None:
            processes = subprocess.run(["ps", "-o", "pid,stat,etime,time,args", "-g", str(self.proc.pid)],
                                       capture_output=True, text=True).stdout
        return (f"--- shell output:\n{self.output()[-3000:] or '(none)'}\n"
                f"--- shell processes:\n{processes or '(ended)'}"
                f"--- test front-end:\n{self.frontend.log()}")

    def page(self, view):
        return Page(self.frontend, view)

    def output(self):
        if self.log_path.exists():
            return self.log_path.read_text(errors="replace")
        return self._final_output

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
        if self.log_path.exists():
            self._final_output = self.log_path.read_text(errors="replace")
        shutil.rmtree(self.tmp, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
