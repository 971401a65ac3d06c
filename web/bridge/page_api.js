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
    if (name === 'menu-click' || name === 'tray-click') {
      const value = JSON.parse(payload);
      if (value && typeof value.id === 'string') {
        dispatch(name === 'menu-click' ? menuActions : trayActions, value.id, value);
      }
    }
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

  // ---- images, menus and tray icons
  // Native objects are held through numbered handles. close() gives one back; so does dropping
  // the object, once the garbage collector sees it. Everything goes when the page goes.
  const dropped = new FinalizationRegistry((rid) => { op('resources.close', { rid }).catch(() => {}); });

  class Resource {
    constructor(rid) {
      this.rid = rid;
      dropped.register(this, rid, this);
    }
    close() {
      dropped.unregister(this);
      return op('resources.close', { rid: this.rid });
    }
  }

  function toBase64(data) {
    const bytes = data instanceof Uint8Array ? data
      : ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
        : new Uint8Array(data);
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return btoa(text);
  }

  function fromBase64(text) {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  }

  class Image extends Resource {
    constructor({ rid, width, height }) {
      super(rid);
      this.width = width;
      this.height = height;
    }
    static async new(rgba, width, height) {
      return new Image(await op('image.new', { rgba: toBase64(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await op('image.from_bytes', { bytes: toBase64(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await op('image.from_path', { path }));
    }
    async rgba() { return fromBase64(await op('image.rgba', { rid: this.rid })); }
    size() { return op('image.size', { rid: this.rid }); }
  }

  const handle = (value) => (value instanceof Resource ? value.rid : value ?? null);

  // Click handlers by item id, for items made with an `action`.
  const menuActions = new Map();
  const trayActions = new Map();
  let nextItemId = 1;

  function itemArgs(item) {
    if (item instanceof Resource) return { rid: item.rid };
    const { action, icon, items, ...rest } = item;
    const args = { ...rest };
    if (action) {
      if (args.id === undefined) args.id = `page-item-${nextItemId++}`;
      menuActions.set(args.id, action);
    }
    if (icon !== undefined) args.icon = handle(icon);
    if (items !== undefined) args.items = items.map(itemArgs);
    return args;
  }

  function menuNode({ rid, id, kind }) {
    switch (kind) {
      case 'menu': return new Menu(rid, id);
      case 'submenu': return new Submenu(rid, id);
      case 'check': return new CheckMenuItem(rid, id);
      default: return new MenuItem(rid, id, kind);
    }
  }

  const maybeNode = (value) => (value ? menuNode(value) : null);

  class MenuItem extends Resource {
    constructor(rid, id, kind = 'item') {
      super(rid);
      this.id = id;
      this.kind = kind;
    }
    static async new(options = {}) { return menuNode(await op('menu.new', { ...itemArgs(options), kind: 'item' })); }
    text() { return op('menu.text', { rid: this.rid }); }
    setText(text) { return op('menu.set_text', { rid: this.rid, text }); }
    isEnabled() { return op('menu.is_enabled', { rid: this.rid }); }
    setEnabled(enabled) { return op('menu.set_enabled', { rid: this.rid, enabled }); }
    setAccelerator(accelerator) { return op('menu.set_accelerator', { rid: this.rid, accelerator }); }
    setIcon(icon) { return op('menu.set_icon', { rid: this.rid, icon: handle(icon) }); }
  }

  class CheckMenuItem extends MenuItem {
    constructor(rid, id) { super(rid, id, 'check'); }
    static async new(options = {}) {
      return menuNode(await op('menu.new', { checked: false, ...itemArgs(options), kind: 'check' }));
    }
    isChecked() { return op('menu.is_checked', { rid: this.rid }); }
    setChecked(checked) { return op('menu.set_checked', { rid: this.rid, checked }); }
  }

  // What menus and submenus share: their items.
  const container = (Base) => class extends Base {
    append(items) { return op('menu.append', { rid: this.rid, items: [].concat(items).map(itemArgs) }); }
    prepend(items) { return op('menu.prepend', { rid: this.rid, items: [].concat(items).map(itemArgs) }); }
    insert(items, position) {
      return op('menu.insert', { rid: this.rid, items: [].concat(items).map(itemArgs), position });
    }
    remove(item) { return op('menu.remove', { rid: this.rid, item: handle(item) }); }
    async removeAt(position) { return maybeNode(await op('menu.remove_at', { rid: this.rid, position })); }
    async items() { return (await op('menu.items', { rid: this.rid })).map(menuNode); }
    async get(id) { return maybeNode(await op('menu.get', { rid: this.rid, id })); }
    // at: {x, y} in logical pixels from the window's top-left; the pointer when left out.
    popup(at, window) {
      const args = { rid: this.rid, at: at ?? null };
      if (window !== undefined) args.label = typeof window === 'string' ? window : window.label;
      return op('menu.popup', args);
    }
  };

  class Submenu extends container(MenuItem) {
    constructor(rid, id) { super(rid, id, 'submenu'); }
    static async new(options = {}) {
      return menuNode(await op('menu.new', { items: [], ...itemArgs(options), kind: 'submenu' }));
    }
  }

  class Menu extends container(Resource) {
    constructor(rid, id) {
      super(rid);
      this.id = id;
      this.kind = 'menu';
    }
    static async new(options = {}) { return menuNode(await op('menu.new', { ...itemArgs(options), kind: 'menu' })); }
    static async default() { return menuNode(await op('menu.default')); }
    setAsWindowMenu(window) {
      return op('menu.set_as_window_menu', window === undefined ? { rid: this.rid } : { rid: this.rid, label: window });
    }
    setAsAppMenu() { return op('menu.set_as_app_menu', { rid: this.rid }); }
    setAsHelpMenuForNSApp() { return op('menu.set_as_help_menu_for_nsapp', { rid: this.rid }); }
    setAsWindowsMenuForNSApp() { return op('menu.set_as_windows_menu_for_nsapp', { rid: this.rid }); }
  }

  const separator = async () => menuNode(await op('menu.new', { kind: 'separator' }));

  function trayArgs(options) {
    const args = {};
    const copy = (from, to, convert = (v) => v) => {
      if (options[from] !== undefined) args[to] = convert(options[from]);
    };
    copy('id', 'id');
    copy('icon', 'icon', handle);
    copy('menu', 'menu', handle);
    copy('tooltip', 'tooltip');
    copy('title', 'title');
    copy('visible', 'visible');
    copy('menuOnLeftClick', 'menu_on_left_click');
    copy('showMenuOnLeftClick', 'menu_on_left_click');
    copy('tempDirPath', 'temp_dir_path');
    copy('iconAsTemplate', 'as_template');
    return args;
  }

  class TrayIcon extends Resource {
    constructor({ rid, id }) {
      super(rid);
      this.id = id;
    }
    static async new(options = {}) {
      const made = new TrayIcon(await op('tray.new', trayArgs(options)));
      if (options.action) trayActions.set(made.id, options.action);
      return made;
    }
    static async getById(id) {
      const found = await op('tray.get_by_id', { id });
      return found ? new TrayIcon(found) : null;
    }
    static async removeById(id) {
      trayActions.delete(id);
      return op('tray.remove_by_id', { id });
    }
    setIcon(icon) { return op('tray.set_icon', { rid: this.rid, icon: handle(icon) }); }
    setIconAsTemplate(asTemplate) { return op('tray.set_icon_as_template', { rid: this.rid, as_template: asTemplate }); }
    setIconWithAsTemplate(icon, asTemplate) {
      return op('tray.set_icon_with_as_template', { rid: this.rid, icon: handle(icon), as_template: asTemplate });
    }
    setMenu(menu) { return op('tray.set_menu', { rid: this.rid, menu: handle(menu) }); }
    setTooltip(tooltip) { return op('tray.set_tooltip', { rid: this.rid, tooltip }); }
    setTitle(title) { return op('tray.set_title', { rid: this.rid, title }); }
    setVisible(visible) { return op('tray.set_visible', { rid: this.rid, visible }); }
    setTempDirPath(path) { return op('tray.set_temp_dir_path', { rid: this.rid, temp_dir_path: path }); }
    setShowMenuOnLeftClick(show) {
      return op('tray.set_show_menu_on_left_click', { rid: this.rid, menu_on_left_click: show });
    }
  }

  function dispatch(handlers, key, payload) {
    const handler = handlers.get(key);
    if (!handler) return;
    try { handler(payload); } catch (error) { console.error(error); }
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
    resources: Object.freeze({ close: (rid) => op('resources.close', { rid: handle(rid) }) }),
    image: Object.freeze({
      new: (rgba, width, height) => Image.new(rgba, width, height),
      fromBytes: (bytes) => Image.fromBytes(bytes),
      fromPath: (path) => Image.fromPath(path),
    }),
    menu: Object.freeze({
      new: (options) => Menu.new(options),
      default: () => Menu.default(),
      item: (options) => MenuItem.new(options),
      checkItem: (options) => CheckMenuItem.new(options),
      iconItem: (options) => MenuItem.new(options),
      submenu: (options) => Submenu.new(options),
      separator,
    }),
    tray: Object.freeze({
      new: (options) => TrayIcon.new(options),
      getById: (id) => TrayIcon.getById(id),
      removeById: (id) => TrayIcon.removeById(id),
    }),
    globalShortcut: Object.freeze({
      register: (shortcut) => op('global_shortcut.register', { shortcut }),
      unregister: (shortcut) => op('global_shortcut.unregister', { shortcut }),
      unregisterAll: () => op('global_shortcut.unregister_all'),
      isRegistered: (shortcut) => op('global_shortcut.is_registered', { shortcut }),
    }),
  };
  Object.defineProperty(window, 'varnel', { value: Object.freeze(api), enumerable: true });
})();
