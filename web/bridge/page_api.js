// SPDX-License-Identifier: MIT
// window.varnel for the page (main world). It holds no native handle: calls travel as string
// CustomEvents to the relay in an isolated script world, which alone can reach native code.
// __VARNEL_ORIGIN__ is replaced by the build's front-end origin (a JSON string).
(() => {
  'use strict';
  const FRONTEND_ORIGIN = __VARNEL_ORIGIN__;
  if (window.top !== window) return;
  const trusted = location.origin === FRONTEND_ORIGIN ||
      (location.protocol === 'varnel:' && location.host === 'localhost');
  if (!trusted) return;

  const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const illegalName = (name) => `illegal event name \`${name}\`: only letters, digits, '-', '/', ':' and '_' are allowed`;

  function send(message) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('varnel:call', { detail: JSON.stringify({ id, ...message }) }));
    });
  }

  document.addEventListener('varnel:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    const { id, reply } = JSON.parse(event.detail);
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    const envelope = JSON.parse(reply);
    if (envelope.ok) waiter.resolve(envelope.value);
    else waiter.reject(envelope.error);  // the error text itself, as commands define it
  });

  document.addEventListener('varnel:event', (event) => {
    if (typeof event.detail !== 'string') return;
    const { name, payload } = JSON.parse(event.detail);
    const handlers = listeners.get(name);
    if (!handlers) return;
    const value = JSON.parse(payload);
    for (const handler of [...handlers]) {
      try { handler(value); } catch (error) { console.error(error); }
    }
  });

  const op = (name, args = {}) => send({ kind: 'op', name, args });

  // Operations a page may use on a window; the setters outside the grant are offered so that a
  // page gets a clear refusal from native code rather than a missing method.
  function windowHandle(label) {
    const on = (name, args = {}) => op(name, label === undefined ? args : { ...args, label });
    const methods = {
      show: () => on('window.show'),
      hide: () => on('window.hide'),
      close: () => on('window.close'),
      minimize: () => on('window.minimize'),
      toggleMaximize: () => on('window.toggle_maximize'),
      startDragging: () => on('window.start_dragging'),
      setIgnoreCursorEvents: (ignore) => on('window.set_ignore_cursor_events', { ignore }),
      isVisible: () => on('window.is_visible'),
      isFocused: () => on('window.is_focused'),
      isMaximized: () => on('window.is_maximized'),
      isMinimized: () => on('window.is_minimized'),
      isFullscreen: () => on('window.is_fullscreen'),
      isEnabled: () => on('window.is_enabled'),
      isDecorated: () => on('window.is_decorated'),
      isResizable: () => on('window.is_resizable'),
      isMaximizable: () => on('window.is_maximizable'),
      isMinimizable: () => on('window.is_minimizable'),
      isClosable: () => on('window.is_closable'),
      isAlwaysOnTop: () => on('window.is_always_on_top'),
      innerSize: () => on('window.inner_size'),
      outerSize: () => on('window.outer_size'),
      innerPosition: () => on('window.inner_position'),
      outerPosition: () => on('window.outer_position'),
      scaleFactor: () => on('window.scale_factor'),
      title: () => on('window.title'),
      label: () => on('window.label'),
      theme: () => on('window.theme'),
      cursorPosition: () => on('window.cursor_position'),
      setSize: (size) => on('window.set_size', { size }),
      setPosition: (position) => on('window.set_position', { position }),
      setTitle: (title) => on('window.set_title', { title }),
      setAlwaysOnTop: (value) => on('window.set_always_on_top', { value }),
      setResizable: (value) => on('window.set_resizable', { value }),
      setDecorations: (value) => on('window.set_decorations', { value }),
      setMinSize: (size) => on('window.set_min_size', { size }),
      setFullscreen: (value) => on('window.set_fullscreen', { value }),
      setFocus: () => on('window.set_focus'),
      center: () => on('window.center'),
    };
    return Object.freeze(methods);
  }

  const api = {
    invoke: (command, args = {}) => send({ kind: 'invoke', name: command, args }),
    listen(event, handler) {
      if (!EVENT_NAME.test(event)) throw illegalName(event);
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (payload) => handler(payload);
      listeners.get(event).add(entry);
      return () => { listeners.get(event)?.delete(entry); };
    },
    emit(event, payload = null) {
      if (!EVENT_NAME.test(event)) return Promise.reject(illegalName(event));
      return send({ kind: 'emit', name: event, payload });
    },
    window: windowHandle(undefined),
    getWindow: (label) => windowHandle(label),
    async windows() {
      const labels = await op('window.list');
      return labels.map((label) => Object.freeze({ ...windowHandle(label), label }));
    },
    app: Object.freeze({
      name: () => op('app.name'),
      version: () => op('app.version'),
      identifier: () => op('app.identifier'),
      frameworkVersion: () => op('app.framework_version'),
      bundleType: () => op('app.bundle_type'),
      supportsMultipleWindows: () => op('app.supports_multiple_windows'),
    }),
    webview: Object.freeze({
      list: () => op('webview.list'),
      size: () => op('webview.size'),
      position: () => op('webview.position'),
      setSize: (size) => op('webview.set_size', { size }),
      setZoom: (zoom) => op('webview.set_zoom', { zoom }),
    }),
    path: Object.freeze({
      basename: (path) => op('path.basename', { path }),
      dirname: (path) => op('path.dirname', { path }),
      extname: (path) => op('path.extname', { path }),
      isAbsolute: (path) => op('path.is_absolute', { path }),
      normalize: (path) => op('path.normalize', { path }),
      join: (...paths) => op('path.join', { paths }),
      resolve: (...paths) => op('path.resolve', { paths }),
    }),
    resources: Object.freeze({ close: (rid) => op('resources.close', { rid }) }),
    globalShortcut: Object.freeze({
      register: (shortcut) => op('global_shortcut.register', { shortcut }),
      unregister: (shortcut) => op('global_shortcut.unregister', { shortcut }),
      unregisterAll: () => op('global_shortcut.unregister_all'),
      isRegistered: (shortcut) => op('global_shortcut.is_registered', { shortcut }),
    }),
  };
  Object.defineProperty(window, 'varnel', { value: Object.freeze(api), enumerable: true });
})();
