// SPDX-License-Identifier: MIT
// The page side of the stand-in WebView2 runtime, under Node: each document the stand-in creates
// becomes a fresh script realm with the scripts the shell registered for it (the page API and the
// WebView2 relay), a `location` of the document's address and a `window.chrome.webview` that
// talks to the stand-in through the test's driver. The test then runs page code in it, so that a
// call goes page script -> varnel.exe -> page script as it does in a real window.
//
//   node page_host.js PORT      connects to the driver on 127.0.0.1:PORT
//
// From the driver, one JSON object per line:
//   {"document": D, "view": V, "uri": U, "scripts": [...]}   a new document replaces the view's last
//   {"deliver": D, "data": X}                                 a message the shell posted to document D
//   {"gone": D}                                               document D's renderer died
//   {"eval": ID, "view": V, "code": C}                        runs `C` (an async function's body) in
//                                                             the view's current document
// To the driver: {"post": D, "view": V, "source": U, "data": X} for each chrome.webview.postMessage,
// {"result": ID, "ok": bool, "value": X} or {"result": ID, "ok": false, "error": TEXT, "thrown": bool}
// for each eval, and {"script_error": D, "error": TEXT} when a registered script throws.
'use strict';

const net = require('net');
const vm = require('vm');

// Node 18 (Debian 12's) has Event and EventTarget but no global CustomEvent.
const PageCustomEvent = globalThis.CustomEvent ?? class CustomEvent extends Event {
  constructor(type, options = {}) {
    super(type, options);
    this.detail = options.detail ?? null;
  }
};

const port = Number(process.argv[2]);
const socket = net.connect(port, '127.0.0.1');
socket.setNoDelay(true);
socket.setEncoding('utf8');

function send(message) {
  socket.write(JSON.stringify(message) + '\n');
}

const documents = new Map();  // document id -> {view, context, webview, alive}
const current = new Map();    // view id -> document id

function makeDocument(id, view, uri, scripts) {
  const url = new URL(uri);
  const document = new EventTarget();
  const webview = new EventTarget();
  const entry = { id, view, uri, webview, alive: true, context: null };
  webview.postMessage = (data) => {
    if (!entry.alive) return;
    // The runtime carries the message as JSON: what cannot be serialised does not arrive.
    send({ post: id, view, source: uri, data: JSON.parse(JSON.stringify(data ?? null)) });
  };
  const location = Object.freeze({
    href: url.href, origin: url.origin, protocol: url.protocol, host: url.host, hostname: url.hostname,
    port: url.port, pathname: url.pathname, search: url.search, hash: url.hash, toString: () => url.href,
  });
  const context = vm.createContext({
    document, location, chrome: { webview }, console, CustomEvent: PageCustomEvent, Event, EventTarget,
    setTimeout, clearTimeout, setInterval, clearInterval, atob, btoa,
  });
  vm.runInContext('globalThis.window = globalThis; globalThis.top = globalThis; globalThis.self = globalThis;', context);
  entry.context = context;
  for (const script of scripts) {
    try {
      vm.runInContext(script, context);
    } catch (error) {
      send({ script_error: id, error: String(error && error.stack || error) });
    }
  }
  return entry;
}

async function evaluate(message) {
  const entry = documents.get(current.get(message.view));
  if (!entry || !entry.alive) {
    send({ result: message.eval, ok: false, error: `view ${message.view} shows no live document`, thrown: true });
    return;
  }
  try {
    const value = await vm.runInContext(`(async () => {\n${message.code}\n})()`, entry.context);
    send({ result: message.eval, ok: true, value: value === undefined ? null : JSON.parse(JSON.stringify(value)) });
  } catch (error) {
    // A command's rejection is the error text itself; anything else was thrown by the code.
    const text = typeof error === 'string' ? error : String(error && error.stack || error);
    send({ result: message.eval, ok: false, error: text, thrown: typeof error !== 'string' });
  }
}

function handle(message) {
  if (message.document !== undefined) {
    const previous = documents.get(current.get(message.view));
    if (previous) {
      previous.alive = false;
      documents.delete(previous.id);
    }
    documents.set(message.document, makeDocument(message.document, message.view, message.uri, message.scripts));
    current.set(message.view, message.document);
  } else if (message.deliver !== undefined) {
    const entry = documents.get(message.deliver);
    if (!entry || !entry.alive) return;
    const event = new Event('message');
    event.data = message.data;
    entry.webview.dispatchEvent(event);
  } else if (message.gone !== undefined) {
    const entry = documents.get(message.gone);
    if (entry) entry.alive = false;
  } else if (message.eval !== undefined) {
    evaluate(message);
  }
}

let pending = '';
socket.on('connect', () => send({ hello: 'pages' }));
socket.on('data', (chunk) => {
  pending += chunk;
  for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
    const line = pending.slice(0, end);
    pending = pending.slice(end + 1);
    try {
      handle(JSON.parse(line));
    } catch (error) {
      send({ host_error: String(error && error.stack || error) });
    }
  }
});
socket.on('close', () => process.exit(0));
socket.on('error', () => process.exit(1));
