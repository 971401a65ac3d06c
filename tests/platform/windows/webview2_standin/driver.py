# SPDX-License-Identifier: MIT
"""The test's side of the stand-in WebView2 runtime: runs varnel.exe under Wine with the stand-in
WebView2Loader.dll beside it, and the pages under Node (page_host.js).

The stand-in and the page host both connect to one loopback server here. Everything the stand-in
reports is kept in `records`, in order; what the shell posts to a view goes on to that view's
document in the page host, and what a page posts goes on to the stand-in as a web message whose
source is the page's address. Tests use `Shell.page(label)` to run page code, and `Driver.ask` /
`Driver.op` for the stand-in's operations (operations.cpp: raise an event, look at the windows).
"""

import json
import os
import pathlib
import shutil
import socket
import subprocess
import threading
import time

from wine import met_ending_session, wine_command

HERE = pathlib.Path(__file__).resolve().parent
PAGE_HOST = HERE / "page_host.js"
TITLES = {"Varnel": "main", "Varnel \u2014 Feed": "feed", "AT Aim": "at-aim"}
VIEWS = ["main", "feed", "at-aim"]
WAIT = 60.0  # generous: Wine's first window on a fresh display can take many seconds


class CommandError(Exception):
    """A command's rejection: `message` is the text the page got."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class PageError(Exception):
    """Page code threw."""


class Connection:
    """One line-per-JSON-object connection."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def send(self, message):
        data = (json.dumps(message) + "\n").encode()
        with self.lock:
            self.sock.sendall(data)

    def lines(self):
        pending = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                yield json.loads(line)


class Driver:
    """The loopback server both the stand-in and the page host connect to."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.changed = threading.Condition()
        self.records = []  # every record of the stand-in, in order
        self.page_log = []  # what the page host reported besides results (script errors)
        self.answers = {}
        self.results = {}
        self.standin = None
        self.pages = None
        self.next_id = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                sock, _ = self.server.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._serve, args=(Connection(sock),), daemon=True).start()

    def _serve(self, connection):
        lines = connection.lines()
        hello = next(lines, {})
        if hello.get("hello") == "standin":
            self._from_standin(connection, lines)
        elif hello.get("hello") == "pages":
            with self.changed:
                self.pages = connection
                self.changed.notify_all()
            self._from_pages(lines)

    def _from_standin(self, connection, lines):
        for record in lines:
            if "reading" in record:
                # Each load of the DLL connects; operations go to the one that reads them.
                with self.changed:
                    self.standin = connection
                    self.changed.notify_all()
                continue
            if "answer" in record:
                with self.changed:
                    self.answers[record["answer"]] = record
                    self.changed.notify_all()
                continue
            kind = record.get("event")
            if kind == "document":
                self.wait_until(lambda: self.pages is not None, what="the page host")
                self.pages.send({"document": record["document"], "view": record["view"], "uri": record["uri"],
                                 "scripts": record["scripts"]})
            elif kind == "posted" and record["document"] > 0:
                self.pages.send({"deliver": record["document"], "data": record["data"]})
            elif kind == "document_gone" and record["document"] > 0:
                self.pages.send({"gone": record["document"]})
            with self.changed:
                self.records.append(record)
                self.changed.notify_all()
        with self.changed:
            if self.standin is connection:
                self.records.append({"event": "disconnected"})
            self.changed.notify_all()

    def _from_pages(self, lines):
        for message in lines:
            if "post" in message:
                # A page's chrome.webview.postMessage: a web message from its document.
                self.standin.send({"op": "message", "view": message["view"], "document": message["post"],
                                   "source": message["source"], "data": message["data"]})
                continue
            with self.changed:
                if "result" in message:
                    self.results[message["result"]] = message
                else:
                    self.page_log.append(message)
                self.changed.notify_all()

    def wait_until(self, predicate, timeout=WAIT, what="a condition"):
        """The predicate's first true value, checked each time something arrives."""
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                value = predicate()
                if value:
                    return value
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}")
                self.changed.wait(min(left, 0.5))

    def events(self, kind, **match):
        with self.changed:
            return [r for r in self.records if r.get("event") == kind and all(r.get(k) == v for k, v in match.items())]

    def wait_event(self, kind, timeout=WAIT, **match):
        return self.wait_until(lambda: (self.events(kind, **match) or [None])[0], timeout, what=f"{kind} {match}")

    def _new_id(self):
        with self.changed:
            self.next_id += 1
            return self.next_id

    def op(self, name, **args):
        self.wait_until(lambda: self.standin is not None, what="the stand-in")
        self.standin.send({"op": name, **args})

    def ask(self, name, timeout=WAIT, **args):
        """An operation whose answer comes back once the shell's UI thread has run it."""
        ask = self._new_id()
        self.op(name, ask=ask, **args)
        return self.wait_until(lambda: self.answers.pop(ask, None), timeout, what=f"the answer to {name}")

    def evaluate(self, view, code, timeout=WAIT):
        self.wait_until(lambda: self.pages is not None, what="the page host")
        ask = self._new_id()
        self.pages.send({"eval": ask, "view": view, "code": code})
        return self.wait_until(lambda: self.results.pop(ask, None), timeout, what=f"page code {code!r}")

    def close(self):
        for connection in (self.standin, self.pages):
            if connection is not None:
                try:
                    connection.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                connection.sock.close()
        self.server.close()


class Page:
    """One window's page, as its scripts see the shell."""

    def __init__(self, shell, label):
        self.shell = shell
        self.label = label

    @property
    def view(self):
        return self.shell.view_id(self.label)

    def eval(self, code, timeout=WAIT):
        """Runs `code` as the body of an async function in the page; its return value."""
        result = self.shell.driver.evaluate(self.view, code, timeout)
        if not result["ok"]:
            raise PageError(result["error"]) if result["thrown"] else CommandError(result["error"])
        return result["value"]

    def invoke(self, command, args=None, timeout=WAIT):
        return self.eval(f"return await varnel.invoke({json.dumps(command)}, {json.dumps(args or {})});", timeout)

    def listen(self, event):
        """Keeps every `event` the page hears from now on, for `heard` and `wait_event`."""
        self.eval("globalThis.__heard = globalThis.__heard || {};"
                  f"const name = {json.dumps(event)};"
                  "if (!__heard[name]) { __heard[name] = []; varnel.listen(name, (p) => __heard[name].push(p)); }")

    def heard(self, event):
        return self.eval(f"return (globalThis.__heard || {{}})[{json.dumps(event)}] || [];")

    def wait_event(self, event, predicate=lambda payload: True, timeout=WAIT):
        """The first payload of `event` heard since `listen` that satisfies the predicate."""
        end = time.monotonic() + timeout
        while True:
            for payload in self.heard(event):
                if predicate(payload):
                    return payload
            if time.monotonic() > end:
                raise AssertionError(f"{self.label} heard no {event}")
            time.sleep(0.1)


class Shell:
    """varnel.exe from a folder of its own, with the stand-in loader beside it."""

    def __init__(self, folder, env=None):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        shutil.copy2(os.environ["VARNEL_EXE"], self.folder / "varnel.exe")
        shutil.copy2(os.environ["VARNEL_WEBVIEW2_STANDIN"], self.folder / "WebView2Loader.dll")
        self.driver = Driver()
        self.pages = subprocess.Popen([os.environ.get("VARNEL_NODE", "node"), str(PAGE_HOST), str(self.driver.port)],
                                      stdin=subprocess.DEVNULL)
        self.stderr_path = self.folder / "stderr.txt"
        self.environment = dict(os.environ, VARNEL_WEBVIEW2_STANDIN_PORT=str(self.driver.port), **(env or {}))
        self.started_again = False
        self.launch()

    def launch(self):
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(wine_command() + [str(self.folder / "varnel.exe")], env=self.environment,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)

    def start_again_if_wine_session_ended(self):
        """Starts varnel.exe once more when its start met Wine ending its session."""
        if self.started_again or self.process.poll() is None or not met_ending_session(self.stderr()):
            return False
        self.started_again = True
        time.sleep(1)
        self.launch()
        return True

    @property
    def records(self):
        return self.driver.records

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def windows(self):
        """The process's top-level windows by label (its own hidden helper windows have no label)."""
        return {TITLES[w["title"]]: w for w in self.driver.ask("windows")["windows"] if w["title"] in TITLES}

    def view_id(self, label):
        """The stand-in's id of the live view filling window `label` (its latest, after a recovery)."""
        end = time.monotonic() + WAIT
        while True:
            live = {}
            for record in self.driver.events("controller_created"):
                live[record["parent"]] = record["view"]
            for record in self.driver.events("view_ended"):
                live = {parent: view for parent, view in live.items() if view != record["view"]}
            for window in self.windows().values():
                if window["hwnd"] in live and TITLES[window["title"]] == label:
                    return live[window["hwnd"]]
            if time.monotonic() > end or self.process.poll() is not None:
                raise AssertionError(f"no view for window {label}: {self.stderr()}")
            time.sleep(0.2)

    def page(self, label):
        return Page(self, label)

    def wait_ready(self):
        """Until every window's page has its bridge: the first document of each view answers."""
        for label in VIEWS:
            page = self.page(label)
            end = time.monotonic() + WAIT
            last = None
            while True:
                try:
                    if page.eval("return typeof varnel === 'object';", timeout=10):
                        break
                except (PageError, AssertionError) as error:
                    last = error
                if self.start_again_if_wine_session_ended():
                    end = time.monotonic() + WAIT
                    continue
                if time.monotonic() > end or self.process.poll() is not None:
                    raise AssertionError(f"the {label} page never got its bridge ({last}; status "
                                         f"{self.process.poll()}): {self.stderr()}")
                time.sleep(0.2)
        return self

    def not_implemented(self):
        return [r["method"] for r in self.driver.events("not_implemented")]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        self.driver.close()
        # What the stand-in saw, for reading after a failure.
        with open(self.folder / "records.jsonl", "w") as out:
            for record in self.records + self.driver.page_log:
                out.write(json.dumps(record) + "\n")
        try:
            self.pages.wait(10)
        except subprocess.TimeoutExpired:
            self.pages.kill()
            self.pages.wait()
